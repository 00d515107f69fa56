// Motion estimation on synthetic sequences: still and panning pictures, bounds, f_codes, the
// coarse search's patience, and the vector conventions of frame and field pictures.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/video/dual_prime.h"
#include "engine/video/dsp/kernel_level.h"
#include "engine/video/motion_estimation.h"
#include "engine/video/motion_search.h"
#include "platform/cpu_features.h"
#include "tests/video/synthetic_pictures.h"

namespace quorlane {
namespace {

using test::OwnedPicture;

// Luminance of frame k of a sequence: sample (x, y) of the picture at time t (in fields when
// interlaced: the bottom field one field period after the top).
using Scene = std::function<uint8_t(double t, int32_t x, int32_t y)>;

Scene pan(double vx, double vy) {
  return [=](double t, int32_t x, int32_t y) { return test::texture(x + vx * t, y + vy * t); };
}

// A pan over a scene whose textured part is the rectangle [left, right) x [top, bottom) of scene
// coordinates, on a plain background: macroblocks entering the picture carry no detail that could
// be mistaken for a match.
Scene bandedPan(double vx, double vy, int32_t left, int32_t right, int32_t top, int32_t bottom) {
  return [=](double t, int32_t x, int32_t y) -> uint8_t {
    const double u = x + vx * t, v = y + vy * t;
    return u >= left && u < right && v >= top && v < bottom ? test::texture(u, v) : 128;
  };
}

// Frames of a scene, optionally with independent noise of +-noise in every picture.
struct Sequence {
  FrameGeometry g;
  std::vector<OwnedPicture> frames;
  Sequence(const FrameGeometry& geometry, int32_t count, const Scene& scene, bool interlaced, int32_t noise = 0)
      : g(geometry) {
    test::Random random(99);
    for (int32_t k = 0; k < count; ++k) {
      frames.emplace_back(g, 128);
      test::fillLuma(frames.back().y, g.width, g.height, [&](int32_t x, int32_t y) {
        const int32_t v = interlaced ? scene(2 * k + (y & 1), x, y) : scene(k, x, y);
        const int32_t n = noise > 0 ? random.below(2 * noise + 1) - noise : 0;
        return static_cast<uint8_t>(std::clamp(v + n, 0, 255));
      });
    }
  }
};

struct EstimatorSettings {
  int32_t effort = 58;
  int32_t anchorDistance = 3;
  int32_t target = 2;
};

class MotionTest : public testing::Test {
 protected:
  JobContext job;
  WorkerPool pool;
  MotionEstimator estimator;

  void start(const FrameGeometry& g, const EstimatorSettings& s) {
    job.params.video.motionSearchEffort = s.effort;
    job.params.video.anchorDistance = s.anchorDistance;
    job.params.video.target = s.target;
    ASSERT_TRUE(estimator.setup(job, g, dsp::selectKernelLevel(platform::detectCpuFeatures(), false), pool));
  }

