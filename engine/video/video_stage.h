#pragma once
#include "engine/job/job_context.h"
#include "engine/video/encoder_options.h"

namespace quorlane {

// The video stage: encodes the job's frames into the video elementary stream.
bool encodeVideoStream(JobContext& job, const VideoEncoderOptions& options = {});

}  // namespace quorlane
