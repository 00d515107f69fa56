#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/mux/clock_value.h"

namespace quorlane {

enum PictureCodingType : uint16_t { kPictureI = 1, kPictureP = 2, kPictureB = 3, kPictureD = 4 };

inline constexpr int16_t kUnitStartsWithSequenceHeader = 1;
inline constexpr int16_t kUnitStartsWithGroupHeader = 2;
inline constexpr uint32_t kScanInformationBytes = 18;

// One picture of the video stream, in coding order (48 bytes on file).
struct VideoUnitRecord {
  uint32_t length = 0;       // bytes, including an 18-byte scan-information insertion
  uint16_t pictureType = 0;  // PictureCodingType
  int16_t flags = 0;         // kUnitStartsWith...
  int16_t insertOffset = 0;  // SuperVCD: where the scan-information block goes; 0 = none
  uint16_t headerBytes = 0;  // sequence/GOP header bytes in front of the picture start code
  int32_t groupTimeOffset = 0;
  ClockValue dts;
  ClockValue pts;
  bool operator==(const VideoUnitRecord&) const = default;
};

// One audio frame (20 bytes on file).
struct AudioUnitRecord {
  uint32_t length = 0;
  ClockValue pts;
  bool operator==(const AudioUnitRecord&) const = default;
};

inline constexpr size_t kVideoUnitRecordSize = 48;
inline constexpr size_t kAudioUnitRecordSize = 20;

void encodeRecord(const VideoUnitRecord& record, uint8_t* out);
void decodeRecord(const uint8_t* in, VideoUnitRecord& record);
void encodeRecord(const AudioUnitRecord& record, uint8_t* out);
void decodeRecord(const uint8_t* in, AudioUnitRecord& record);

template <typename Record>
constexpr size_t recordSize();
template <>
constexpr size_t recordSize<VideoUnitRecord>() { return kVideoUnitRecordSize; }
template <>
constexpr size_t recordSize<AudioUnitRecord>() { return kAudioUnitRecordSize; }

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A headerless file of fixed-size little-endian records, written or read in order.
template <typename Record>
class UnitsFile {
 public:
  bool create(const std::string& path) {
    file_.reset(std::fopen(path.c_str(), "wb"));
    return file_ != nullptr;
  }
  bool openForReading(const std::string& path) {
    file_.reset(std::fopen(path.c_str(), "rb"));
    return file_ != nullptr;
  }
  bool write(const Record& record) {
    std::array<uint8_t, recordSize<Record>()> bytes{};
    encodeRecord(record, bytes.data());
    return std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
  }
  bool read(Record& record) {
    std::array<uint8_t, recordSize<Record>()> bytes{};
    if (std::fread(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) return false;
    decodeRecord(bytes.data(), record);
    return true;
  }
  // Flushes and closes; false when buffered records could not be written.
  bool close() {
    if (!file_) return true;
    return std::fclose(file_.release()) == 0;
  }

 private:
  FileHandle file_;
};

}  // namespace quorlane
