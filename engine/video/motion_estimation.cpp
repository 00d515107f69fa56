/*
 * Chooses each macroblock's prediction (intra, none, or forward, backward or interpolated with
 * frame, field, 16x8 or dual-prime vectors) and writes it into MacroblockInfo. setup sizes
 * per-thread scratch and trackers and, in adaptive mode, the reduced images and coarse tables;
 * beginPicture fills the shared PictureContext and reduces the pictures; estimatePictureRow then
 * runs rows on any threads, each through a Search that matches on the source, refines on the
 * reference and compares distances. endPicture merges the trackers, from which adaptFCodes sets
 * f_codes. Kept per-slot positions and variances let a later estimation of the same picture replay
 * its searches.
 */
#include "engine/video/motion_estimation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engine/video/dual_prime.h"
#include "engine/video/motion_cost.h"
#include "engine/video/motion_search.h"

namespace quorlane {

using motion::BlockMatch;
using motion::SearchPlane;

namespace {

// A squared error below this (9 per sample) is small enough that neither intra coding (for the
// best prediction) nor motion compensation (for the zero vector) is worth its cost.
constexpr int32_t kSmallError = 9 * 256;

// Fills buffer with size value-initialised elements; on allocation failure it leaves buffer empty,
// its storage released, and returns false so the caller can post a message and release everything.
template <class T>
bool allocate(std::vector<T>& buffer, size_t size) {
  try {
    buffer.assign(size, T{});
    return true;
  } catch (const std::bad_alloc&) {
    buffer = {};
    return false;
  }
}

// Zeroes vectors, field selects and dual-prime differentials; each decision below then sets only
// the entries it uses, so none left from an earlier decision in this record survives. mb_type,
// motion_type and var are set by the callers.
void clearMotion(MacroblockInfo& mb) {
  std::memset(mb.MV, 0, sizeof mb.MV);
  std::memset(mb.mv_field_sel, 0, sizeof mb.mv_field_sel);
  std::memset(mb.dmvector, 0, sizeof mb.dmvector);
}

// Index of the first distance strictly below every later one; the last when none is.
template <size_t kCount>
size_t firstStrictlyBest(const std::array<int32_t, kCount>& d) {
  // This amounts to the least distance with ties going to the later index: {4, 2, 2} fails at 0 (4
  // < 2 false) and at 1 (2 < 2 false) and gives 2, while {1, 5, 3} gives 0. In the B decisions
  // below a tie therefore favours the later candidate.
  for (size_t i = 0; i + 1 < kCount; ++i) {
    bool best = true;
    for (size_t j = i + 1; j < kCount; ++j) best = best && d[i] < d[j];
    if (best) return i;
  }
  return kCount - 1;
}

}  // namespace

// Component-wise maximum, so merging the per-thread trackers in any order gives the same result.
void MotionTrackers::merge(const MotionTrackers& other) {
  forwardX = std::max(forwardX, other.forwardX);
  forwardY = std::max(forwardY, other.forwardY);
  backwardX = std::max(backwardX, other.backwardX);
  backwardY = std::max(backwardY, other.backwardY);
}

// The smallest f_code from 1 to 9 with v below 1 << (f + 2), v being a whole-sample displacement:
// v 10 gives 2 (10 ≥ 8, 10 < 16), v 7 gives 1, and anything from 1024 on gives 9.
int32_t fCodeForDisplacement(int32_t v) {
  int32_t f = 1;
  while (f < 9 && v >= (1 << (f + 2))) ++f;
  return f;
}

// Only the forward pair is written outside B pictures; f_code[1] keeps whatever it held. With
// mpeg1 each direction's two components take the larger of their two values.
void fCodesFromTrackers(const MotionTrackers& trackers, int32_t pictureType, bool mpeg1, int32_t f_code[2][2]) {
  f_code[0][0] = fCodeForDisplacement(trackers.forwardX);
  f_code[0][1] = fCodeForDisplacement(trackers.forwardY);
  const int32_t directions = pictureType == kPictureB ? 2 : 1;
  if (directions == 2) {
    f_code[1][0] = fCodeForDisplacement(trackers.backwardX);
    f_code[1][1] = fCodeForDisplacement(trackers.backwardY);
  }
  if (mpeg1) {
    for (int32_t s = 0; s < directions; ++s) f_code[s][0] = f_code[s][1] = std::max(f_code[s][0], f_code[s][1]);
  }
}

// Everything a macroblock search needs that is fixed for the picture.
struct MotionEstimator::PictureContext {
  const PictureCoding* picture = nullptr;
  SearchRanges ranges;
  bool field = false;       // a field picture
  int32_t parity = 0;       // field pictures: 0 top, 1 bottom
  bool followsIntraField = false;
  bool dualPrime = false;   // P pictures with M = 1 (and not after an I field)
  int32_t rows = 0;         // macroblock rows of the picture
  const uint8_t* current = nullptr;  // luminance of the coded picture (its field for field pictures)
  int32_t pitch = 0;        // line pitch of the coded picture
  // Sources feed the whole-sample searches, references the half-sample refinements and the error
  // measures; the future pair serves B pictures and, for the second P field, the frame's own first
  // field.
  const uint8_t* pastSource = nullptr;
  const uint8_t* pastReference = nullptr;
  const uint8_t* futureSource = nullptr;
  const uint8_t* futureReference = nullptr;
  // Coarse search (adaptive mode, P and B pictures), or its results kept from an earlier encoding.
  bool coarse = false;
  bool coarseKnown = false;
  // Where the picture's fine searches keep their whole-sample positions (none: not kept), and
  // whether they are there from an earlier encoding.
  SearchPosition* searchPositions = nullptr;
  int32_t* variances = nullptr;  // the macroblocks' variances, likewise
  bool searchesKnown = false;
  CoarsePositions* coarsePositions = nullptr;  // the picture's, per macroblock
  // Quarter-width, quarter-height luminance for the coarse search; field pictures point at the row
  // of their parity with a doubled pitch.
  const uint8_t* reducedCurrent = nullptr;
  const uint8_t* reducedForward = nullptr;
  const uint8_t* reducedBackward = nullptr;
  int32_t reducedPitch = 0;
  int32_t reducedRows = 0;
  // Passed to each coarse search; prepareCoarseSearch sets it from the reduced current picture.
  int32_t patience = 2;
  // The picture being estimated in parts.
  MacroblockInfo* mbInfo = nullptr;
  int32_t keptSlot = -1;  // its place among the kept search results (-1: none)
  double motionLambda = 0;  // see setMotionLambda
};

// The searches and decisions of one macroblock.
class MotionEstimator::Search {
 public:
  // Holds references only; estimateRow makes one Search per row, on one thread, with that thread's
  // trackers and scratch.
  Search(const MotionEstimator& estimator, const PictureContext& context, MotionTrackers& trackers,
         uint16_t* scratch)
      : me_(estimator),
        k_(estimator.kernels_),
        c_(context),
        trackers_(trackers),
        scratch_(scratch),
        width_(estimator.geometry_.width) {}

  // coarse holds the forward then backward coarse start positions, x and y each, in whole samples
  // of the full picture; both methods set mb_type, motion_type, vectors and var of mb at top-left
  // x, y (field lines for field pictures).
  void frameMacroblock(int32_t x, int32_t y, MacroblockInfo& mb, const int32_t coarse[4]) const;
  void fieldMacroblock(int32_t x, int32_t y, MacroblockInfo& mb, const int32_t coarse[4]) const;
  // The macroblock's kept whole-sample positions, kSearchesPerMacroblock of them in the order its
  // searches run, and its variance: recorded, or when known taken in place of the searches and the
  // measure. None: nothing kept.
  void keepPositions(SearchPosition* positions, int32_t* variance, bool known) {
    next_ = positions;
    // Without positions next_ and end_ are both null, which fullSearch reads as nothing to keep or
    // replay; searches past kSearchesPerMacroblock run in full, unkept. Replay is only right when
    // the macroblock runs the same searches in the same order as when they were recorded.
    end_ = positions != nullptr ? positions + kSearchesPerMacroblock : nullptr;
    variance_ = variance;
    known_ = known;
  }