  // Estimates one picture; past and future anchors may be the same picture for P pictures.
  std::vector<MacroblockInfo> estimate(const FrameGeometry& g, PictureCoding& picture, OwnedPicture& past,
                                       OwnedPicture& future, OwnedPicture& current,
                                       SearchRanges ranges = {15, 15, 15, 15}, bool followsIntraField = false) {
    const bool field = picture.pict_struct != kFramePicture;
    std::vector<MacroblockInfo> info(static_cast<size_t>(g.mb_width) * (field ? g.mb_height / 2 : g.mb_height));
    const MotionPictures pictures{past.planes(), future.planes(), past.planes(), future.planes(), current.planes()};
    estimator.clearTrackers();
    EXPECT_TRUE(estimator.estimateMotion(pictures, picture, ranges, followsIntraField, info.data()));
    estimator.adaptFCodes(picture);
    return info;
  }
};

PictureCoding codingOf(int32_t type, int32_t structure = kFramePicture, int32_t framePredFrameDct = 1) {
  PictureCoding p;
  p.pict_type = type;
  p.pict_struct = structure;
  p.frame_pred_frame_dct = framePredFrameDct;
  p.top_field_first = 1;
  return p;
}

// ---------------------------------------------------------------- still pictures

TEST_F(MotionTest, StillSequenceLeavesPMacroblocksWithoutMotionCompensation) {
  struct Case {
    int32_t effort;
    int32_t structure;
    int32_t framePredFrameDct;
  } cases[] = {{58, kFramePicture, 1}, {7, kFramePicture, 1}, {58, kFramePicture, 0},
               {58, kTopField, 0},     {7, kBottomField, 0}};
  for (const Case& k : cases) {
    const bool field = k.structure != kFramePicture;
    const FrameGeometry g = test::makeGeometry(96, 64, !field, field);
    Sequence still(g, 1, pan(0, 0), false);
    OwnedPicture& frame = still.frames[0];
    start(g, {k.effort, 3, 2});
    PictureCoding p = codingOf(kPictureP, k.structure, k.framePredFrameDct);
    for (const MacroblockInfo& mb : estimate(g, p, frame, frame, frame)) {
      EXPECT_EQ(mb.mb_type, 0) << "effort " << k.effort << " structure " << k.structure;
      EXPECT_EQ(mb.var, 0);
      EXPECT_EQ(mb.MV[0][0][0], 0);
      EXPECT_EQ(mb.MV[0][0][1], 0);
      EXPECT_EQ(mb.mv_field_sel[0][0], k.structure == kBottomField ? 1 : 0);
      EXPECT_EQ(mb.motion_type, field ? kMotionField : kMotionFrame);
    }
    // All candidates tie at 0: with frame prediction only forward wins ties, among the six field
    // candidates the last one (backward) does.
    PictureCoding b = codingOf(kPictureB, k.structure, k.framePredFrameDct);
    const int32_t direction = k.framePredFrameDct ? 0 : 1;
    for (const MacroblockInfo& mb : estimate(g, b, frame, frame, frame)) {
      EXPECT_EQ(mb.mb_type, direction == 0 ? kMbForward : kMbBackward);
      EXPECT_EQ(mb.var, 0);
      EXPECT_EQ(mb.MV[0][direction][0], 0);
      EXPECT_EQ(mb.MV[0][direction][1], 0);
    }
    if (k.effort > 7) {
      EXPECT_EQ(b.f_code[0][0], 1);
      EXPECT_EQ(b.f_code[1][1], 1);
    }
  }
}

// Independent grain on a flat picture: the best prediction's error lies between the variance and
// twice it. The standard adaptive search codes such macroblocks intra; the high-quality mode,
// which asks for a variance below half the error, predicts them.
TEST_F(MotionTest, GrainStaysPredictedInTheHighQualityMode) {
  const FrameGeometry g = test::makeGeometry(96, 64);
  for (const int32_t mode : {0, 1}) {
    job.options.qualityMode = mode;
    start(g, {58, 3, 2});
    Sequence flat(g, 2, [](double, int32_t, int32_t) -> uint8_t { return 128; }, false, 20);
    PictureCoding p = codingOf(kPictureP);
    int32_t intra = 0;
    for (const MacroblockInfo& mb : estimate(g, p, flat.frames[0], flat.frames[0], flat.frames[1]))
      intra += (mb.mb_type & kMbIntra) ? 1 : 0;
    EXPECT_EQ(intra, mode == 0 ? g.mb_width * g.mb_height : 0) << "quality mode " << mode;
  }
}

// ---------------------------------------------------------------- panning pictures

// With E = 58 a pan of 20 samples per frame lies inside the coarse range (14 reduced samples): P
// pictures find it and take forward f_code 3; B pictures find it in both directions.
TEST_F(MotionTest, AdaptiveSearchFindsAGlobalPanOfTwentySamples) {
  const FrameGeometry g = test::makeGeometry(352, 288);
  // Texture between scene columns 80 and 320 over the full height: every textured macroblock of
  // frame 1 finds its match inside frames 0 and 2, the plain ones match plain areas nearby.
  Sequence seq(g, 3, bandedPan(20, 0, 80, 320, -1000, 1000), false);
  start(g, {58, 3, 2});
  PictureCoding p = codingOf(kPictureP);
  const std::vector<MacroblockInfo> info = estimate(g, p, seq.frames[0], seq.frames[1], seq.frames[1]);
  int32_t found = 0, textured = 0, intra = 0;
  for (int32_t row = 0; row < g.mb_height; ++row) {
    for (int32_t col = 0; col < g.mb_width; ++col) {
      // Macroblocks lying wholly on the texture in frame 1 (scene x = picture x + 20).
      const int32_t u = 16 * col + 20;
      if (u < 80 || u + 16 > 320) continue;
      ++textured;
      const MacroblockInfo& mb = info[static_cast<size_t>(row) * g.mb_width + col];
      found += mb.mb_type == kMbForward && mb.MV[0][0][0] == 40 && mb.MV[0][0][1] == 0;
      intra += mb.mb_type == kMbIntra;
    }
  }
  // The coarse search may give up before ring 5 where nothing improves on rings 1, 2 and 4; such
  // a macroblock falls back to intra coding, but none takes a wrong vector.
  EXPECT_GT(textured, 250);
  EXPECT_EQ(found + intra, textured);
  EXPECT_LE(intra, 2);
  EXPECT_EQ(estimator.trackers().forwardX, 20);
  EXPECT_EQ(p.f_code[0][0], 3);
  EXPECT_EQ(p.f_code[1][0], 15);  // no backward vectors in P pictures

  PictureCoding b = codingOf(kPictureB);
  const std::vector<MacroblockInfo> binfo = estimate(g, b, seq.frames[0], seq.frames[2], seq.frames[1]);
  const MacroblockInfo& middle = binfo[static_cast<size_t>(8) * g.mb_width + 10];
  EXPECT_TRUE(middle.mb_type & kMbForward);
  EXPECT_EQ(middle.MV[0][0][0], 40);
  EXPECT_EQ(estimator.trackers().backwardX, 20);
  EXPECT_EQ(b.f_code[0][0], 3);
  EXPECT_EQ(b.f_code[1][0], 3);
}

// Every vector of every mode points inside its reference picture (or field), also for
// macroblocks of the first and last columns and rows whose best match lies outside.
TEST_F(MotionTest, VectorsStayInsideThePicture) {
  struct Case {
    double vx, vy;
    int32_t effort;
    int32_t structure;
  } cases[] = {{-13, 0, 58, kFramePicture}, {13, -9, 58, kFramePicture}, {-6, 5, 7, kFramePicture},
               {-13, 6, 58, kTopField},     {9, -7, 7, kBottomField}};
  for (const Case& k : cases) {
    const bool field = k.structure != kFramePicture;
    const FrameGeometry g = test::makeGeometry(128, 96, !field, field);
    Sequence seq(g, 3, pan(k.vx, k.vy), false);
    start(g, {k.effort, 3, 2});
    for (int32_t type : {kPictureP, kPictureB}) {
      PictureCoding p = codingOf(type, k.structure, field ? 0 : 1);
      const std::vector<MacroblockInfo> info =
          estimate(g, p, seq.frames[0], seq.frames[2], seq.frames[1], {10, 10, 10, 10});
      const int32_t lines = field ? g.height / 2 : g.height;
      const int32_t rows = static_cast<int32_t>(info.size()) / g.mb_width;
      for (int32_t row = 0; row < rows; ++row) {
        for (int32_t col = 0; col < g.mb_width; ++col) {
          const MacroblockInfo& mb = info[static_cast<size_t>(row) * g.mb_width + col];
          for (int32_t s = 0; s < 2; ++s) {
            if (!(mb.mb_type & (s == 0 ? kMbForward : kMbBackward))) continue;
            const bool halves = field && mb.motion_type == kMotion16x8;
            for (int32_t u = 0; u < (halves ? 2 : 1); ++u) {
              const int32_t h = halves ? 8 : 16;
              const int32_t hx = 32 * col + mb.MV[u][s][0], hy = 2 * (16 * row + 8 * u) + mb.MV[u][s][1];
              EXPECT_GE(hx, 0) << "column " << col;
              EXPECT_LE(hx, 2 * (g.width - 16)) << "column " << col;
              EXPECT_GE(hy, 0) << "row " << row;
              EXPECT_LE(hy, 2 * (lines - h)) << "row " << row;
            }
          }
        }
      }
    }
    // The content moves right when vx < 0: the first column's best match would lie left of the
    // past picture, so its forward vectors end at position 0 or to its right.
    if (k.vx < 0) {
      PictureCoding p = codingOf(kPictureP, k.structure, field ? 0 : 1);
      const std::vector<MacroblockInfo> info = estimate(g, p, seq.frames[0], seq.frames[1], seq.frames[1]);
      for (size_t i = 0; i < info.size(); i += static_cast<size_t>(g.mb_width)) {
        if (info[i].mb_type & kMbForward) {
          EXPECT_GE(info[i].MV[0][0][0], 0);
        }
      }
    }
  }
}

TEST(FCodes, SmallestRangeHoldingTheDisplacement) {
  const std::map<int32_t, int32_t> expected = {{0, 1},    {7, 1},    {8, 2},     {15, 2},    {16, 3},
                                               {20, 3},   {31, 3},   {32, 4},    {63, 4},    {64, 5},
                                               {511, 7},  {512, 8},  {2047, 9},  {5000, 9}};
  for (const auto& [v, f] : expected) EXPECT_EQ(fCodeForDisplacement(v), f) << v;
}

// MPEG-2 codes each component with its own f_code, MPEG-1 the larger one for both components of a
// direction; P pictures keep their backward f_codes.
TEST(FCodes, FromTrackersPerSyntax) {
  struct Case {
    MotionTrackers trackers;
    int32_t type;
    bool mpeg1;
    int32_t expected[2][2];
  } cases[] = {
      {{5, 9, 0, 0}, kPictureP, true, {{2, 2}, {15, 15}}},
      {{5, 9, 0, 0}, kPictureP, false, {{1, 2}, {15, 15}}},
      {{20, 3, 40, 70}, kPictureB, false, {{3, 1}, {4, 5}}},
      {{20, 3, 40, 70}, kPictureB, true, {{3, 3}, {5, 5}}},
      {{0, 0, 0, 0}, kPictureB, true, {{1, 1}, {1, 1}}},
  };
  for (const Case& k : cases) {
    int32_t f_code[2][2] = {{15, 15}, {15, 15}};
    fCodesFromTrackers(k.trackers, k.type, k.mpeg1, f_code);
    for (int s = 0; s < 2; ++s)
      for (int t = 0; t < 2; ++t) EXPECT_EQ(f_code[s][t], k.expected[s][t]) << s << t << " mpeg1 " << k.mpeg1;
  }
}

// ---------------------------------------------------------------- coarse search

// Pictures for the searches against walks round the rings: random samples (kind 0), 4 x 4 cells of
// two values with ragged edges (1, many equal distances) or flat at fill (2).
std::vector<uint8_t> searchPicture(int32_t kind, int32_t width, int32_t lines, uint8_t fill, test::Random& random) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * lines, fill);
  for (int32_t y = 0; y < lines; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t& v = p[static_cast<size_t>(y) * width + x];
      if (kind == 0) v = random.byte();
      if (kind == 1) v = static_cast<uint8_t>(((x / 4 + y / 4 * 3 + random.below(2) * (x % 4 == 0)) % 2) * 8);
    }
  }
  return p;
}

