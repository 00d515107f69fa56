#pragma once
// Motion estimation: chooses for every macroblock intra coding or a prediction and its vectors.
//
// Interface notes (for the frame loop and prediction):
//  - setup() once per job (after the geometry is known); it allocates the state of the adaptive
//    search when motionSearchEffort > 7 and posts the allocation messages itself. The macroblock
//    rows of a picture are shared among the threads of the pool given there; the records are the
//    same whatever the number of threads.
//  - clearTrackers() at the start of every picture when adaptive(); estimateMotion(); then, when
//    adaptive(), adaptFCodes(picture) sets the picture's f_codes from the largest vectors found.
//  - MotionPictures: pastSource/pastReference = oldOrgFrame/oldRefFrame, futureSource/
//    futureReference = newOrgFrame/newRefFrame, current = the source of the picture being coded.
//    For a P field picture that is the second field of its frame, the opposite-parity field is
//    taken from futureSource/futureReference (the frame being coded), the same-parity field from
//    the past ones; a P frame or first field reads only the past ones.
//  - Written per macroblock: mb_type (kMbIntra, kMbForward, kMbBackward, their sum, or 0 = no
//    motion compensation in P pictures), motion_type, MV, mv_field_sel, dmvector, var.
//    MV[r][s][t] is in half samples relative to the block's own position (the lower half of a
//    16x8 pair relative to the lower half). Field vectors, in frame and field pictures alike, have
//    their vertical component in half field lines (the standard's vector'), so the frame-picture
//    syntax codes MV[r][s][1] - (PMV[r][s][1] >> 1) and keeps PMV[r][s][1] = MV[r][s][1] * 2.
//    Frame pictures: field motion uses r = 0 for the top and r = 1 for the bottom field of the
//    macroblock, mv_field_sel[r][s] naming the reference field (0 top, 1 bottom); dual prime puts
//    the same-parity vector in MV[0][0] (and MV[1][0]) and dmvector; derive the other vectors with
//    dual_prime.h. A P macroblock without motion compensation has mb_type 0, frame motion in frame
//    pictures or field motion from the same-parity field in field pictures, and a zero vector.
//  - Field pictures are always searched with the field-picture candidates (field, 16x8, dual
//    prime), whatever frame_pred_frame_dct says.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/job/job_context.h"
#include "engine/video/dsp/kernel_level.h"
#include "engine/video/dsp/motion_kernels.h"
#include "engine/video/picture.h"
#include "engine/video/zeroed_vector.h"
#include "engine/video/worker_pool.h"

namespace quorlane {

struct MotionPictures {
  PicturePlanes pastSource;       // oldOrgFrame
  PicturePlanes futureSource;     // newOrgFrame
  PicturePlanes pastReference;    // oldRefFrame
  PicturePlanes futureReference;  // newRefFrame
  PicturePlanes current;          // source of the picture being coded
};

// Search ranges of the fixed mode in whole samples (frame lines): motionRows row of the picture.
struct SearchRanges {
  int32_t forwardX = 0;
  int32_t forwardY = 0;
  int32_t backwardX = 0;
  int32_t backwardY = 0;
};

// Largest |horizontal| and |vertical| displacement found, in whole samples (field lines for field
// vectors).
struct MotionTrackers {
  int32_t forwardX = 0;
  int32_t forwardY = 0;
  int32_t backwardX = 0;
  int32_t backwardY = 0;
  void merge(const MotionTrackers& other);
};

// Copies the fields motion estimation writes (mb_type, motion_type, MV, mv_field_sel, dmvector,
// var) of count records, leaving the others alone.
void copyMotionDecisions(const MacroblockInfo* from, MacroblockInfo* to, size_t count);

// Smallest f_code whose range holds a displacement of v whole samples: v < 2^(f + 2).
int32_t fCodeForDisplacement(int32_t v);

// The f_codes of a P (forward) or B (both directions) picture from its trackers; with MPEG-1 syntax
// each direction takes the larger of its two f_codes for both.
void fCodesFromTrackers(const MotionTrackers& trackers, int32_t pictureType, bool mpeg1, int32_t f_code[2][2]);

class MotionEstimator {
 public:
  MotionEstimator();
  ~MotionEstimator();
  MotionEstimator(const MotionEstimator&) = delete;
  MotionEstimator& operator=(const MotionEstimator&) = delete;

  bool setup(JobContext& job, const FrameGeometry& geometry, dsp::KernelLevel level, WorkerPool& pool);
  void release();

  // For group redo: what reads source pictures only (the coarse positions of the adaptive mode, the
  // whole-sample positions of every fine search, the macroblocks' variances) is kept for up to
  // `pictures` coded pictures, so that a group of pictures encoded again refines the positions on
  // its new references without searching or measuring anew. False when memory is short (the message
  // posted).
  bool keepSearchResults(int32_t pictures);
  // The kept results belong to a group that is not encoded again.
  void forgetSearchResults();

