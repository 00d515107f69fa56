#include "engine/source/AVILib/AviSampleIndex.h"

#include <algorithm>
#include <new>

namespace quorlane::avilib {

namespace {
constexpr uint32_t kLegacyKeyFrameFlag = 0x10;  // AVIIF_KEYFRAME
}

void AviSampleIndex::appendLegacy(uint32_t chunkId, uint32_t flags, int64_t position, uint32_t size) {
  append(chunkId, position, size, (flags & kLegacyKeyFrameFlag) != 0);
}

void AviSampleIndex::append(uint32_t chunkId, int64_t position, uint32_t size, bool keyFrame) {
  if (blocks_.empty() || blocks_.back()->fill == kBlockRecords) blocks_.push_back(std::make_unique<Block>());
  Block& block = *blocks_.back();
  block.records[block.fill++] = AviIndexRecord{
      position, chunkId, (size & AviIndexRecord::kSizeMask) | (keyFrame ? 0u : AviIndexRecord::kNotKeyFrame)};
  ++count_;
}

void AviSampleIndex::clear() {
  blocks_.clear();
  flat_.reset();
  count_ = 0;
}

bool AviSampleIndex::makeIndex() {
  std::unique_ptr<AviIndexRecord[]> flat(new (std::nothrow) AviIndexRecord[std::max<int64_t>(count_, 1)]);
  if (!flat) return false;
  int64_t at = 0;
  for (const auto& block : blocks_) {
    std::copy(block->records, block->records + block->fill, flat.get() + at);
    at += block->fill;
  }
  blocks_.clear();
  flat_ = std::move(flat);
  return true;
}

}  // namespace quorlane::avilib
