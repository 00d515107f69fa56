// Placeholder until the video encoder lands; removed with it.
#include "engine/video/video_stage.h"

namespace quorlane {
bool encodeVideoStream(JobContext& job) {
  job.diagnostics().post("The video encoder is not part of this build.");
  return false;
}
}  // namespace quorlane
