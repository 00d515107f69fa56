#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/source/AVILib/AVIReadHandler.h"

namespace quorlane::avilib {
namespace {

void setOutputs(int32_t* bytesRead, int32_t* samplesRead, int64_t bytes, int64_t samples) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (bytesRead) *bytesRead = static_cast<int32_t>(std::clamp<int64_t>(bytes, -kMax, kMax));
  if (samplesRead) *samplesRead = static_cast<int32_t>(std::clamp<int64_t>(samples, -kMax, kMax));
}

}  // namespace

AviTrackReader::AviTrackReader(AVIReadHandler& owner, AviTrack& track, int32_t streamNumber)
    : owner_(owner),
      track_(track),
      streamNumber_(streamNumber),
      sampleSize_(static_cast<int32_t>(track.header.fccType == platform::kStreamTypeAudio ? track.blockAlign() : track.header.sampleSize)) {
  owner_.addRef();
}

AviTrackReader::~AviTrackReader() { owner_.release(); }

int32_t AviTrackReader::length() const {
  return static_cast<int32_t>(std::min<int64_t>(track_.length, std::numeric_limits<int32_t>::max()));
}

int32_t AviTrackReader::end() { return length(); }

int32_t AviTrackReader::info(void* destination, int32_t length) {
  const AviStreamHeader& h = track_.header;
  platform::AviStreamInfo info{};
  info.fccType = h.fccType;
  info.fccHandler = h.fccHandler;
  info.flags = h.flags;
  info.caps = 0;
  info.priority = h.priority;
  info.language = h.language;
  info.scale = h.scale;
  info.rate = h.rate;
  info.start = h.start;
  info.length = h.length;
  info.initialFrames = h.initialFrames;
  info.suggestedBufferSize = h.suggestedBufferSize;
  info.quality = h.quality;
  info.sampleSize = h.sampleSize;
  info.frameLeft = h.frameLeft;
  info.frameTop = h.frameTop;
  info.frameRight = h.frameRight;
  info.frameBottom = h.frameBottom;
  if (destination == nullptr || length <= 0) return 0;
  const auto wanted = static_cast<size_t>(length);
  std::memcpy(destination, &info, std::min(wanted, sizeof info));
  if (wanted > sizeof info) std::memset(static_cast<uint8_t*>(destination) + sizeof info, 0, wanted - sizeof info);
  return 0;
}

int32_t AviTrackReader::formatSize(int32_t, int32_t* size) {
  if (size) *size = static_cast<int32_t>(track_.format.size());
  return 0;
}

int32_t AviTrackReader::readFormat(int32_t, void* destination, int32_t* size) {
  const auto formatLength = static_cast<int32_t>(track_.format.size());
  if (destination != nullptr && size != nullptr && *size < formatLength) {
    if (*size > 0) std::memcpy(destination, track_.format.data(), static_cast<size_t>(*size));
    return 0;
  }
  if (destination != nullptr && formatLength > 0) std::memcpy(destination, track_.format.data(), track_.format.size());
  if (size) *size = formatLength;
  return 0;
}

int32_t AviTrackReader::read(int32_t first, int32_t count, void* destination, int32_t destinationSize,
                             int32_t* bytesRead, int32_t* samplesRead) {
  if (first < 0 || first >= length() || (count <= 0 && count != AVISTREAMREAD_CONVENIENT)) {
    setOutputs(bytesRead, samplesRead, 0, 0);
    return 0;
  }
  if (sampleSize_ == 0) return readChunk(first, destination, destinationSize, bytesRead, samplesRead);
  return readBytes(first, count, destination, destinationSize, bytesRead, samplesRead);
}

int32_t AviTrackReader::readChunk(int32_t first, void* destination, int32_t destinationSize, int32_t* bytesRead,
                                  int32_t* samplesRead) {
  const AviIndexRecord& record = track_.index[first];
  const int64_t size = record.size();
  if (destination != nullptr) {
    if (destinationSize < size) {
      setOutputs(bytesRead, samplesRead, size, 1);
      return AVIERR_BUFFERTOOSMALL;
    }
    if (owner_.readChunkData(record.position, 0, destination, size) != size) {
      setOutputs(bytesRead, samplesRead, 0, 0);
      return AVIERR_FILEREAD;
    }
  }
  setOutputs(bytesRead, samplesRead, size, 1);
  return 0;
}