 private:
  // One direction's best frame and field predictions of a frame-picture macroblock.
  struct FrameCandidates {
    BlockMatch frame;
    BlockMatch field[2][2];  // [macroblock field][reference field]
    // Same parity by default: field r from reference field r; fieldDistance sums the two chosen
    // distances.
    int32_t fieldSel[2] = {0, 1};
    int32_t fieldDistance = 0;
    const BlockMatch& chosenField(int r) const { return field[r][fieldSel[r]]; }
  };
  // One direction's best predictions of a field-picture macroblock.
  struct FieldCandidates {
    BlockMatch field;
    int32_t fieldSel = 0;
    BlockMatch sameParity;  // the whole-field match from the same-parity field (when allowed)
    BlockMatch half[2];  // 16x8 halves
    int32_t halfSel[2] = {0, 0};
    int32_t halfDistance = 0;
  };
  // A dual-prime candidate: found stays false when no derived vector stays inside the reference.
  // sse ranks the candidates and feeds the intra and zero-vector tests; sad is compared with the
  // matches' distances.
  struct DualPrimeChoice {
    bool found = false;
    int32_t mv[2] = {0, 0};
    int32_t dmv[2] = {0, 0};
    int32_t sse = 0;
    int32_t sad = 0;
  };

  // Whole-sample top-left positions range over 0..width - 16 and 0..height - 16; matches on this
  // plane are given in half samples.
  SearchPlane framePlane(const uint8_t* source, const uint8_t* reference) const {
    return {source, reference, width_, width_ - 16, me_.geometry_.height - 16};
  }
  // Field s of a frame store, for blocks of h lines.
  SearchPlane fieldPlane(const uint8_t* source, const uint8_t* reference, int32_t s, int32_t h) const {
    // Field s starts s lines down and steps two lines; its last block row is height / 2 - h.
    return {source + static_cast<ptrdiff_t>(s) * width_, reference + static_cast<ptrdiff_t>(s) * width_, 2 * width_,
            width_ - 16, me_.geometry_.height / 2 - h};
  }

  BlockMatch search(const SearchPlane& plane, const uint8_t* cur, int32_t h, int32_t x, int32_t y, int32_t rangeX,
                    int32_t rangeY, int32_t coarseX, int32_t coarseY, bool backward) const;
  // The whole-sample search on the source, or its kept result; then the refinement on the reference.
  BlockMatch fullSearch(const SearchPlane& plane, const uint8_t* cur, int32_t h, int32_t startX, int32_t startY,
                        const motion::Window& window, int32_t rings) const;

  FrameCandidates frameEstimate(const uint8_t* source, const uint8_t* reference, int32_t x, int32_t y,
                                int32_t rangeX, int32_t rangeY, int32_t coarseX, int32_t coarseY, bool backward,
                                bool withFields) const;
  FieldCandidates fieldEstimate(const SearchPlane planes16[2], const SearchPlane planes8[2], const bool allowed[2],
                                int32_t x, int32_t y, int32_t rangeX, int32_t rangeY, int32_t coarseX,
                                int32_t coarseY, bool backward) const;

  DualPrimeChoice frameDualPrime(const FrameCandidates& past, int32_t x, int32_t y) const;
  DualPrimeChoice fieldDualPrime(const SearchPlane& same, const SearchPlane& opposite, const BlockMatch& base,
                                 int32_t x, int32_t y) const;

  // Squared error of match m against cur; the low bits of hx and hy select the half-sample
  // offsets.
  int32_t sseAt(const SearchPlane& plane, const BlockMatch& m, const uint8_t* cur, int32_t h) const {
    return k_.sseBlock(motion::atHalfSample(plane.reference, plane.pitch, m.hx, m.hy), cur, plane.pitch, m.hx & 1,
                       m.hy & 1, h);
  }
  // Both planes are addressed with fwd's pitch, so fwd and bwd must share a pitch: frame with
  // frame or field with field, as every caller pairs them.
  int32_t bidirectional(dsp::BidirectionalFn fn, const SearchPlane& fwd, const BlockMatch& f, const SearchPlane& bwd,
                        const BlockMatch& b, const uint8_t* cur, int32_t h) const {
    return fn(motion::atHalfSample(fwd.reference, fwd.pitch, f.hx, f.hy), f.hx & 1, f.hy & 1,
              motion::atHalfSample(bwd.reference, bwd.pitch, b.hx, b.hy), b.hx & 1, b.hy & 1, cur, fwd.pitch, h);
  }

  // The frame vector of least SAD + lambda * bits among the search's, the predicted one with its
  // half-sample neighbours and zero, within the search range.
  BlockMatch cheapestMatch(const SearchPlane& plane, const uint8_t* cur, int32_t x, int32_t y, int32_t rangeX,
                           int32_t rangeY, const BlockMatch& found, const MacroblockInfo& mb, int32_t s) const;
  // Raises the direction's largest displacement, in whole samples, to this match's: hx = 2x + 7
  // gives 7 / 2 = 3. adaptFCodes later turns these maxima into f_codes.
  void track(const BlockMatch& match, int32_t x, int32_t y, bool backward) const {
    const int32_t dx = std::abs(match.hx - 2 * x) / 2, dy = std::abs(match.hy - 2 * y) / 2;
    int32_t& trackerX = backward ? trackers_.backwardX : trackers_.forwardX;
    int32_t& trackerY = backward ? trackers_.backwardY : trackers_.forwardY;
    trackerX = std::max(trackerX, dx);
    trackerY = std::max(trackerY, dy);
  }

  // Intra wins when the variance beats the prediction error by the mode's rule and the error is
  // not small. With var 3000 and vmc 2500 (2500 ≥ 2304): not adaptive, 3000 < 2500 fails;
  // adaptive, 3000 < 5000 picks intra; high quality, 6000 < 2500 fails.
  bool intraWins(int32_t var, int32_t vmc) const {
    // The high-quality mode asks for half the prediction error: intra coding costs more bits for
    // the same error than a residual does (grain and noise would otherwise pick it often).
    const bool varianceBelow = !me_.adaptive() ? var < vmc : me_.highQuality_ ? 2 * var < vmc : var < 2 * vmc;
    return varianceBelow && vmc >= kSmallError;
  }
  // blockVariance of the source macroblock, or its kept value.
  int32_t variance(const uint8_t* cur, int32_t pitch) const {
    // A kept variance is replayed only when known; otherwise it is measured and, when there is a
    // slot, recorded for the next estimation.
    if (variance_ != nullptr && known_) return *variance_;
    const int32_t var = k_.blockVariance(cur, pitch);
    if (variance_ != nullptr) *variance_ = var;
    return var;
  }
  // hx and hy are half-sample positions, so the bound is twice the last whole-sample position.
  static bool inside(const SearchPlane& plane, int32_t hx, int32_t hy) {
    return hx >= 0 && hy >= 0 && hx <= 2 * plane.xmax && hy <= 2 * plane.ymax;
  }

