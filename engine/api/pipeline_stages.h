#pragma once
#include "engine/job/job_driver.h"

namespace quorlane {

// The engine's real stages: the video encoder, the audio encoder and the multiplexer.
class PipelineStages final : public EncodeStages {
 public:
  bool encodeVideo(JobContext& job) override;
  bool encodeAudio(JobContext& job) override;
  bool multiplex(JobContext& job, bool takeVideo, bool takeAudio) override;
  // With a core to spare.
  bool audioBesideVideo() const override;
};

}  // namespace quorlane
