#include "engine/source/decoded_audio_queue.h"

#include <algorithm>
#include <cstring>

namespace quorlane {

void DecodedAudioQueue::append(const uint8_t* data, size_t n) { blocks_.emplace_back(data, data + n); }

size_t DecodedAudioQueue::pull(uint8_t* destination, size_t n) {
  size_t copied = 0;
  while (copied < n && !blocks_.empty()) {
    const std::vector<uint8_t>& head = blocks_.front();
    const size_t take = std::min(head.size() - headOffset_, n - copied);
    std::memcpy(destination + copied, head.data() + headOffset_, take);
    copied += take;
    headOffset_ += take;
    if (headOffset_ == head.size()) {
      blocks_.pop_front();
      headOffset_ = 0;
    }
  }
  return copied;
}

void DecodedAudioQueue::clear() {
  blocks_.clear();
  headOffset_ = 0;
}

size_t DecodedAudioQueue::bytesQueued() const {
  size_t total = 0;
  for (const auto& block : blocks_) total += block.size();
  return total - headOffset_;
}

}  // namespace quorlane