  const MotionEstimator& me_;
  const dsp::MotionKernels& k_;
  const PictureContext& c_;
  MotionTrackers& trackers_;
  uint16_t* scratch_;  // the distances of a search, this thread's own
  int32_t width_;
  mutable SearchPosition* next_ = nullptr;  // see keepPositions
  SearchPosition* end_ = nullptr;
  int32_t* variance_ = nullptr;
  bool known_ = false;
};

// Three paths: with nothing to keep, the combined search; when known, the recorded whole-sample
// position replaces the search; otherwise the search runs and its position is recorded. On both
// kept paths the half-sample refinement runs on the reference each time and the cursor moves to
// the next slot.
BlockMatch MotionEstimator::Search::fullSearch(const SearchPlane& plane, const uint8_t* cur, int32_t h,
                                               int32_t startX, int32_t startY, const motion::Window& window,
                                               int32_t rings) const {
  if (next_ == end_) {
    return motion::fullSearch(k_, plane, cur, h, startX, startY, window, rings, scratch_);
  }
  motion::WholeSample found;
  if (known_) {
    found = {next_->x, next_->y};
  } else {
    found = motion::wholeSampleSearch(k_, plane, cur, h, startX, startY, window, rings, scratch_);
    *next_ = {static_cast<int16_t>(found.x), static_cast<int16_t>(found.y)};
  }
  ++next_;
  return motion::refineHalfSample(k_, plane, cur, h, found);
}

// In adaptive mode the window spans effort + 4 samples each way around the macroblock, clamped to
// the plane, and the search starts at the coarse position clamped into it, with 4 rings; rangeX
// and rangeY matter only to the high-quality second search. Otherwise the window spans the given
// ranges and the search starts at the macroblock. Example: effort 8 and x 32 give columns 20..44.
BlockMatch MotionEstimator::Search::search(const SearchPlane& plane, const uint8_t* cur, int32_t h, int32_t x,
                                           int32_t y, int32_t rangeX, int32_t rangeY, int32_t coarseX,
                                           int32_t coarseY, bool backward) const {
  motion::Window window;
  int32_t startX = x, startY = y, rings = 0;
  if (me_.adaptive()) {
    const int32_t reach = me_.effort_ + 4;
    window = {std::max(0, x - reach), std::min(plane.xmax, x + reach), std::max(0, y - reach),
              std::min(plane.ymax, y + reach)};
    startX = std::clamp(coarseX, window.xmin, window.xmax);
    startY = std::clamp(coarseY, window.ymin, window.ymax);
    rings = 4;
  } else {
    window = {std::max(0, x - rangeX), std::min(plane.xmax, x + rangeX), std::max(0, y - rangeY),
              std::min(plane.ymax, y + rangeY)};
    rings = std::max(rangeX, rangeY);
  }
  BlockMatch match = fullSearch(plane, cur, h, startX, startY, window, rings);
  // In high quality this second search takes a second kept position per call; a tie keeps the
  // coarse-led match.
  if (me_.adaptive() && me_.highQuality_) {
    // Where the coarse search was led astray (zooms, grain), the window around the macroblock.
    const motion::Window near = {std::max(0, x - rangeX), std::min(plane.xmax, x + rangeX), std::max(0, y - rangeY),
                                 std::min(plane.ymax, y + rangeY)};
    const BlockMatch local = fullSearch(plane, cur, h, x, y, near, std::max(rangeX, rangeY));
    if (local.distance < match.distance) match = local;
  }
  // Only adaptive mode tracks displacements, and every searched match counts, whichever prediction
  // the macroblock ends up using.
  if (me_.adaptive()) track(match, x, y, backward);
  return match;
}

// Cost is the SAD plus motionLambda times the bits of the vector's difference from the predictor.
// Candidates are the found match, the predictor with its eight half-sample neighbours, and the
// zero vector; each must lie in the plane and within the range plus half a sample. Example: lambda
// 2, found SAD 1000 with 10 bits costs 1020; a neighbour with SAD 1010 and 2 bits costs 1014 and
// wins. Ties keep the earlier candidate.
BlockMatch MotionEstimator::Search::cheapestMatch(const SearchPlane& plane, const uint8_t* cur, int32_t x, int32_t y,
                                                  int32_t rangeX, int32_t rangeY, const BlockMatch& found,
                                                  const MacroblockInfo& mb, int32_t s) const {
  const int32_t column = x / 16;
  // &mb - column is the row's first record, as estimateRow indexes mbInfo row by row; columns run
  // left to right, so the records to the left already hold this picture's decisions.
  const std::array<int32_t, 2> predicted = predictedVector(&mb - column, column, s, c_.picture->pict_type);
  const int32_t* fCode = c_.picture->f_code[s];
  auto cost = [&](const BlockMatch& m) {
    const int32_t bits = motionComponentBits(m.hx - 2 * x - predicted[0], fCode[0]) +
                         motionComponentBits(m.hy - 2 * y - predicted[1], fCode[1]);
    return m.distance + c_.motionLambda * bits;
  };
  BlockMatch best = found;
  double least = cost(found);
  auto consider = [&](int32_t hx, int32_t hy) {
    if (!inside(plane, hx, hy) || std::abs(hx - 2 * x) > 2 * rangeX + 1 || std::abs(hy - 2 * y) > 2 * rangeY + 1)
      return;
    const BlockMatch m{hx, hy,
                       k_.sadBlock(motion::atHalfSample(plane.reference, plane.pitch, hx, hy), cur, plane.pitch, hx & 1,
                                   hy & 1, 16, std::numeric_limits<int32_t>::max())};
    const double c = cost(m);
    if (c < least) {
      best = m;
      least = c;
    }
  };
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx) consider(2 * x + predicted[0] + dx, 2 * y + predicted[1] + dy);
  consider(2 * x, 2 * y);
  // The chosen vector is tracked as well, since it may differ from every searched match.
  if (me_.adaptive()) track(best, x, y, s == 1);
  return best;
}

MotionEstimator::Search::FrameCandidates MotionEstimator::Search::frameEstimate(
    const uint8_t* source, const uint8_t* reference, int32_t x, int32_t y, int32_t rangeX, int32_t rangeY,
    int32_t coarseX, int32_t coarseY, bool backward, bool withFields) const {
  FrameCandidates result;
  const uint8_t* cur = c_.current + static_cast<ptrdiff_t>(y) * width_ + x;
  result.frame = search(framePlane(source, reference), cur, 16, x, y, rangeX, rangeY, coarseX, coarseY, backward);
  if (!withFields) return result;
  // Each field of the macroblock (8 lines at field line y / 2) from each reference field; the coarse
  // start maps to the field line of the same displacement.
  result.fieldDistance = 0;
  for (int32_t r = 0; r < 2; ++r) {
    // Field r of the macroblock starts on line y + r; with the field plane's doubled pitch the 8
    // lines read are that field's.
    const uint8_t* curField = c_.current + static_cast<ptrdiff_t>(y + r) * width_ + x;
    for (int32_t s = 0; s < 2; ++s) {
      // Both macroblock fields from both reference fields make four searches after the frame one;
      // kept positions replay in this order.
      result.field[r][s] = search(fieldPlane(source, reference, s, 8), curField, 8, x, y / 2, rangeX, rangeY / 2,
                                  coarseX, coarseY / 2, backward);
    }
    // The same-parity field unless the other is strictly better.
    result.fieldSel[r] = result.field[r][1 - r].distance < result.field[r][r].distance ? 1 - r : r;
    result.fieldDistance += result.chosenField(r).distance;
  }
  return result;
}

