#pragma once
// Working state of one video job: geometry, frame stores, macroblock records, coefficient blocks.
// Allocated once by the encoder set-up; nothing here is allocated per picture.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/job/diagnostic_sink.h"
#include "engine/job/encode_settings.h"
#include "engine/video/picture.h"
#include "engine/video/zeroed_vector.h"

namespace quorlane {

// Sizes of the job's pictures from the coded size and the settings.
FrameGeometry computeGeometry(const VideoSettings& video, int32_t horizontalSize, int32_t verticalSize);

// Three owned planes of one frame store.
class FrameStore {
 public:
  // False when memory is short.
  bool allocate(const FrameGeometry& geometry);
  const PicturePlanes& planes() const { return planes_; }
  void copyFrom(const FrameStore& other, const FrameGeometry& geometry);
  void swap(FrameStore& other) noexcept {
    std::swap(memory_, other.memory_);
    std::swap(planes_, other.planes_);
  }

 private:
  ZeroedVector<uint8_t> memory_;
  PicturePlanes planes_;
};

// The roles of the seven frame stores; anchors swap their pairs, the roles stay.
enum FrameRole : int {
  kNewRefFrame,
  kOldRefFrame,
  kAuxFrame,  // spare B source: keeps the coded one while the next goes to kAuxOrgFrame
  kNewOrgFrame,
  kOldOrgFrame,
  kAuxOrgFrame,
  kPredFrame,
  kFrameRoleCount,
};

// Frame stores, macroblock records and blocks of one coded picture.
struct PictureBuffers {
  std::array<FrameStore, kFrameRoleCount> frames;
  std::vector<MacroblockInfo> mbInfo;
  // block_count x 64 values per macroblock, in macroblock order: each picture's transform writes
  // them all before anything reads them.
  ZeroedVector<int16_t> blocks;

  // Allocates everything, reporting the first shortage to the sink.
  bool allocate(const FrameGeometry& geometry, const DiagnosticSink& sink);
  // Copies the contents of the given frame roles and the macroblock records (the buffers keep
  // their own memory).
  void copyFrom(const PictureBuffers& other, const FrameGeometry& geometry, std::initializer_list<FrameRole> roles);

  const PicturePlanes& frame(FrameRole role) const { return frames[role].planes(); }
};

}  // namespace quorlane
