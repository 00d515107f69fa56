// Placeholder until the audio encoder lands; removed with it.
#include "engine/audio/audio_stage.h"

namespace quorlane {
bool encodeAudioStream(JobContext& job) {
  job.diagnostics().post("The audio encoder is not part of this build.");
  return false;
}
}  // namespace quorlane