// For each macroblock field r the same-parity match gives the base vector, and each of the nine
// differentials -1..1 derives the two opposite-parity vectors. A candidate with any reference
// outside the field planes is skipped; the least SSE summed over both fields wins, the first found
// on a tie, and only the winner's SAD is measured.
MotionEstimator::Search::DualPrimeChoice MotionEstimator::Search::frameDualPrime(const FrameCandidates& past,
                                                                                  int32_t x, int32_t y) const {
  DualPrimeChoice best;
  const bool topFieldFirst = c_.picture->top_field_first != 0;
  const SearchPlane fields[2] = {fieldPlane(c_.pastSource, c_.pastReference, 0, 8),
                                 fieldPlane(c_.pastSource, c_.pastReference, 1, 8)};
  const uint8_t* curFields[2] = {c_.current + static_cast<ptrdiff_t>(y) * width_ + x,
                                 c_.current + static_cast<ptrdiff_t>(y + 1) * width_ + x};
  const int32_t fx = 2 * x, fy = y;  // half-sample position of the macroblock's fields (field line y / 2)
  for (int32_t r = 0; r < 2; ++r) {
    // Candidate same-parity vectors: top from top, bottom from bottom.
    const BlockMatch& base = past.field[r][r];
    // mv is in half samples and half field lines, relative to the macroblock's field position.
    const int32_t mv[2] = {base.hx - fx, base.hy - fy};
    for (int32_t dy = -1; dy <= 1; ++dy) {
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t dmv[2] = {dx, dy};
        const DualPrimeFrameVectors derived = dualPrimeFrameVectors(mv, dmv, topFieldFirst);
        // One vector serves both fields: field 0 reads it from reference field 0, field 1 from
        // reference field 1.
        const BlockMatch same{fx + mv[0], fy + mv[1], 0};
        const BlockMatch topOpposite{fx + derived.topFromBottom.x, fy + derived.topFromBottom.y, 0};
        const BlockMatch bottomOpposite{fx + derived.bottomFromTop.x, fy + derived.bottomFromTop.y, 0};
        if (!inside(fields[0], same.hx, same.hy) || !inside(fields[1], topOpposite.hx, topOpposite.hy) ||
            !inside(fields[0], bottomOpposite.hx, bottomOpposite.hy)) {
          continue;
        }
        const int32_t sse =
            bidirectional(k_.sseBidirectional, fields[0], same, fields[1], topOpposite, curFields[0], 8) +
            bidirectional(k_.sseBidirectional, fields[1], same, fields[0], bottomOpposite, curFields[1], 8);
        if (!best.found || sse < best.sse) {
          best.found = true;
          best.sse = sse;
          best.mv[0] = mv[0];
          best.mv[1] = mv[1];
          best.dmv[0] = dx;
          best.dmv[1] = dy;
          best.sad = bidirectional(k_.sadBidirectional, fields[0], same, fields[1], topOpposite, curFields[0], 8) +
                     bidirectional(k_.sadBidirectional, fields[1], same, fields[0], bottomOpposite, curFields[1], 8);
        }
      }
    }
  }
  return best;
}

void MotionEstimator::Search::frameMacroblock(int32_t x, int32_t y, MacroblockInfo& mb,
                                              const int32_t coarse[4]) const {
  const PictureCoding& picture = *c_.picture;
  const uint8_t* cur = c_.current + static_cast<ptrdiff_t>(y) * width_ + x;
  const int32_t var = variance(cur, width_);
  clearMotion(mb);
  mb.motion_type = kMotionFrame;
  if (picture.pict_type == kPictureI) {
    mb.mb_type = kMbIntra;
    mb.var = var;
    return;
  }
  // Field candidates exist only when frame_pred_frame_dct is 0; otherwise every decision below
  // uses the frame match.
  const bool withFields = picture.frame_pred_frame_dct == 0;
  const SearchRanges& r = c_.ranges;
  const SearchPlane pastFrame = framePlane(c_.pastSource, c_.pastReference);
  FrameCandidates fwd = frameEstimate(c_.pastSource, c_.pastReference, x, y, r.forwardX, r.forwardY, coarse[0],
                                      coarse[1], false, withFields);
  // The rate-aware choice revises only the frame vector; field vectors keep their least distance.
  if (c_.motionLambda > 0)
    fwd.frame = cheapestMatch(pastFrame, cur, x, y, r.forwardX, r.forwardY, fwd.frame, mb, 0);
  auto fieldSse = [&](const uint8_t* source, const uint8_t* reference, const FrameCandidates& cand) {
    int32_t sum = 0;
    for (int32_t f = 0; f < 2; ++f) {
      const uint8_t* curField = c_.current + static_cast<ptrdiff_t>(y + f) * width_ + x;
      sum += sseAt(fieldPlane(source, reference, cand.fieldSel[f], 8), cand.chosenField(f), curField, 8);
    }
    return sum;
  };
  auto setFrameVector = [&](int32_t s, const BlockMatch& m) {
    mb.MV[0][s][0] = m.hx - 2 * x;
    mb.MV[0][s][1] = m.hy - 2 * y;
  };
  auto setFieldVectors = [&](int32_t s, const FrameCandidates& cand) {
    for (int32_t f = 0; f < 2; ++f) {
      mb.MV[f][s][0] = cand.chosenField(f).hx - 2 * x;
      mb.MV[f][s][1] = cand.chosenField(f).hy - y;  // field line y / 2, in half field lines
      mb.mv_field_sel[f][s] = cand.fieldSel[f];
    }
  };

  if (picture.pict_type == kPictureP) {
    enum { kFrame, kField, kDualPrime } choice = kFrame;
    int32_t vmc = 0;
    DualPrimeChoice dp;
    // SADs choose the motion type: dual prime must beat both frame and field strictly, field must
    // beat frame strictly; the chosen prediction's SSE then becomes vmc.
    if (!withFields) {
      vmc = sseAt(pastFrame, fwd.frame, cur, 16);
    } else {
      if (c_.dualPrime) dp = frameDualPrime(fwd, x, y);
      if (dp.found && dp.sad < fwd.frame.distance && dp.sad < fwd.fieldDistance) {
        choice = kDualPrime;
        vmc = dp.sse;
      } else if (fwd.fieldDistance < fwd.frame.distance) {
        choice = kField;
        vmc = fieldSse(c_.pastSource, c_.pastReference, fwd);
      } else {
        vmc = sseAt(pastFrame, fwd.frame, cur, 16);
      }
    }
    if (intraWins(var, vmc)) {
      mb.mb_type = kMbIntra;
      mb.var = var;
      return;
    }
    // Error of the zero vector from the past reference at the same position.
    const int32_t vzero = k_.sseBlock(c_.pastReference + static_cast<ptrdiff_t>(y) * width_ + x, cur, width_, 0, 0, 16);
    // Compensation is kept only when the zero vector's error exceeds vmc by more than a quarter
    // and is not small. Example: vmc 4000, vzero 4800 gives 19200 > 20000 false, so no
    // compensation with var 4800; vzero 5200 gives 20800 > 20000 and compensates. The products are
    // taken in 64 bits.
    if (4 * static_cast<int64_t>(vzero) > 5 * static_cast<int64_t>(vmc) && vzero >= kSmallError) {
      mb.mb_type = kMbForward;
      mb.var = vmc;
      if (choice == kFrame) {
        setFrameVector(0, fwd.frame);
      } else if (choice == kField) {
        mb.motion_type = kMotionField;
        setFieldVectors(0, fwd);
      } else {
        mb.motion_type = kMotionDualPrime;
        for (int32_t f = 0; f < 2; ++f) {
          mb.MV[f][0][0] = dp.mv[0];
          mb.MV[f][0][1] = dp.mv[1];
          // Dual prime keeps one vector; each field's select names its own parity.
          mb.mv_field_sel[f][0] = f;
        }
        mb.dmvector[0] = dp.dmv[0];
        mb.dmvector[1] = dp.dmv[1];
      }
    } else {
      mb.mb_type = 0;  // no motion compensation
      mb.var = vzero;
    }
    return;
  }

  // B picture.
  const SearchPlane futureFrame = framePlane(c_.futureSource, c_.futureReference);
  FrameCandidates bwd = frameEstimate(c_.futureSource, c_.futureReference, x, y, r.backwardX, r.backwardY, coarse[2],
                                      coarse[3], true, withFields);
  if (c_.motionLambda > 0)
    bwd.frame = cheapestMatch(futureFrame, cur, x, y, r.backwardX, r.backwardY, bwd.frame, mb, 1);
  int32_t vmc = 0;
  int32_t mbType = kMbForward;
  bool fieldMotion = false;
  // Without field prediction the three SSEs decide directly: forward on any tie with it,
  // interpolated when strictly below backward, backward otherwise.
  if (!withFields) {
    const int32_t vmcf = sseAt(pastFrame, fwd.frame, cur, 16);
    const int32_t vmcr = sseAt(futureFrame, bwd.frame, cur, 16);
    const int32_t vmci = bidirectional(k_.sseBidirectional, pastFrame, fwd.frame, futureFrame, bwd.frame, cur, 16);
    if (vmcf <= vmcr && vmcf <= vmci) {
      vmc = vmcf;
    } else if (vmci < vmcr) {
      vmc = vmci;
      mbType = kMbForward | kMbBackward;
    } else {
      vmc = vmcr;
      mbType = kMbBackward;
    }
  } else {
    // Interpolated field prediction pairs each macroblock field's chosen forward and backward
    // matches; its SAD ranks it and its SSE becomes vmc if it wins.
    int32_t interpolatedField = 0, interpolatedFieldSse = 0;
    for (int32_t f = 0; f < 2; ++f) {
      const uint8_t* curField = c_.current + static_cast<ptrdiff_t>(y + f) * width_ + x;
      const SearchPlane fp = fieldPlane(c_.pastSource, c_.pastReference, fwd.fieldSel[f], 8);
      const SearchPlane bp = fieldPlane(c_.futureSource, c_.futureReference, bwd.fieldSel[f], 8);
      interpolatedField += bidirectional(k_.sadBidirectional, fp, fwd.chosenField(f), bp, bwd.chosenField(f), curField, 8);
      interpolatedFieldSse +=
          bidirectional(k_.sseBidirectional, fp, fwd.chosenField(f), bp, bwd.chosenField(f), curField, 8);
    }
    // Six SADs in the order the switch reads: interpolated frame and field, forward frame and
    // field, backward frame and field; firstStrictlyBest gives ties to the later entry.
    const std::array<int32_t, 6> d = {
        bidirectional(k_.sadBidirectional, pastFrame, fwd.frame, futureFrame, bwd.frame, cur, 16), interpolatedField,
        fwd.frame.distance, fwd.fieldDistance, bwd.frame.distance, bwd.fieldDistance};
    switch (firstStrictlyBest(d)) {
      case 0:
        mbType = kMbForward | kMbBackward;
        vmc = bidirectional(k_.sseBidirectional, pastFrame, fwd.frame, futureFrame, bwd.frame, cur, 16);
        break;
      case 1:
        mbType = kMbForward | kMbBackward;
        fieldMotion = true;
        vmc = interpolatedFieldSse;
        break;
      case 2: vmc = sseAt(pastFrame, fwd.frame, cur, 16); break;
      case 3:
        fieldMotion = true;
        vmc = fieldSse(c_.pastSource, c_.pastReference, fwd);
        break;
      case 4:
        mbType = kMbBackward;
        vmc = sseAt(futureFrame, bwd.frame, cur, 16);
        break;
      default:
        mbType = kMbBackward;
        fieldMotion = true;
        vmc = fieldSse(c_.futureSource, c_.futureReference, bwd);
        break;
    }
  }
  if (intraWins(var, vmc)) {
    mb.mb_type = kMbIntra;
    mb.var = var;
    return;
  }
  mb.mb_type = mbType;
  mb.var = vmc;
  if (fieldMotion) mb.motion_type = kMotionField;
  // Field motion sets both field vectors and selects of each direction used; frame motion sets
  // vector 0 only.
  if (mbType & kMbForward) fieldMotion ? setFieldVectors(0, fwd) : setFrameVector(0, fwd.frame);
  if (mbType & kMbBackward) fieldMotion ? setFieldVectors(1, bwd) : setFrameVector(1, bwd.frame);
}

