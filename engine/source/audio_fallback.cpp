// Bridge to the engine's own AVI reader; completed when the reader lands in this branch.
#include "engine/source/audio_fallback.h"

namespace quorlane {

std::unique_ptr<AudioFallback> AudioFallback::open(const std::string&) { return nullptr; }

}  // namespace quorlane
