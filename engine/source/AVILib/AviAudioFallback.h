#pragma once
// Reads the first audio stream of an AVIReadHandler where the system AVI service could not.
// Borrows the reader: its owner keeps the reader alive longer than the adaptor.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/source/AVILib/AVIReadHandler.h"

namespace quorlane::avilib {

class AviAudioFallback {
 public:
  explicit AviAudioFallback(AVIReadHandler& reader) : reader_(reader) {}

  // Opens the first "auds" stream and reads its information and format; false when it cannot.
  bool init();
  // The stream's read; when that reports AVIERR_FILEREAD, the samples are read piece by piece
  // in convenient runs instead.
  int32_t read(int32_t first, int32_t count, void* destination, int32_t destinationSize, int32_t* bytesRead,
               int32_t* samplesRead);

  const platform::AviStreamInfo& streamInfo() const { return info_; }
  const std::vector<uint8_t>& format() const { return format_; }
  int32_t start() const { return start_; }
  int32_t end() const { return end_; }

 private:
  AVIReadHandler& reader_;
  std::unique_ptr<AviTrackReader> stream_;
  platform::AviStreamInfo info_{};
  std::vector<uint8_t> format_;
  int32_t start_ = 0;
  int32_t end_ = 0;
};

}  // namespace quorlane::avilib