// Searches the whole 16-line block and its two 16x8 halves in each allowed reference field,
// choosing per block; the caller passes the vertical range already halved. A disallowed field's
// searches are skipped and its matches stay default.
MotionEstimator::Search::FieldCandidates MotionEstimator::Search::fieldEstimate(
    const SearchPlane planes16[2], const SearchPlane planes8[2], const bool allowed[2], int32_t x, int32_t y,
    int32_t rangeX, int32_t rangeY, int32_t coarseX, int32_t coarseY, bool backward) const {
  FieldCandidates result;
  const int32_t p = c_.parity;
  // Same parity first; the other field only when strictly better (or the only one allowed).
  auto better = [&](const BlockMatch* matches, int32_t& sel) {
    sel = allowed[p] ? p : 1 - p;
    if (allowed[p] && allowed[1 - p] && matches[1 - p].distance < matches[p].distance) sel = 1 - p;
    return matches[sel];
  };
  BlockMatch whole[2];
  for (int32_t s = 0; s < 2; ++s) {
    if (allowed[s]) whole[s] = search(planes16[s], c_.current + static_cast<ptrdiff_t>(y) * c_.pitch + x, 16, x, y,
                                      rangeX, rangeY, coarseX, coarseY, backward);
  }
  result.field = better(whole, result.fieldSel);
  // When p is not allowed, sameParity is a default match; only dual prime reads it, and
  // beginPicture turns dual prime off in that case.
  result.sameParity = whole[p];
  result.halfDistance = 0;
  for (int32_t u = 0; u < 2; ++u) {
    const int32_t yu = y + 8 * u;
    BlockMatch half[2];
    for (int32_t s = 0; s < 2; ++s) {
      // Half u starts 8 field lines lower, and so does its coarse start.
      if (allowed[s]) half[s] = search(planes8[s], c_.current + static_cast<ptrdiff_t>(yu) * c_.pitch + x, 8, x, yu,
                                       rangeX, rangeY, coarseX, coarseY + 8 * u, backward);
    }
    result.half[u] = better(half, result.halfSel[u]);
    result.halfDistance += result.half[u].distance;
  }
  return result;
}

// Tries the nine differentials on the same-parity base vector; each derives an opposite-parity
// vector that must stay inside the opposite field, and the pair's combined SSE ranks it, the first
// found on a tie. Only the winner's SAD is measured.
MotionEstimator::Search::DualPrimeChoice MotionEstimator::Search::fieldDualPrime(const SearchPlane& same,
                                                                                  const SearchPlane& opposite,
                                                                                  const BlockMatch& base, int32_t x,
                                                                                  int32_t y) const {
  DualPrimeChoice best;
  const uint8_t* cur = c_.current + static_cast<ptrdiff_t>(y) * c_.pitch + x;
  // mv is the base's displacement in half samples of the field.
  const int32_t mv[2] = {base.hx - 2 * x, base.hy - 2 * y};
  for (int32_t dy = -1; dy <= 1; ++dy) {
    for (int32_t dx = -1; dx <= 1; ++dx) {
      const int32_t dmv[2] = {dx, dy};
      const HalfSampleVector derived = dualPrimeFieldVector(mv, dmv, c_.parity == 1);
      const BlockMatch other{2 * x + derived.x, 2 * y + derived.y, 0};
      if (!inside(opposite, other.hx, other.hy)) continue;
      const int32_t sse = bidirectional(k_.sseBidirectional, same, base, opposite, other, cur, 16);
      if (!best.found || sse < best.sse) {
        best.found = true;
        best.sse = sse;
        best.mv[0] = mv[0];
        best.mv[1] = mv[1];
        best.dmv[0] = dx;
        best.dmv[1] = dy;
        best.sad = bidirectional(k_.sadBidirectional, same, base, opposite, other, cur, 16);
      }
    }
  }
  return best;
}