int32_t AviTrackReader::readBytes(int32_t first, int32_t count, void* destination, int32_t destinationSize,
                                  int32_t* bytesRead, int32_t* samplesRead) {
  const int64_t sampleSize = sampleSize_;
  if (destination != nullptr && destinationSize < sampleSize) {
    // The size needed for what was asked; at least one sample for a convenient read.
    const int64_t wanted = count == AVISTREAMREAD_CONVENIENT ? 1 : count;
    setOutputs(bytesRead, samplesRead, sampleSize * wanted, wanted);
    return AVIERR_BUFFERTOOSMALL;
  }

  const AviSampleIndex& index = track_.index;
  const int64_t records = index.count();
  int64_t offset = static_cast<int64_t>(first) * sampleSize;
  int64_t record = 0;
  int64_t recordStart = 0;
  if (offset >= cursorBytes_) {
    record = cursorRecord_;
    recordStart = cursorBytes_;
    offset -= cursorBytes_;
  }
  while (record < records && offset >= index[record].size()) {
    offset -= index[record].size();
    recordStart += index[record].size();
    ++record;
  }
  cursorBytes_ = recordStart;
  cursorRecord_ = record;
  if (record >= records) {
    setOutputs(bytesRead, samplesRead, 0, 0);
    return AVIERR_FILEREAD;
  }

  int64_t samples = count;
  if (count == AVISTREAMREAD_CONVENIENT) {
    const int64_t left = index[record].size() - offset;
    samples = left / sampleSize;
    if (samples == 0 && record + 1 < records) samples = (left + index[record + 1].size()) / sampleSize;
    if (samples < 0) samples = 1;
  }
  if (destination != nullptr) samples = std::min<int64_t>(samples, destinationSize / sampleSize);
  samples = std::min<int64_t>(samples, length() - first);
  int64_t bytes = sampleSize * samples;
  if (destination == nullptr) {
    setOutputs(bytesRead, samplesRead, bytes, samples);
    return 0;
  }

  auto* out = static_cast<uint8_t*>(destination);
  int64_t total = 0;
  while (bytes > 0 && record < records) {
    const AviIndexRecord& current = index[record];
    const int64_t piece = std::min<int64_t>(current.size() - offset, bytes);
    const int64_t got = owner_.readChunkData(current.position, offset, out, piece);
    if (got < 0) break;
    total += got;
    ++record;
    offset = 0;
    if (got < piece) break;
    bytes -= piece;
    out += piece;
  }
  if (total < sampleSize) {
    setOutputs(bytesRead, samplesRead, 0, 0);
    return AVIERR_FILEREAD;
  }
  total -= total % sampleSize;
  setOutputs(bytesRead, samplesRead, total, total / sampleSize);
  return 0;
}

bool AviTrackReader::isKeyFrame(int32_t n) {
  if (sampleSize_ != 0) return true;
  if (n < 0 || n >= length()) return false;
  return track_.index[n].isKeyFrame();
}

int32_t AviTrackReader::prevKeyFrame(int32_t n) {
  if (sampleSize_ != 0) return n > 0 ? n - 1 : -1;
  if (n < 0) return -1;
  // Searches down to record 0 inclusive: a key frame at 0 is an earlier key frame like any other.
  for (int32_t i = std::min(n, length()) - 1; i >= 0; --i) {
    if (track_.index[i].isKeyFrame()) return i;
  }
  return -1;
}

int32_t AviTrackReader::nextKeyFrame(int32_t n) {
  if (sampleSize_ != 0) return n < length() ? n + 1 : -1;
  if (n < 0) return 0;
  for (int32_t i = n + 1; i < length(); ++i) {
    if (track_.index[i].isKeyFrame()) return i;
  }
  return -1;
}

int32_t AviTrackReader::nearestKeyFrame(int32_t n) {
  if (sampleSize_ != 0) return n;
  if (isKeyFrame(n)) return n;
  return std::max(prevKeyFrame(n), 0);
}

bool AviTrackReader::vbrStatistics(double* meanBitRate, double* bitRateDeviation, double* largestTimingDeviation) {
  if (!track_.variableRate) return false;
  if (meanBitRate) *meanBitRate = track_.meanBitRate;
  if (bitRateDeviation) *bitRateDeviation = track_.bitRateDeviation;
  if (largestTimingDeviation) *largestTimingDeviation = track_.largestTimingDeviation;
  return true;
}

int64_t AviTrackReader::chunkSize(int32_t n) const {
  if (n < 0 || n >= length() || sampleSize_ != 0) return -1;
  return track_.index[n].size();
}

}  // namespace quorlane::avilib