// tryAt(x, y) for the positions of ring k round (x0, y0) in the searches' order.
template <class TryAt>
void goRound(int32_t x0, int32_t y0, int32_t k, TryAt tryAt) {
  for (int32_t i = -k; i <= k; ++i) tryAt(x0 + i, y0 - k);
  for (int32_t i = -k + 1; i <= k; ++i) tryAt(x0 + k, y0 + i);
  for (int32_t i = k - 1; i >= -k; --i) tryAt(x0 + i, y0 + k);
  for (int32_t i = k - 1; i > -k; --i) tryAt(x0 - k, y0 + i);
}

// A reduced reference where the start position is the best match unless a better one is planted
// in ring `improvementRing`: check rings (1, 2, 4, 8) without improvement since the last one stop
// the search once they outnumber the patience.
TEST(CoarseSearch, PatienceCountsCheckRingsWithoutImprovement) {
  struct Case {
    int32_t patience;
    int32_t improvementRing;  // 0: none
    int32_t rings;            // rings searched
    int32_t distance;         // best distance found
  } cases[] = {{1, 0, 2, 160}, {2, 0, 4, 160},  {1, 1, 4, 16}, {2, 1, 8, 16},
               {1, 4, 2, 160}, {2, 4, 14, 16}, {2, 5, 4, 160}};
  const int32_t size = 80, x0 = 36, y0 = 36;
  const dsp::MotionKernels& kernels = dsp::motionKernels(dsp::KernelLevel::Plain);
  std::vector<uint16_t> scratch(motion::coarseSearchScratch(size, size));
  for (const Case& k : cases) {
    // A steep pattern: any misaligned overlap costs far more than the planted distances.
    std::vector<uint8_t> current(static_cast<size_t>(size) * size, 0), reference(current.size(), 0);
    auto plant = [&](std::vector<uint8_t>& p, int32_t x, int32_t y, int32_t offset) {
      for (int32_t j = 0; j < 4; ++j)
        for (int32_t i = 0; i < 4; ++i) p[static_cast<size_t>(y + j) * size + x + i] = 40 + 50 * i + 12 * j + offset;
    };
    plant(current, x0, y0, 0);
    plant(reference, x0, y0, 10);                                        // distance 160 at the start
    if (k.improvementRing > 0) plant(reference, x0 + k.improvementRing, y0, 1);  // distance 16
    const motion::CoarseMatch m =
        motion::coarseSearch(kernels, current.data(), reference.data(), size, size, size, x0, y0, 14, 14, k.patience,
                             scratch.data());
    EXPECT_EQ(m.rings, k.rings) << "patience " << k.patience << " ring " << k.improvementRing;
    EXPECT_EQ(m.distance, k.distance) << "patience " << k.patience << " ring " << k.improvementRing;
  }
}