void MotionEstimator::Search::fieldMacroblock(int32_t x, int32_t y, MacroblockInfo& mb,
                                              const int32_t coarse[4]) const {
  const PictureCoding& picture = *c_.picture;
  const int32_t p = c_.parity;
  const uint8_t* cur = c_.current + static_cast<ptrdiff_t>(y) * c_.pitch + x;
  const int32_t var = variance(cur, c_.pitch);
  clearMotion(mb);
  mb.motion_type = kMotionField;
  if (picture.pict_type == kPictureI) {
    mb.mb_type = kMbIntra;
    mb.var = var;
    return;
  }
  const SearchRanges& r = c_.ranges;
  // Forward reference fields: the past anchor's; in a second field the opposite parity is the
  // first field of this frame, and after an I field only that one is used.
  const bool secondP = picture.pict_type == kPictureP && picture.secondField != 0;
  SearchPlane fwd16[2], fwd8[2];
  // For the second P field the opposite-parity reference comes from the future pointers, which
  // must then hold this frame, whose first field it is.
  for (int32_t s = 0; s < 2; ++s) {
    const bool thisFrame = secondP && s != p;
    const uint8_t* source = thisFrame ? c_.futureSource : c_.pastSource;
    const uint8_t* reference = thisFrame ? c_.futureReference : c_.pastReference;
    fwd16[s] = fieldPlane(source, reference, s, 16);
    fwd8[s] = fieldPlane(source, reference, s, 8);
  }
  bool fwdAllowed[2] = {true, true};
  if (c_.followsIntraField) fwdAllowed[p] = false;
  // Vertical ranges are halved for field lines, as in frameEstimate.
  const FieldCandidates fwd =
      fieldEstimate(fwd16, fwd8, fwdAllowed, x, y, r.forwardX, r.forwardY / 2, coarse[0], coarse[1], false);

  auto fieldSse = [&](const SearchPlane planes16[2], const SearchPlane planes8[2], const FieldCandidates& cand,
                      bool halves) {
    if (!halves) return sseAt(planes16[cand.fieldSel], cand.field, cur, 16);
    int32_t sum = 0;
    for (int32_t u = 0; u < 2; ++u) {
      sum += sseAt(planes8[cand.halfSel[u]], cand.half[u], cur + static_cast<ptrdiff_t>(8 * u) * c_.pitch, 8);
    }
    return sum;
  };
  auto setVectors = [&](int32_t s, const FieldCandidates& cand, bool halves) {
    if (!halves) {
      mb.MV[0][s][0] = cand.field.hx - 2 * x;
      mb.MV[0][s][1] = cand.field.hy - 2 * y;
      mb.mv_field_sel[0][s] = cand.fieldSel;
      return;
    }
    for (int32_t u = 0; u < 2; ++u) {
      mb.MV[u][s][0] = cand.half[u].hx - 2 * x;
      mb.MV[u][s][1] = cand.half[u].hy - 2 * (y + 8 * u);
      mb.mv_field_sel[u][s] = cand.halfSel[u];
    }
  };

  if (picture.pict_type == kPictureP) {
    DualPrimeChoice dp;
    // Dual prime builds on the whole-field match from the same-parity reference.
    if (c_.dualPrime) dp = fieldDualPrime(fwd16[p], fwd16[1 - p], fwd.sameParity, x, y);
    int32_t vmc = 0;
    int32_t motionType = kMotionField;
    // As for frames: dual prime must strictly beat both other SADs, and 16x8 must strictly beat
    // the whole-field match.
    if (dp.found && dp.sad < fwd.field.distance && dp.sad < fwd.halfDistance) {
      motionType = kMotionDualPrime;
      vmc = dp.sse;
    } else if (fwd.halfDistance < fwd.field.distance) {
      motionType = kMotion16x8;
      vmc = fieldSse(fwd16, fwd8, fwd, true);
    } else {
      vmc = fieldSse(fwd16, fwd8, fwd, false);
    }
    if (intraWins(var, vmc)) {
      mb.mb_type = kMbIntra;
      mb.var = var;
      return;
    }
    int32_t vzero = 0;
    bool compensate = c_.followsIntraField;  // after an I field there is no same-parity reference
    if (!compensate) {
      // The zero vector reads the same-parity field of the past reference: its parity's first
      // line, then the field pitch.
      vzero = k_.sseBlock(c_.pastReference + static_cast<ptrdiff_t>(p) * width_ + static_cast<ptrdiff_t>(y) * c_.pitch + x,
                          cur, c_.pitch, 0, 0, 16);
      compensate = 4 * static_cast<int64_t>(vzero) > 5 * static_cast<int64_t>(vmc) && vzero >= kSmallError;
    }
    if (!compensate) {
      mb.mb_type = 0;
      mb.var = vzero;
      mb.mv_field_sel[0][0] = p;  // zero vector from the same-parity field
      return;
    }
    mb.mb_type = kMbForward;
    mb.var = vmc;
    mb.motion_type = motionType;
    if (motionType == kMotionDualPrime) {
      mb.MV[0][0][0] = dp.mv[0];
      mb.MV[0][0][1] = dp.mv[1];
      mb.mv_field_sel[0][0] = p;
      mb.dmvector[0] = dp.dmv[0];
      mb.dmvector[1] = dp.dmv[1];
    } else {
      setVectors(0, fwd, motionType == kMotion16x8);
    }
    return;
  }

  // B field picture: both fields of both anchors.
  SearchPlane bwd16[2], bwd8[2];
  // B field: both fields of the future anchor, both allowed.
  for (int32_t s = 0; s < 2; ++s) {
    bwd16[s] = fieldPlane(c_.futureSource, c_.futureReference, s, 16);
    bwd8[s] = fieldPlane(c_.futureSource, c_.futureReference, s, 8);
  }
  const bool bothAllowed[2] = {true, true};
  const FieldCandidates bwd =
      fieldEstimate(bwd16, bwd8, bothAllowed, x, y, r.backwardX, r.backwardY / 2, coarse[2], coarse[3], true);
  // Interpolated 16x8 pairs the forward and backward match of each half, each from its own
  // selected field.
  int32_t interpolatedHalves = 0, interpolatedHalvesSse = 0;
  for (int32_t u = 0; u < 2; ++u) {
    const uint8_t* curHalf = cur + static_cast<ptrdiff_t>(8 * u) * c_.pitch;
    const SearchPlane& fp = fwd8[fwd.halfSel[u]];
    const SearchPlane& bp = bwd8[bwd.halfSel[u]];
    interpolatedHalves += bidirectional(k_.sadBidirectional, fp, fwd.half[u], bp, bwd.half[u], curHalf, 8);
    interpolatedHalvesSse += bidirectional(k_.sseBidirectional, fp, fwd.half[u], bp, bwd.half[u], curHalf, 8);
  }
  const SearchPlane& fpWhole = fwd16[fwd.fieldSel];
  const SearchPlane& bpWhole = bwd16[bwd.fieldSel];
  const std::array<int32_t, 6> d = {
      bidirectional(k_.sadBidirectional, fpWhole, fwd.field, bpWhole, bwd.field, cur, 16), interpolatedHalves,
      fwd.field.distance, fwd.halfDistance, bwd.field.distance, bwd.halfDistance};
  // Odd entries are the 16x8 candidates, so the winner's parity gives halves; entries 0-1 are
  // interpolated, 2-3 forward, 4-5 backward.
  const size_t winner = firstStrictlyBest(d);
  const bool halves = winner % 2 == 1;
  int32_t vmc = 0;
  int32_t mbType = 0;
  switch (winner) {
    case 0: vmc = bidirectional(k_.sseBidirectional, fpWhole, fwd.field, bpWhole, bwd.field, cur, 16); break;
    case 1: vmc = interpolatedHalvesSse; break;
    case 2:
    case 3: vmc = fieldSse(fwd16, fwd8, fwd, halves); break;
    default: vmc = fieldSse(bwd16, bwd8, bwd, halves); break;
  }
  mbType = winner < 2 ? (kMbForward | kMbBackward) : (winner < 4 ? kMbForward : kMbBackward);
  if (intraWins(var, vmc)) {
    mb.mb_type = kMbIntra;
    mb.var = var;
    return;
  }
  mb.mb_type = mbType;
  mb.var = vmc;
  mb.motion_type = halves ? kMotion16x8 : kMotionField;
  if (mbType & kMbForward) setVectors(0, fwd, halves);
  if (mbType & kMbBackward) setVectors(1, bwd, halves);
}

// ---------------------------------------------------------------------------------------------

void copyMotionDecisions(const MacroblockInfo* from, MacroblockInfo* to, size_t count) {
  // Copies only the motion decision and var of count records; every other field of to stays as it
  // is.
  for (size_t i = 0; i < count; ++i) {
    to[i].mb_type = from[i].mb_type;
    to[i].motion_type = from[i].motion_type;
    std::memcpy(to[i].MV, from[i].MV, sizeof to[i].MV);
    std::memcpy(to[i].mv_field_sel, from[i].mv_field_sel, sizeof to[i].mv_field_sel);
    std::memcpy(to[i].dmvector, from[i].dmvector, sizeof to[i].dmvector);
    to[i].var = from[i].var;
  }
}

