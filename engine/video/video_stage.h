#pragma once
#include "engine/job/job_context.h"

namespace quorlane {

// The video stage: encodes the job's frames into the video elementary stream.
bool encodeVideoStream(JobContext& job);

}  // namespace quorlane