// The window: up to range to the left and above, range - 2 to the right and below, and the block
// may take the last position inside the reduced picture.
TEST(CoarseSearch, WindowReachesThePictureEdges) {
  struct Case {
    int32_t x0, y0, dx, dy;
    bool found;
  } cases[] = {{36, 36, -14, 0, true}, {36, 36, 0, -14, true}, {36, 36, 12, 12, true}, {36, 36, 13, 0, false},
               {36, 36, -15, 0, false}, {76, 76, -3, 0, true}, {68, 68, 8, 8, true}, {0, 0, 0, 0, true}};
  const int32_t size = 80;
  const dsp::MotionKernels& kernels = dsp::motionKernels(dsp::KernelLevel::Plain);
  std::vector<uint16_t> scratch(motion::coarseSearchScratch(size, size));
  for (const Case& k : cases) {
    std::vector<uint8_t> current(static_cast<size_t>(size) * size, 0), reference(current.size(), 0);
    for (int32_t j = 0; j < 4; ++j) {
      for (int32_t i = 0; i < 4; ++i) {
        current[static_cast<size_t>(k.y0 + j) * size + k.x0 + i] = 200;
        reference[static_cast<size_t>(k.y0 + k.dy + j) * size + k.x0 + k.dx + i] = 201;
      }
    }
    const motion::CoarseMatch m =
        motion::coarseSearch(kernels, current.data(), reference.data(), size, size, size, k.x0, k.y0, 14, 14, 99,
                             scratch.data());
    EXPECT_EQ(m.x == k.x0 + k.dx && m.y == k.y0 + k.dy && m.distance == 16, k.found)
        << k.x0 << "," << k.y0 << " displaced " << k.dx << "," << k.dy;
  }
}

TEST(CoarseSearch, StopsAtADistanceOfZeroAndKeepsTheFirstOfEqualMatches) {
  const int32_t size = 40, x0 = 16, y0 = 16;
  const dsp::MotionKernels& kernels = dsp::motionKernels(dsp::KernelLevel::Plain);
  std::vector<uint16_t> scratch(motion::coarseSearchScratch(size, size));
  std::vector<uint8_t> current(static_cast<size_t>(size) * size, 0), reference(current.size(), 0);
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 4; ++i) current[static_cast<size_t>(y0 + j) * size + x0 + i] = 50;
  // Still picture: distance 0 at the start, one ring searched.
  motion::CoarseMatch m =
      motion::coarseSearch(kernels, current.data(), current.data(), size, size, size, x0, y0, 8, 8, 2, scratch.data());
  EXPECT_EQ(m.distance, 0);
  EXPECT_EQ(m.rings, 1);
  // Two equal matches in ring 2: the one met first going round from the top-left corner wins.
  for (auto [dx, dy] : {std::pair{1, -2}, std::pair{-2, 1}}) {
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 0; i < 4; ++i) reference[static_cast<size_t>(y0 + dy + j) * size + x0 + dx + i] = 48;
  }
  m = motion::coarseSearch(kernels, current.data(), reference.data(), size, size, size, x0, y0, 8, 8, 2,
                           scratch.data());
  EXPECT_EQ(m.x, x0 + 1);
  EXPECT_EQ(m.y, y0 - 2);
}

// Patience 1 exactly when the sum of squared deviations from the integer mean is below the
// threshold: thresholds at and just past the sum, for flat, random and two-valued reduced pictures
// of a pitch wider than their rows.
TEST(CoarseSearch, PatienceComesFromTheDeviationFromTheMean) {
  test::Random random(41);
  const int32_t columns = 45, rows = 18, pitch = 2 * columns;
  for (int32_t kind = 0; kind < 3; ++kind) {
    std::vector<uint8_t> reduced(static_cast<size_t>(pitch) * rows);
    for (uint8_t& v : reduced) v = kind == 0 ? 77 : kind == 1 ? random.byte() : static_cast<uint8_t>(random.below(2) * 255);
    int64_t sum = 0, deviation = 0;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) sum += reduced[static_cast<size_t>(r) * pitch + c];
    const int64_t mean = sum / (columns * rows);
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < columns; ++c) {
        const int64_t d = mean - reduced[static_cast<size_t>(r) * pitch + c];
        deviation += d * d;
      }
    }
    EXPECT_EQ(motion::coarsePatience(reduced.data(), pitch, columns, rows, deviation), 2) << "kind " << kind;
    EXPECT_EQ(motion::coarsePatience(reduced.data(), pitch, columns, rows, deviation + 1), 1) << "kind " << kind;
  }
}