MotionEstimator::MotionEstimator() = default;
MotionEstimator::~MotionEstimator() = default;

// Call before any estimation; calling again releases everything first. Any failed allocation posts
// a message, releases and returns false, leaving nothing allocated.
bool MotionEstimator::setup(JobContext& job, const FrameGeometry& geometry, dsp::KernelLevel level,
                            WorkerPool& pool) {
  release();
  job_ = &job;
  pool_ = &pool;
  geometry_ = geometry;
  kernels_ = dsp::motionKernels(level);
  effort_ = job.params.video.motionSearchEffort;
  highQuality_ = job.options.qualityMode != 0;
  anchorDistance_ = job.params.video.anchorDistance;
  mpeg1_ = job.params.video.target < 2;
  trackers_ = {};
  // Scratch of the searches' distances: the coarse search's window lies inside the reduced
  // picture, the fine search's inside the picture and, in adaptive mode, within its 4 rings.
  const size_t pictureSize = static_cast<size_t>(geometry.width) * geometry.height;
  // Adaptive without high quality searches at most 4 rings or the reduced picture; otherwise a
  // window may span the whole picture, so each thread gets a picture's worth.
  scratchPerThread_ =
      adaptive() && !highQuality_
          ? std::max(motion::fullSearchScratch(4), motion::coarseSearchScratch(geometry.width / 4, geometry.height / 4))
          : pictureSize;
  try {
    context_ = std::make_unique<PictureContext>();
    // One tracker set and one scratch region per pool participant.
    threadTrackers_.assign(static_cast<size_t>(pool.size()), MotionTrackers{});
    searchScratch_.assign(scratchPerThread_ * static_cast<size_t>(pool.size()), 0);
  } catch (const std::bad_alloc&) {
    job.diagnostics().post(adaptive() ? "Cannot allocate memory for subsample images."
                                      : "Cannot allocate memory for motion vector tables.");
    release();
    return false;
  }
  if (!adaptive()) return true;

  // Coarse ranges in reduced samples: forward effort / 4, backward three quarters of it; effort 16
  // gives 4 and 3.
  coarseForwardRange_ = effort_ / 4;
  coarseBackwardRange_ = (effort_ / 4) * 3 / 4;
  reducedWidth_ = geometry.width / 4;
  reducedHeight_ = geometry.height / 4;
  // One table of coarse positions, the slot of pictures not kept, until keepSearchResults adds
  // more.
  if (!allocate(coarse_, macroblockCount())) {
    job.diagnostics().post("Cannot allocate memory for motion vector tables.");
    release();
    return false;
  }
  const size_t reducedSize = static_cast<size_t>(reducedWidth_) * reducedHeight_;
  if (!allocate(reducedCurrent_, reducedSize) || !allocate(reducedPast_, reducedSize) ||
      !allocate(reducedFuture_, reducedSize)) {
    job.diagnostics().post("Cannot allocate memory for subsample images.");
    release();
    return false;
  }
  return true;
}

// Frees every buffer; job_ and pool_ stay set.
void MotionEstimator::release() {
  context_.reset();
  reducedCurrent_ = {};
  reducedPast_ = {};
  reducedFuture_ = {};
  coarse_ = {};
  keptSearches_ = {};
  keptVariances_ = {};
  kept_ = {};
  searchScratch_ = {};
  threadTrackers_ = {};
}

// Replaces earlier kept results with pictures empty slots, each marked unknown, plus one coarse
// slot at index pictures for the pictures not kept (beginPicture uses kept_.size() for them). A
// failure posts a message and returns false.
bool MotionEstimator::keepSearchResults(int32_t pictures) {
  const auto count = static_cast<size_t>(pictures);
  // One more picture's coarse positions for the pictures that are not kept.
  if ((adaptive() && !allocate(coarse_, macroblockCount() * (count + 1))) ||
      !allocateZeroed(keptSearches_, macroblockCount() * kSearchesPerMacroblock * count) ||
      !allocateZeroed(keptVariances_, macroblockCount() * count) || !allocate(kept_, count)) {
    job_->diagnostics().post("Cannot allocate memory for motion vector tables.");
    return false;
  }
  return true;
}

// Marks every slot unknown, so the next estimation of each kept picture searches afresh and
// records again; the stored positions are overwritten only then.
void MotionEstimator::forgetSearchResults() { std::fill(kept_.begin(), kept_.end(), 0); }

size_t MotionEstimator::macroblockCount() const { return static_cast<size_t>(geometry_.mb_width) * geometry_.mb_height; }

// Runs only when the picture needs a coarse search whose positions are not known (see
// beginPicture).
void MotionEstimator::prepareCoarseSearch(PictureContext& context, const MotionPictures& pictures) {
  const PictureCoding& picture = *context.picture;
  const int32_t w = geometry_.width, h = geometry_.height;
  const bool backward = picture.pict_type == kPictureB;
  // The pictures to reduce, each a task of its own: the current one, the past anchor (unless the
  // picture is the P field after an I field) and for B pictures the future anchor.
  const uint8_t* sources[3] = {pictures.current.y, pictures.pastSource.y, pictures.futureSource.y};
  uint8_t* reduced[3] = {reducedCurrent_.data(), reducedPast_.data(), reducedFuture_.data()};
  const bool wanted[3] = {true, !context.followsIntraField, backward};
  pool_->run(3, [&](int32_t i, int32_t) {
    if (!wanted[i]) return;
    if (context.field) {
      motion::reduceFields(kernels_, sources[i], w, h, reduced[i]);
    } else {
      motion::reduceFrame(kernels_, sources[i], w, h, reduced[i]);
    }
  });
  if (!context.field) {
    // The flatness threshold scales with the area searched: the whole frame here, half its height
    // for fields; both parities get the same patience.
    flatnessThreshold_ = 20LL * w * h;
    patience_[0] = patience_[1] =
        motion::coarsePatience(reducedCurrent_.data(), reducedWidth_, reducedWidth_, reducedHeight_, flatnessThreshold_);
    context.reducedCurrent = reducedCurrent_.data();
    context.reducedForward = reducedPast_.data();
    context.reducedBackward = reducedFuture_.data();
    context.reducedPitch = reducedWidth_;
    context.reducedRows = reducedHeight_;
    context.patience = patience_[0];
    return;
  }
  // Field pictures: each coded field pairs with the reduced fields of its own parity; the P field
  // after an I field searches the I field of its own frame, its only reference.
  const int32_t p = context.parity;
  flatnessThreshold_ = 20LL * w * (h / 2);
  // Reduced images hold both fields interleaved, so field q starts q rows down with a doubled
  // pitch; each parity's patience is measured on its own field.
  for (int32_t q = 0; q < 2; ++q) {
    patience_[q] = motion::coarsePatience(reducedCurrent_.data() + q * reducedWidth_, 2 * reducedWidth_,
                                          reducedWidth_, reducedHeight_ / 2, flatnessThreshold_);
  }
  context.reducedCurrent = reducedCurrent_.data() + p * reducedWidth_;
  context.reducedForward = context.followsIntraField ? reducedCurrent_.data() + (1 - p) * reducedWidth_
                                                     : reducedPast_.data() + p * reducedWidth_;
  context.reducedBackward = reducedFuture_.data() + p * reducedWidth_;
  context.reducedPitch = 2 * reducedWidth_;
  context.reducedRows = reducedHeight_ / 2;
  context.patience = patience_[p];
}

