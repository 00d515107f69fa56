#pragma once
#include <cstdint>

#include "engine/job/encode_settings.h"
#include "engine/job/job_context.h"

namespace quorlane {

// Level codes of profile_and_level_indication and their ISO/IEC 13818-2 bounds.
struct LevelBounds {
  int32_t level;
  int32_t maxHorizontalFCode;
  int32_t maxVerticalFCode;
  int32_t maxWidth;
  int32_t maxHeight;
  double maxLumaSampleRate;
  double maxBitRate;
  int32_t maxVbvBufferSize;
};
const LevelBounds* boundsOfLevel(int32_t level);

// Level changes and frame-rate lowering for the coded size, audio mode limits; clears
// videoPresent/audioPresent for unusable streams. Changes the working parameters only.
void adjustParameters(JobContext& job);

// The ISO/IEC 11172-2 / 13818-2 parameter checks. On failure, the reason goes to the sink.
bool checkVideoParameters(const EncodeSettings& settings, int32_t horizontal_size, int32_t vertical_size,
                          const DiagnosticSink& sink);
bool checkAudioParameters(const AudioSettings& audio, const DiagnosticSink& sink);

}  // namespace quorlane