// The coarse search against a walk round the rings one position at a time, with every kernel
// level: reduced pictures of random samples, of 4 x 4 cells of two values (many equal distances)
// and flat ones; a block from another picture or from the searched one (a distance of 0
// somewhere); starts near the edges; ranges of the presets, of small and large efforts and of
// field pictures (half the vertical range); patience 1 and 2.
TEST(CoarseSearch, GoesRoundTheRingsAsAWalkWould) {
  const int32_t width = 48, height = 40;
  test::Random random(31);
  auto picture = [&](int32_t kind) { return searchPicture(kind, width, height, 60, random); };
  const dsp::MotionKernels& plain = dsp::motionKernels(dsp::KernelLevel::Plain);
  const std::vector<dsp::KernelLevel> levels = dsp::supportedKernelLevels(platform::detectCpuFeatures());
  std::vector<uint16_t> scratch(motion::coarseSearchScratch(width, height));
  const std::pair<int32_t, int32_t> ranges[] = {{14, 14}, {10, 10}, {14, 7}, {10, 5}, {2, 2}, {1, 1}, {2, 1}, {20, 20}};
  for (int32_t trial = 0; trial < 400; ++trial) {
    const auto [rangeX, rangeY] = ranges[trial % 8];
    const int32_t patience = 1 + trial / 8 % 2;
    const std::vector<uint8_t> reference = picture(trial / 16 % 3), current = picture(trial / 48 % 3);
    const std::vector<uint8_t>& blockPicture = trial % 5 == 0 ? reference : current;
    const int32_t x0 = 4 * random.below(width / 4), y0 = 4 * random.below(height / 4);
    const uint8_t* block = blockPicture.data() + static_cast<ptrdiff_t>(y0) * width + x0;
    auto distance = [&](int32_t x, int32_t y) {
      uint16_t d = 0;
      plain.sadReducedMap(reference.data() + static_cast<ptrdiff_t>(y) * width + x, block, width, 1, 1, &d);
      return d;
    };
    auto tried = [&](int32_t x, int32_t y) {
      return x >= std::max(0, x0 - rangeX) && x < x0 + rangeX - 1 && x <= width - 4 && y >= std::max(0, y0 - rangeY) &&
             y < y0 + rangeY - 1 && y <= height - 4;
    };
    motion::CoarseMatch expected{x0, y0, distance(x0, y0), 0};
    int32_t checksWithoutImprovement = 0;
    for (int32_t k = 1; k <= std::max(rangeX, rangeY); ++k) {
      bool improved = false;
      auto tryAt = [&](int32_t x, int32_t y) {
        if (!tried(x, y) || distance(x, y) >= expected.distance) return;
        expected = {x, y, distance(x, y), 0};
        improved = true;
      };
      goRound(x0, y0, k, tryAt);
      expected.rings = k;
      if (expected.distance == 0) break;
      if (improved) checksWithoutImprovement = 0;
      if ((k == 1 || k == 2 || k == 4 || k == 8) && !improved && ++checksWithoutImprovement > patience) break;
    }
    for (const dsp::KernelLevel level : levels) {
      const motion::CoarseMatch m = motion::coarseSearch(dsp::motionKernels(level), blockPicture.data(), reference.data(),
                                                         width, width, height, x0, y0, rangeX, rangeY, patience,
                                                         scratch.data());
      ASSERT_TRUE(m.x == expected.x && m.y == expected.y && m.distance == expected.distance &&
                  m.rings == expected.rings)
          << "trial " << trial << " level " << dsp::kernelLevelName(level) << ": " << m.x << "," << m.y << " d "
          << m.distance << " rings " << m.rings << " instead of " << expected.x << "," << expected.y << " d "
          << expected.distance << " rings " << expected.rings;
    }
  }
}

// ---------------------------------------------------------------- fine search

// The whole-sample search against a walk round the rings one position at a time, with every kernel
// level: pictures of random samples, of 4 x 4 cells of two values (many equal distances) and flat
// ones, a block from another picture or from the searched one (a distance of 0 somewhere), windows
// cut by the picture's edges or narrower than the rings.
TEST(WholeSampleSearch, FindsTheFirstLeastDistanceGoingRoundTheRings) {
  const int32_t width = 64, lines = 48;
  test::Random random(23);
  auto picture = [&](int32_t kind) { return searchPicture(kind, width, lines, 10, random); };
  const dsp::MotionKernels& plain = dsp::motionKernels(dsp::KernelLevel::Plain);
  const std::vector<dsp::KernelLevel> levels = dsp::supportedKernelLevels(platform::detectCpuFeatures());
  std::vector<uint16_t> scratch(motion::fullSearchScratch(6));
  for (int32_t trial = 0; trial < 300; ++trial) {
    const int32_t h = trial % 2 ? 8 : 16, kind = trial / 2 % 3;
    const std::vector<uint8_t> source = picture(kind), other = picture(trial / 6 % 3);
    const int32_t pitch = trial % 4 < 2 ? width : 2 * width;  // a field: every other line
    const motion::SearchPlane plane{source.data(), source.data(), pitch, width - 16, lines * width / pitch - h};
    const uint8_t* block = (trial % 5 == 0 ? source : other).data() +
                           static_cast<ptrdiff_t>(random.below(plane.ymax + 1)) * pitch + random.below(plane.xmax + 1);
    const int32_t rings = random.below(7);
    const int32_t x0 = random.below(plane.xmax + 1), y0 = random.below(plane.ymax + 1);
    const motion::Window window{std::max(0, x0 - random.below(8)), std::min(plane.xmax, x0 + random.below(8)),
                                std::max(0, y0 - random.below(8)), std::min(plane.ymax, y0 + random.below(8))};
    auto distance = [&](int32_t x, int32_t y) {
      return plain.sadBlock(source.data() + static_cast<ptrdiff_t>(y) * pitch + x, block, pitch, 0, 0, h, 65536);
    };
    motion::WholeSample expected{x0, y0};
    int32_t least = distance(x0, y0);
    auto tryAt = [&](int32_t x, int32_t y) {
      if (!window.contains(x, y)) return;
      const int32_t d = distance(x, y);
      if (d < least) {
        least = d;
        expected = {x, y};
      }
    };
    for (int32_t k = 1; k <= rings && least > 0; ++k) goRound(x0, y0, k, tryAt);
    for (const dsp::KernelLevel level : levels) {
      const motion::WholeSample found = motion::wholeSampleSearch(dsp::motionKernels(level), plane, block, h, x0, y0,
                                                                  window, rings, scratch.data());
      ASSERT_TRUE(found.x == expected.x && found.y == expected.y)
          << "trial " << trial << " level " << dsp::kernelLevelName(level) << ": " << found.x << "," << found.y
          << " instead of " << expected.x << "," << expected.y;
    }
  }
}

