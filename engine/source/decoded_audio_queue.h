#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace quorlane {

// Decoded PCM waiting to be handed out: blocks appended at the tail, bytes pulled from the head.
class DecodedAudioQueue {
 public:
  // Keeps a private copy of n bytes as a new block at the tail.
  void append(const uint8_t* data, size_t n);
  // Copies up to n bytes from the head into destination; the count copied (n unless the queue
  // ran empty).
  size_t pull(uint8_t* destination, size_t n);
  void clear();

  size_t blockCount() const { return blocks_.size(); }
  size_t bytesQueued() const;

 private:
  std::deque<std::vector<uint8_t>> blocks_;
  size_t headOffset_ = 0;  // bytes of the head block already handed out
};

}  // namespace quorlane
