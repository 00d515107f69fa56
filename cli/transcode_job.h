#pragma once
// "ALL to AVI" and "ALL to DivX" from the command line, by the conversion dialog's rules: QuickTime
// and Flash inputs of "ALL to AVI" go to Pellucor, everything else to the engine's transcoder.
#include <cstdint>
#include <string>

namespace quorlane::cli {

// The targets beyond the MPEG presets (the dialog's conversion kinds).
inline constexpr int32_t kTargetAvi = 100;
inline constexpr int32_t kTargetDivx = 101;
inline bool isTranscodeTarget(int32_t target) { return target == kTargetAvi || target == kTargetDivx; }

// The dialog's proposal: the whole input path followed by ".avi".
std::string proposedAviOutput(const std::string& input);

// The input's extension, upper-cased, is one of the given ones (".MOV", ...).
bool hasExtension(const std::string& path, std::initializer_list<const char*> upperCaseExtensions);
// "ALL to AVI" hands these to Pellucor.
bool goesToPellucor(const std::string& input);
// "ALL to DivX" refuses these.
bool refusedByDivx(const std::string& input);

// The dialog's message for a Pellucor end outcome (empty for 0: done).
std::string pellucorOutcomeText(int32_t outcome);

}  // namespace quorlane::cli