TEST_F(MotionTest, FlatPicturesGetPatienceOneDetailedOnesTwo) {
  const FrameGeometry g = test::makeGeometry(128, 96);
  OwnedPicture flat(g, 90), detailed(g);
  test::Random random(5);
  for (uint8_t& v : detailed.y) v = random.byte();
  start(g, {58, 3, 2});
  PictureCoding p = codingOf(kPictureP);
  estimate(g, p, flat, flat, flat);
  EXPECT_EQ(estimator.patience(0), 1);
  estimate(g, p, flat, detailed, detailed);
  EXPECT_EQ(estimator.patience(0), 2);
}

// ---------------------------------------------------------------- vector conventions

// Prediction of one 16-wide block of h lines at a half-sample position, as a decoder forms it.
std::vector<int32_t> predictBlock(const uint8_t* plane, int32_t pitch, int32_t hx, int32_t hy, int32_t h) {
  std::vector<int32_t> out(static_cast<size_t>(16) * h);
  const uint8_t* p = plane + static_cast<ptrdiff_t>(hy >> 1) * pitch + (hx >> 1);
  const int32_t fx = hx & 1, fy = hy & 1;
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < 16; ++i) {
      const uint8_t* s = p + static_cast<ptrdiff_t>(j) * pitch + i;
      out[static_cast<size_t>(j) * 16 + i] =
          (s[0] + s[fx] + s[fy * pitch] + s[fy * pitch + fx] + 2) >> 2;  // exact for every flag pair
    }
  }
  return out;
}

std::vector<int32_t> average(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  std::vector<int32_t> out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = (a[i] + b[i] + 1) >> 1;
  return out;
}

// (v * m) / 2 rounded to the nearest integer, halves away from zero.
int32_t halfAway(int32_t v, int32_t m) {
  const int32_t p = v * m;
  return p >= 0 ? (p + 1) / 2 : -((-p + 1) / 2);
}

struct PredictionInputs {
  const FrameGeometry* g;
  const PictureCoding* picture;
  const uint8_t* past;    // reference luminance, forward
  const uint8_t* future;  // backward, and the frame being coded for a second P field
  const uint8_t* current;
};

