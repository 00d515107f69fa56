#pragma once
#include "pellucor/pellucor.h"

namespace quorlane::pellucor {

// A new initialised Pellucor object, or none.
Pellucor* newPellucorObject();

}  // namespace quorlane::pellucor
