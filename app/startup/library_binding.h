#pragma once
// The program's binding table: the engine and Pellucor, loaded by name from the program's folder
// with their three factories (the engine's heap and static facade factories, Pellucor's).
#include <memory>
#include <string>

#include "client/engine_binding.h"
#include "client/pellucor_binding.h"

namespace quorlane::app {

struct LibraryBinding {
  std::unique_ptr<client::EngineLibrary> engine;
  std::unique_ptr<client::PellucorLibrary> pellucor;
};

// Both libraries with all three factories, or nothing when a library or an export is missing.
std::unique_ptr<LibraryBinding> bindLibraries(const std::string& folder);

// The pop-up menu's conversion options, sent to the engine for the conversions that follow.
bool applyJobOptions(const client::EngineLibrary& engine, bool fitToDisc, bool highQuality);

}  // namespace quorlane::app
