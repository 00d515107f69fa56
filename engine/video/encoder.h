#pragma once
// The video encoder of one job: set-up, the frame loop (groups, coding order, frame and field
// pictures, pulldown), group redo against the bit-rate bounds, progress, the end statistics and
// the peak-bit-rate pass. All state lives in this object; nothing is allocated per picture.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/job/bit_writer.h"
#include "engine/job/job_context.h"
#include "engine/video/dsp/kernel_level.h"
#include "engine/video/dsp/transform_kernels.h"
#include "engine/video/encoder_options.h"
#include "engine/video/encoder_state.h"
#include "engine/video/frame_cache.h"
#include "engine/video/headers.h"
#include "engine/video/mbcoding.h"
#include "engine/video/motion_estimation.h"
#include "engine/video/picture_encoder.h"
#include "engine/video/picture_order.h"
#include "engine/video/quantise.h"
#include "engine/video/ratecontrol.h"
#include "engine/video/statistics.h"
#include "engine/video/worker_pool.h"
#include "platform/files.h"

namespace quorlane {

class VideoEncoder {
 public:
  VideoEncoder(JobContext& job, const VideoEncoderOptions& options);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // The whole stage: true when the stream was written completely.
  bool encode();

 private:
  // What a group redo needs to encode the current group again.
  struct GroupSnapshot {
    std::unique_ptr<PictureBuffers> buffers;
    std::unique_ptr<SaveArea> saveArea;
    BitWriterState writer;
    FrameStatistics statistics;
    int32_t startIndex = 0;
    double startBits = 0;
  };
  enum class GroupVerdict { Accept, Redo };
  enum class LoopEnd { Completed, SourceEnded, Failed };

  bool setUp();
  bool openOffsetsFile();
  bool appendSequenceHeaderOffset();
  bool allocateRedoState();

  LoopEnd frameLoop();
  void reportProgress(int32_t i);
  GroupVerdict evaluateGroup(int32_t i);
  // Rate targeting: the bits the coming group of `pictures` pictures should take.
  double groupGoal(int32_t pictures, int32_t framesLeft) const;
  // Rate targeting: the group's quantiser value for `goal` bits after `used` under the current one.
  double rateTargetScale(double used, double goal) const;
  void takeGroupSnapshot(int32_t i);
  // Group and sequence headers of a group's first picture; false when the offsets file fails.
  bool startGroup(const CodingOrderEntry& entry, int32_t i);
  // Swaps the reference pairs for an anchor and sets the picture's coding parameters.
  void preparePicture(const CodingOrderEntry& entry);
  // One frame, at coding-order index i: a frame picture or two field pictures.
  bool codeFrame(const CodingOrderEntry& entry, int32_t i);
  // The quantiser value a picture will be coded with about (code: the group's, for variable rates).
  int32_t expectedQuantiser(const PictureCoding& picture, int32_t code) const;
  // Motion estimation, then coding and reconstruction of one picture. keptPicture: its place
  // among the search results kept for a group redo (-1: none).
  // i: the frame's coding-order index.
  bool codeOnePicture(PictureCoding picture, int32_t motionRow, bool followsIntraField, int32_t keptPicture,
                      int32_t i);
  // Beside the coding of a B frame picture at index i, with threads to spare: the next picture
  // (not an I picture) is prepared and fetched, and its motion estimation runs as side work, its
  // inputs being final. Nothing when the next picture does not qualify or its frame did not come.
  SideWork lookAhead(int32_t i);
  // The slot among the kept search results of the picture (field 0 or 1) of the frame at coding
  // index i in the group starting at groupStart; -1 when nothing is kept.
  int32_t keptSlot(int32_t i, int32_t groupStart, int32_t field) const;
  // The frames motion estimation reads for a picture whose source is given.
  MotionPictures motionPictures(const PicturePlanes& source) const;
  SearchRanges searchRanges(int32_t motionRow) const;

  void finishStream();
  void reportStatistics();
  void closeOffsetsFile();

  JobContext& job_;
  const VideoEncoderOptions options_;
  WorkerPool pool_;
  const EncodeSettings& settings_;
  VideoSettings video_;  // the job's settings with the picture-level fix-ups applied
  const DiagnosticSink& sink_;
  FrameGeometry geometry_;
  int32_t first_ = 0;
  int32_t frames_ = 0;
  int32_t codingEnd_ = 0;  // the coding-order index the frame loop stops at: frames_, or where the source ended

  BitWriter writer_;
  QuantMatrices matrices_;
  EncodeStatistics statistics_;
  PictureBuffers buffers_;
  dsp::TransformKernels kernels_{};
  HeaderWriter headers_;
  RateControl rateControl_;
  std::optional<RunLevelCosts> rdCosts_;  // the high-quality mode's
  CodingContext context_;
  PictureEncoder pictureEncoder_;
  FrameCache frameCache_;
  MotionEstimator motion_;

  std::optional<platform::TemporaryFile> offsetsFile_;
  int offsetsFd_ = -1;
  bool writingOffsets_ = false;

  // Group redo.
  bool groupRedo_ = false;
  bool keepSearchResults_ = false;  // for the pictures of a group encoded again
  GroupSnapshot snapshot_;
  double maxGroupBits_ = 0;  // 0: no limit
  double minGroupBits_ = 0;
  double avgGroupBits_ = 0;  // 0: no average limit
  double bitBank_ = 0;
  bool quantiserRaised_ = false;
  int32_t groupsAccepted_ = 0;
  bool groupEvaluatedBefore_ = false;
  int32_t groupQuantiser_ = 1;
  // High-quality mode, variable rate: each group's quantiser aims the average rate at bitRate.
  bool rateTargeting_ = false;
  double rateBank_ = 0;  // bits the accepted groups left unused (negative: overspent)
  // The bits a frame may take: the preset's rate and a share of the buffer's start-up fill.
  double rateFrameBits_ = 0;
  double rateExponent_ = 1.0;  // bits ~ quantiser value ^ -exponent, learnt from groups coded twice
  // The group's quantiser value, between legal ones too: I and P pictures code with it, B pictures
  // with a larger one, each as rows of the two legal codes around it.
  double targetScale_ = 1.0;
  int32_t recalibrations_ = 0;  // of the first group
  double lastTryBits_ = 0;  // the group's bits under its last quantiser, before a redo
  double lastTryScale_ = 0;

  PictureCoding picture_;
  int32_t displayNumber_ = 0;
  // The picture looked ahead to.
  struct Lookahead {
    int32_t index = -1;  // its coding-order index; -1: none
    FrameRequest fetched = FrameRequest::Ok;
    bool estimated = false;              // its motion estimation ran to the end
    std::vector<MacroblockInfo> mbInfo;  // its motion decisions
  };
  Lookahead ahead_;
  bool sourceFailed_ = false;  // the source reported an error after the first frame
  std::chrono::steady_clock::time_point start_;
  double rate_ = 0;
  int32_t hoursLeft_ = 0;
  int32_t minutesLeft_ = 0;
};

}  // namespace quorlane