// The luminance prediction of a macroblock from its record, per ISO/IEC 13818-2 7.6, and its sum
// of squared errors against the source.
int64_t predictionError(const PredictionInputs& in, const MacroblockInfo& mb, int32_t col, int32_t row) {
  const int32_t w = in.g->width;
  const PictureCoding& pic = *in.picture;
  const bool fieldPicture = pic.pict_struct != kFramePicture;
  const int32_t parity = pic.pict_struct == kBottomField ? 1 : 0;
  const int32_t x = 16 * col, y = 16 * row;
  std::vector<int32_t> pred[2];
  for (int32_t s = 0; s < 2; ++s) {
    const bool used = mb.mb_type == 0 ? s == 0 : (mb.mb_type & (s == 0 ? kMbForward : kMbBackward)) != 0;
    if (!used) continue;
    const uint8_t* anchor = s == 0 ? in.past : in.future;
    auto fieldOf = [&](int32_t sel) {
      const bool thisFrame = pic.pict_type == kPictureP && pic.secondField && sel != parity;
      return (thisFrame ? in.future : anchor) + static_cast<ptrdiff_t>(sel) * w;
    };
    std::vector<int32_t> p(256);
    if (!fieldPicture && mb.motion_type == kMotionFrame) {
      p = predictBlock(anchor, w, 2 * x + mb.MV[0][s][0], 2 * y + mb.MV[0][s][1], 16);
    } else if (!fieldPicture) {  // field or dual-prime motion in a frame picture: lines alternate
      for (int32_t r = 0; r < 2; ++r) {
        std::vector<int32_t> half;
        const int32_t hx = 2 * x + mb.MV[r][s][0], hy = y + mb.MV[r][s][1];
        if (mb.motion_type == kMotionField) {
          half = predictBlock(anchor + static_cast<ptrdiff_t>(mb.mv_field_sel[r][s]) * w, 2 * w, hx, hy, 8);
        } else {
          const int32_t m = pic.top_field_first ? (r == 0 ? 1 : 3) : (r == 0 ? 3 : 1);
          const int32_t e = r == 0 ? -1 : 1;
          const int32_t ox = 2 * x + halfAway(mb.MV[0][0][0], m) + mb.dmvector[0];
          const int32_t oy = y + halfAway(mb.MV[0][0][1], m) + e + mb.dmvector[1];
          half = average(predictBlock(anchor + static_cast<ptrdiff_t>(r) * w, 2 * w, 2 * x + mb.MV[0][0][0],
                                      y + mb.MV[0][0][1], 8),
                         predictBlock(anchor + static_cast<ptrdiff_t>(1 - r) * w, 2 * w, ox, oy, 8));
        }
        for (int32_t j = 0; j < 8; ++j)
          for (int32_t i = 0; i < 16; ++i) p[static_cast<size_t>(2 * j + r) * 16 + i] = half[j * 16 + i];
      }
    } else if (mb.mb_type == 0) {
      p = predictBlock(anchor + static_cast<ptrdiff_t>(parity) * w, 2 * w, 2 * x, 2 * y, 16);
    } else if (mb.motion_type == kMotionField) {
      p = predictBlock(fieldOf(mb.mv_field_sel[0][s]), 2 * w, 2 * x + mb.MV[0][s][0], 2 * y + mb.MV[0][s][1], 16);
    } else if (mb.motion_type == kMotion16x8) {
      for (int32_t u = 0; u < 2; ++u) {
        const std::vector<int32_t> half = predictBlock(fieldOf(mb.mv_field_sel[u][s]), 2 * w,
                                                       2 * x + mb.MV[u][s][0], 2 * (y + 8 * u) + mb.MV[u][s][1], 8);
        std::copy(half.begin(), half.end(), p.begin() + 128 * u);
      }
    } else {  // dual prime in a field picture
      const int32_t ox = 2 * x + halfAway(mb.MV[0][0][0], 1) + mb.dmvector[0];
      const int32_t oy = 2 * y + halfAway(mb.MV[0][0][1], 1) + (parity == 0 ? -1 : 1) + mb.dmvector[1];
      p = average(predictBlock(fieldOf(parity), 2 * w, 2 * x + mb.MV[0][0][0], 2 * y + mb.MV[0][0][1], 16),
                  predictBlock(fieldOf(1 - parity), 2 * w, ox, oy, 16));
    }
    pred[s] = p;
  }
  const std::vector<int32_t> prediction = pred[0].empty() ? pred[1] : (pred[1].empty() ? pred[0] : average(pred[0], pred[1]));
  const int32_t pitch = fieldPicture ? 2 * w : w;
  const uint8_t* cur = in.current + (fieldPicture ? parity * w : 0) + static_cast<ptrdiff_t>(y) * pitch + x;
  int64_t sse = 0;
  for (int32_t j = 0; j < 16; ++j) {
    for (int32_t i = 0; i < 16; ++i) {
      const int64_t d = prediction[static_cast<size_t>(j) * 16 + i] - cur[static_cast<ptrdiff_t>(j) * pitch + i];
      sse += d * d;
    }
  }
  return sse;
}

// Interlaced sequences with motion between the fields, through every kind of picture: each
// macroblock's recorded distance (var) is the squared error of the prediction its vectors
// describe, so prediction reproduces what motion estimation measured.
TEST_F(MotionTest, RecordedVectorsReproduceTheMeasuredDistance) {
  struct Case {
    const char* name;
    int32_t structure;
    int32_t type;
    int32_t anchorDistance;
    int32_t effort;
    int32_t secondField;
    bool followsIntraField;
  } cases[] = {
      {"frame P, M = 1", kFramePicture, kPictureP, 1, 58, 0, false},
      {"frame P, M = 1, fixed", kFramePicture, kPictureP, 1, 7, 0, false},
      {"frame B", kFramePicture, kPictureB, 3, 58, 0, false},
      {"top field P, M = 1", kTopField, kPictureP, 1, 58, 0, false},
      {"bottom second field P, M = 1", kBottomField, kPictureP, 1, 58, 1, false},
      {"bottom field P after I", kBottomField, kPictureP, 3, 58, 1, true},
      {"top field B", kTopField, kPictureB, 3, 58, 0, false},
      {"bottom field B, fixed", kBottomField, kPictureB, 3, 7, 1, false},
  };
  std::map<std::string, int32_t> motionTypes;
  for (const Case& k : cases) {
    const bool field = k.structure != kFramePicture;
    const FrameGeometry g = test::makeGeometry(160, 128, false, field);
    Sequence seq(g, 3, pan(2.5, 1.5), true, 6);
    start(g, {k.effort, k.anchorDistance, 2});
    PictureCoding p = codingOf(k.type, k.structure, 0);
    p.secondField = k.secondField;
    // P: the past anchor is frame 0 and the frame being coded frame 1; B: anchors 0 and 2.
    OwnedPicture& future = k.type == kPictureB ? seq.frames[2] : seq.frames[1];
    const std::vector<MacroblockInfo> info =
        estimate(g, p, seq.frames[0], future, seq.frames[1], {8, 8, 8, 8}, k.followsIntraField);
    const PredictionInputs in{&g, &p, seq.frames[0].y.data(), future.y.data(), seq.frames[1].y.data()};
    int32_t predicted = 0;
    for (size_t i = 0; i < info.size(); ++i) {
      const MacroblockInfo& mb = info[i];
      if (mb.mb_type & kMbIntra) continue;
      ++predicted;
      const int32_t col = static_cast<int32_t>(i) % g.mb_width, row = static_cast<int32_t>(i) / g.mb_width;
      ASSERT_EQ(predictionError(in, mb, col, row), mb.var)
          << k.name << ", macroblock " << col << "," << row << ", type " << mb.mb_type << ", motion "
          << mb.motion_type;
      if (k.followsIntraField) {
        EXPECT_EQ(mb.mb_type, kMbForward);
        EXPECT_EQ(mb.mv_field_sel[0][0], 0);  // the first (top) field of the same frame
      }
      if (mb.mb_type & (kMbForward | kMbBackward)) {
        ++motionTypes[std::string(field ? "field " : "frame ") + std::to_string(mb.motion_type)];
      }
    }
    EXPECT_GT(predicted, 0) << k.name;
  }
  // Every kind of motion took part.
  for (const char* kind : {"frame 1", "frame 2", "frame 3", "field 1", "field 2", "field 3"}) {
    EXPECT_GT(motionTypes[kind], 0) << kind;
  }
}

