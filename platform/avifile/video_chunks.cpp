#include "platform/avifile/video_chunks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quorlane::platform {

VideoChunks::VideoChunks(std::unique_ptr<avilib::AviTrackReader> track) : track_(std::move(track)) {
  const int32_t frames = std::max(track_->end(), 0);
  lastWithData_.resize(static_cast<size_t>(frames));
  keyAtOrBefore_.resize(static_cast<size_t>(frames));
  int32_t lastData = -1;
  int32_t lastKey = 0;
  for (int32_t n = 0; n < frames; ++n) {
    if (track_->chunkSize(n) > 0) {
      lastData = n;
      pictures_.push_back(n);
    }
    if (track_->isKeyFrame(n)) lastKey = n;
    lastWithData_[n] = lastData;
    keyAtOrBefore_[n] = lastKey;
  }
}

int32_t VideoChunks::pictureRank(int32_t chunk) const {
  return static_cast<int32_t>(std::lower_bound(pictures_.begin(), pictures_.end(), chunk) - pictures_.begin());
}

bool VideoChunks::read(int32_t n, std::vector<uint8_t>& data, size_t padding) {
  const int64_t chunkSize = size(n);
  if (chunkSize < 0 || chunkSize > track_->fileSize()) return false;
  try {
    data.resize(static_cast<size_t>(chunkSize) + padding);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!readInto(n, data.data(), chunkSize)) return false;
  if (padding > 0) std::memset(data.data() + chunkSize, 0, padding);
  return true;
}

bool VideoChunks::readInto(int32_t n, uint8_t* destination, int64_t destinationSize) {
  const int64_t chunkSize = size(n);
  if (chunkSize < 0 || chunkSize > destinationSize) return false;
  int32_t bytes = 0;
  const int32_t result = track_->read(n, 1, destination, static_cast<int32_t>(chunkSize), &bytes, nullptr);
  return result == 0 && bytes == chunkSize;
}

}  // namespace quorlane::platform