// Estimates a whole picture on the pool; false when an abort stopped a row, in which case the slot
// stays unknown.
bool MotionEstimator::estimateMotion(const MotionPictures& pictures, const PictureCoding& picture,
                                     const SearchRanges& ranges, bool followsIntraField, MacroblockInfo* mbInfo,
                                     int32_t keptPicture) {
  beginPicture(pictures, picture, ranges, followsIntraField, mbInfo, keptPicture);
  pool_->run(pictureRows(), [&](int32_t row, int32_t participant) { estimatePictureRow(row, participant); });
  return endPicture();
}

void MotionEstimator::beginPicture(const MotionPictures& pictures, const PictureCoding& picture,
                                   const SearchRanges& ranges, bool followsIntraField, MacroblockInfo* mbInfo,
                                   int32_t keptPicture) {
  PictureContext& context = *context_;
  // Every member restarts from its default, so nothing of the previous picture's context remains.
  context = PictureContext{};
  stopped_.store(false);
  context.picture = &picture;
  context.ranges = ranges;
  context.field = picture.pict_struct != kFramePicture;
  context.parity = picture.pict_struct == kBottomField ? 1 : 0;
  // The flag holds only for P field pictures; it also turns dual prime off and skips the past
  // anchor's reduction.
  context.followsIntraField = followsIntraField && context.field && picture.pict_type == kPictureP;
  context.motionLambda = motionLambda_;
  // Dual prime only for P pictures with anchor distance 1.
  context.dualPrime = picture.pict_type == kPictureP && anchorDistance_ == 1 && !context.followsIntraField;
  const int32_t w = geometry_.width;
  context.rows = context.field ? geometry_.mb_height / 2 : geometry_.mb_height;
  // Field pictures read the current frame's lines of their parity with a doubled pitch, over half
  // as many macroblock rows.
  context.current = pictures.current.y + (context.field ? context.parity * w : 0);
  context.pitch = context.field ? 2 * w : w;
  context.pastSource = pictures.pastSource.y;
  context.pastReference = pictures.pastReference.y;
  context.futureSource = pictures.futureSource.y;
  context.futureReference = pictures.futureReference.y;
  context.mbInfo = mbInfo;
  context.coarse = adaptive() && picture.pict_type != kPictureI;
  const bool keep = keptPicture >= 0 && keptPicture < static_cast<int32_t>(kept_.size());
  context.keptSlot = keep ? keptPicture : -1;
  // Pictures not kept use the extra coarse slot at kept_.size(): index 0 when keepSearchResults
  // was never called, the table setup allocates.
  const size_t slot = keep ? static_cast<size_t>(keptPicture) : kept_.size();
  // Known only for a slot that a successful endPicture marked.
  const bool known = keep && kept_[slot];
  if (context.coarse) context.coarsePositions = coarse_.data() + slot * macroblockCount();
  context.coarseKnown = context.coarse && known;
  if (keep) {
    context.searchPositions = keptSearches_.data() + slot * macroblockCount() * kSearchesPerMacroblock;
    context.variances = keptVariances_.data() + slot * macroblockCount();
  }
  context.searchesKnown = known;
  if (context.coarse && !context.coarseKnown) prepareCoarseSearch(context, pictures);
  // Rows are independent but for the trackers, which merge by maximum: any split of the rows over
  // threads gives the same result.
  for (MotionTrackers& t : threadTrackers_) t = {};
}

int32_t MotionEstimator::pictureRows() const { return context_->rows; }

void MotionEstimator::estimatePictureRow(int32_t row, int32_t participant) {
  PictureContext& context = *context_;
  // Once a row has failed, rows that start later return at once.
  if (stopped_.load(std::memory_order_relaxed)) return;
  // participant must be below the pool size: it picks this thread's scratch and trackers.
  uint16_t* scratch = searchScratch_.data() + scratchPerThread_ * static_cast<size_t>(participant);
  if (!estimateRow(context, row, threadTrackers_[static_cast<size_t>(participant)], scratch, context.mbInfo))
    stopped_.store(true, std::memory_order_relaxed);
}

// Trackers are merged even when stopped; only a picture estimated in full marks its slot known, so
// a stopped one is searched again next time.
bool MotionEstimator::endPicture() {
  for (const MotionTrackers& t : threadTrackers_) trackers_.merge(t);
  if (stopped_.load()) return false;
  if (context_->keptSlot >= 0) kept_[static_cast<size_t>(context_->keptSlot)] = 1;
  return true;
}

// Columns run left to right, as cheapestMatch predicts from the decisions to the left. An abort
// stops after the current macroblock and returns false.
bool MotionEstimator::estimateRow(const PictureContext& context, int32_t row, MotionTrackers& trackers,
                                  uint16_t* scratch, MacroblockInfo* mbInfo) {
  Search search(*this, context, trackers, scratch);
  const int32_t columns = geometry_.mb_width;
  const int32_t rangeYDivisor = context.field ? 2 : 1;
  for (int32_t column = 0; column < columns; ++column) {
    const size_t index = static_cast<size_t>(row) * columns + column;
    int32_t coarse[4] = {0, 0, 0, 0};
    if (context.coarse) {
      CoarsePositions& found = context.coarsePositions[index];
      if (!context.coarseKnown) {
        // The macroblock sits at 4 * column, 4 * row in the reduced picture; the found position is
        // scaled back by 4 to full samples, and field pictures halve the vertical coarse range.
        const motion::CoarseMatch forward = motion::coarseSearch(
            kernels_, context.reducedCurrent, context.reducedForward, context.reducedPitch, reducedWidth_,
            context.reducedRows, 4 * column, 4 * row, coarseForwardRange_, coarseForwardRange_ / rangeYDivisor,
            context.patience, scratch);
        found.forwardX = 4 * forward.x;
        found.forwardY = 4 * forward.y;
        // Backward coarse positions only for B pictures; in P pictures they stay as stored and go
        // unused.
        if (context.picture->pict_type == kPictureB) {
          const motion::CoarseMatch backward = motion::coarseSearch(
              kernels_, context.reducedCurrent, context.reducedBackward, context.reducedPitch, reducedWidth_,
              context.reducedRows, 4 * column, 4 * row, coarseBackwardRange_, coarseBackwardRange_ / rangeYDivisor,
              context.patience, scratch);
          found.backwardX = 4 * backward.x;
          found.backwardY = 4 * backward.y;
        }
      }
      coarse[0] = found.forwardX;
      coarse[1] = found.forwardY;
      coarse[2] = found.backwardX;
      coarse[3] = found.backwardY;
    }
    search.keepPositions(
        context.searchPositions != nullptr ? context.searchPositions + index * kSearchesPerMacroblock : nullptr,
        context.variances != nullptr ? context.variances + index : nullptr, context.searchesKnown);
    if (context.field) {
      search.fieldMacroblock(16 * column, 16 * row, mbInfo[index], coarse);
    } else {
      search.frameMacroblock(16 * column, 16 * row, mbInfo[index], coarse);
    }
    if (job_->abortPending()) return false;
  }
  return true;
}

// Only adaptive P and B pictures: each direction's largest tracked displacement above effort + 5
// is reported, then the f_codes follow from the trackers; otherwise f_code is left as it is.
void MotionEstimator::adaptFCodes(PictureCoding& picture) const {
  if (!adaptive() || picture.pict_type == kPictureI) return;
  const DiagnosticSink& sink = job_->diagnostics();
  const int32_t limit = effort_ + 5;
  const MotionTrackers& t = trackers_;
  if (t.forwardX > limit)
    sink.format("Warning, horz forward motion vector larger than max, vector = %d, max = %d.", t.forwardX, limit);
  if (t.forwardY > limit)
    sink.format("Warning, vert forward motion vector larger than max, vector = %d, max = %d.", t.forwardY, limit);
  if (t.backwardX > limit)
    sink.format("Warning, horz backward motion vector larger than max, vector = %d, max = %d.", t.backwardX, limit);
  if (t.backwardY > limit)
    sink.format("Warning, vert backward motion vector larger than max, vector = %d, max = %d.", t.backwardY, limit);

  fCodesFromTrackers(t, picture.pict_type, mpeg1_, picture.f_code);
}

}  // namespace quorlane
