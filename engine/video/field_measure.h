#pragma once
// Whether a frame's two fields show different instants (interlaced motion), from its luminance.
#include <cstdint>

namespace quorlane {

// True when the lines of a width x height luminance plane (line pitch `pitch`) differ more from
// their neighbours, the lines of the other field, than from the next line of their own field: the
// combing of fields taken apart in time. Progressive frames have their nearest lines alike.
bool fieldsDiffer(const uint8_t* luminance, int32_t width, int32_t height, int32_t pitch);

}  // namespace quorlane