  bool adaptive() const { return effort_ > 7; }
  // High-quality mode: a frame vector costs lambda per bit against its sum of absolute differences
  // (0: the smallest sum wins), for the coming pictures.
  void setMotionLambda(double lambda) { motionLambda_ = lambda; }
  void clearTrackers() { trackers_ = {}; }
  const MotionTrackers& trackers() const { return trackers_; }

  // Fills mbInfo (mb_width x mb_height2 records) for the picture. followsIntraField: the picture is
  // the P field coded after an I field of the same frame. keptPicture: the picture's place among the
  // kept search results (-1: none). Returns false when the job's stop flag is set (checked after
  // every macroblock; the rows not yet begun are then left alone).
  bool estimateMotion(const MotionPictures& pictures, const PictureCoding& picture, const SearchRanges& ranges,
                      bool followsIntraField, MacroblockInfo* mbInfo, int32_t keptPicture = -1);

  // The same in parts, for a caller that shares the rows' pool step with other work: beginPicture
  // (which uses the pool itself), estimatePictureRow for every row below pictureRows(), each once,
  // on the pool's participants, then endPicture (false when stopped). The picture, pictures and
  // records stay in place until endPicture.
  void beginPicture(const MotionPictures& pictures, const PictureCoding& picture, const SearchRanges& ranges,
                    bool followsIntraField, MacroblockInfo* mbInfo, int32_t keptPicture);
  int32_t pictureRows() const;
  void estimatePictureRow(int32_t row, int32_t participant);
  bool endPicture();

  // Adaptive mode: the picture's f_codes from the trackers (with the warnings for vectors beyond
  // the search limit); MPEG-1 syntax gets equal horizontal and vertical f_codes per direction.
  void adaptFCodes(PictureCoding& picture) const;

  // Patience of the coarse search for the last picture (frame) or field parity (0 top, 1 bottom).
  int32_t patience(int32_t parity) const { return patience_[parity]; }

 private:
  struct PictureContext;
  class Search;
  // Whole-sample positions of a macroblock's coarse matches.
  struct CoarsePositions {
    int32_t forwardX = 0, forwardY = 0, backwardX = 0, backwardY = 0;
  };
  // The whole-sample result of one fine search.
  struct SearchPosition {
    int16_t x, y;
  };
  // Fine searches of a macroblock: a B field picture runs 2 directions x (2 reference fields +
  // 2 halves x 2 reference fields); the high-quality mode searches each window twice.
  static constexpr size_t kSearchesPerMacroblock = 24;

  // The macroblocks of one row, with the trackers and the search scratch of the thread.
  bool estimateRow(const PictureContext& context, int32_t row, MotionTrackers& trackers, uint16_t* scratch,
                   MacroblockInfo* mbInfo);
  void prepareCoarseSearch(PictureContext& context, const MotionPictures& pictures);
  size_t macroblockCount() const;

  JobContext* job_ = nullptr;
  WorkerPool* pool_ = nullptr;
  std::unique_ptr<PictureContext> context_;  // the picture between beginPicture and endPicture
  std::atomic<bool> stopped_{false};         // its rows saw the stop flag
  FrameGeometry geometry_;
  dsp::MotionKernels kernels_{};
  int32_t effort_ = 0;
  // High-quality mode: the adaptive search also searches the settings' window around the
  // macroblock, and intra coding needs a variance below half the prediction error (not below
  // twice it).
  bool highQuality_ = false;
  double motionLambda_ = 0;
  int32_t anchorDistance_ = 1;
  bool mpeg1_ = false;
  MotionTrackers trackers_;
  std::vector<MotionTrackers> threadTrackers_;  // one per thread of the pool
  std::vector<uint16_t> searchScratch_;         // the searches' distances, scratchPerThread_ per thread
  size_t scratchPerThread_ = 0;

  // Adaptive-mode state.
  int32_t reducedWidth_ = 0;
  int32_t reducedHeight_ = 0;
  std::vector<uint8_t> reducedCurrent_, reducedPast_, reducedFuture_;
  std::vector<CoarsePositions> coarse_;  // per macroblock, of each kept picture and of one more
  // Kept results (group redo, both modes).
  // Per macroblock of each kept picture, in fresh pages touched only where results are kept (frame
  // pictures leave every second picture's share untouched): kSearchesPerMacroblock positions, and
  // the variance.
  ZeroedVector<SearchPosition> keptSearches_;
  ZeroedVector<int32_t> keptVariances_;
  std::vector<uint8_t> kept_;                 // per kept picture: its results are there
  int32_t coarseForwardRange_ = 0;   // L_f = E / 4
  int32_t coarseBackwardRange_ = 0;  // L_b = (E / 4) * 3 / 4
  int64_t flatnessThreshold_ = 0;
  int32_t patience_[2] = {2, 2};
};

}  // namespace quorlane
