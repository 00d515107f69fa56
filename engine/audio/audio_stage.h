#pragma once
#include "engine/job/job_context.h"

namespace quorlane {

// The audio stage: encodes the job's samples into the MPEG audio elementary stream.
bool encodeAudioStream(JobContext& job);

}  // namespace quorlane
