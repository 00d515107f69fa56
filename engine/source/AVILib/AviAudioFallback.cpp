#include "engine/source/AVILib/AviAudioFallback.h"

#include <algorithm>

namespace quorlane::avilib {

bool AviAudioFallback::init() {
  stream_ = reader_.getStream(platform::kStreamTypeAudio, 0);
  if (!stream_) return false;
  if (stream_->info(&info_, sizeof info_) != 0) return false;
  int32_t size = 0;
  stream_->formatSize(0, &size);
  format_.assign(static_cast<size_t>(std::max(size, 0)), 0);
  if (stream_->readFormat(0, format_.data(), &size) != 0) return false;
  start_ = stream_->start();
  end_ = stream_->end();
  return true;
}

int32_t AviAudioFallback::read(int32_t first, int32_t count, void* destination, int32_t destinationSize,
                               int32_t* bytesRead, int32_t* samplesRead) {
  if (!stream_) return AVIERR_FILEREAD;
  const int32_t result = stream_->read(first, count, destination, destinationSize, bytesRead, samplesRead);
  if (result != AVIERR_FILEREAD) return result;

  int32_t totalBytes = 0;
  int32_t totalSamples = 0;
  auto* out = static_cast<uint8_t*>(destination);
  while (count > 0) {
    int32_t convenientSamples = 0;
    if (stream_->read(first, AVISTREAMREAD_CONVENIENT, nullptr, 0, nullptr, &convenientSamples) != 0 ||
        convenientSamples <= 0) {
      break;
    }
    int32_t pieceBytes = 0;
    int32_t pieceSamples = 0;
    const int32_t pieceResult = stream_->read(first, std::min(convenientSamples, count), out, destinationSize,
                                              &pieceBytes, &pieceSamples);
    if (pieceResult != 0) return pieceResult;
    if (pieceSamples <= 0) break;  // nothing more comes from here: never loop without progress
    totalBytes += pieceBytes;
    totalSamples += pieceSamples;
    if (out) out += pieceBytes;
    destinationSize -= pieceBytes;
    count -= pieceSamples;
    first += pieceSamples;
  }
  if (bytesRead) *bytesRead = totalBytes;
  if (samplesRead) *samplesRead = totalSamples;
  return 0;
}

}  // namespace quorlane::avilib