// Everything motion estimation writes into a macroblock record.
std::vector<int32_t> decisionOf(const MacroblockInfo& mb) {
  std::vector<int32_t> d = {mb.mb_type, mb.motion_type, mb.var, mb.dmvector[0], mb.dmvector[1]};
  for (int r = 0; r < 2; ++r) {
    for (int s = 0; s < 2; ++s) {
      d.insert(d.end(), {mb.MV[r][s][0], mb.MV[r][s][1], mb.mv_field_sel[r][s]});
    }
  }
  return d;
}

// The kernels' early exits differ between variants, but never a decision: every level of kernels
// fills the same records.
TEST_F(MotionTest, EveryKernelLevelMakesTheSameDecisions) {
  struct Case {
    int32_t structure, type, anchorDistance, effort, framePredFrameDct;
  } cases[] = {{kFramePicture, kPictureP, 1, 58, 0}, {kFramePicture, kPictureB, 3, 58, 1},
               {kTopField, kPictureP, 1, 58, 0},     {kBottomField, kPictureB, 3, 7, 0}};
  for (const Case& k : cases) {
    const bool field = k.structure != kFramePicture;
    const FrameGeometry g = test::makeGeometry(160, 128, false, field);
    Sequence seq(g, 3, pan(-3.5, 2.5), true, 6);
    std::vector<MacroblockInfo> reference;
    for (dsp::KernelLevel level : dsp::supportedKernelLevels(platform::detectCpuFeatures())) {
      job.params.video.motionSearchEffort = k.effort;
      job.params.video.anchorDistance = k.anchorDistance;
      job.params.video.target = 2;
      ASSERT_TRUE(estimator.setup(job, g, level, pool));
      PictureCoding p = codingOf(k.type, k.structure, k.framePredFrameDct);
      const std::vector<MacroblockInfo> info = estimate(g, p, seq.frames[0], seq.frames[2], seq.frames[1]);
      if (reference.empty()) {
        reference = info;
        continue;
      }
      for (size_t i = 0; i < info.size(); ++i) {
        ASSERT_EQ(decisionOf(info[i]), decisionOf(reference[i]))
            << dsp::kernelLevelName(level) << " macroblock " << i << " of case " << k.structure << "/" << k.type;
      }
    }
  }
}

TEST(DualPrime, DerivedVectors) {
  struct Case {
    int32_t mv[2], dmv[2];
    bool topFieldFirst;
    HalfSampleVector topFromBottom, bottomFromTop;  // frame pictures
    HalfSampleVector topField, bottomField;         // field pictures: the opposite-parity vector
  } cases[] = {
      {{3, -3}, {1, -1}, true, {3, -4}, {6, -5}, {3, -4}, {3, -2}},
      {{3, -3}, {1, -1}, false, {6, -7}, {3, -2}, {3, -4}, {3, -2}},
      {{0, 0}, {0, 0}, true, {0, -1}, {0, 1}, {0, -1}, {0, 1}},
      {{-1, 1}, {-1, 1}, true, {-2, 1}, {-3, 4}, {-2, 1}, {-2, 3}},
      {{4, 6}, {0, 0}, true, {2, 2}, {6, 10}, {2, 2}, {2, 4}},
  };
  for (const Case& k : cases) {
    const DualPrimeFrameVectors v = dualPrimeFrameVectors(k.mv, k.dmv, k.topFieldFirst);
    EXPECT_EQ(v.topFromBottom, k.topFromBottom) << k.mv[0] << "," << k.mv[1];
    EXPECT_EQ(v.bottomFromTop, k.bottomFromTop) << k.mv[0] << "," << k.mv[1];
    EXPECT_EQ(dualPrimeFieldVector(k.mv, k.dmv, false), k.topField);
    EXPECT_EQ(dualPrimeFieldVector(k.mv, k.dmv, true), k.bottomField);
  }
}

// With one thread or several, every row stops at its next macroblock.
TEST_F(MotionTest, StopFlagEndsThePicture) {
  const FrameGeometry g = test::makeGeometry(64, 64);
  Sequence seq(g, 2, pan(3, 0), false);
  for (int32_t threads : {1, 3}) {
    WorkerPool threadPool(threads);
    job.params.video.motionSearchEffort = 58;
    job.params.video.anchorDistance = 3;
    job.params.video.target = 2;
    ASSERT_TRUE(estimator.setup(job, g, dsp::KernelLevel::Plain, threadPool));
    job.jobRunning = 1;
    job.requestAbort();
    PictureCoding p = codingOf(kPictureP);
    std::vector<MacroblockInfo> info(static_cast<size_t>(g.mb_width) * g.mb_height);
    const MotionPictures pictures{seq.frames[0].planes(), seq.frames[1].planes(), seq.frames[0].planes(),
                                  seq.frames[1].planes(), seq.frames[1].planes()};
    EXPECT_FALSE(estimator.estimateMotion(pictures, p, {8, 8, 8, 8}, false, info.data())) << threads << " threads";
    job.abortRequested = 0;
  }
}


}  // namespace
}  // namespace quorlane
