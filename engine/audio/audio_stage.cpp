#include "engine/audio/audio_stage.h"

#include "engine/audio/audio_encoder.h"

namespace quorlane {

bool encodeAudioStream(JobContext& job) {
  audio::AudioEncoder encoder(job);
  return encoder.run();
}

}  // namespace quorlane
