#pragma once
#include "engine/job/job_context.h"

namespace quorlane {

// The multiplexer stage: scans the elementary streams and writes the program stream.
bool multiplexStreams(JobContext& job, bool takeVideo, bool takeAudio);

}  // namespace quorlane
