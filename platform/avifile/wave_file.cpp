#include "platform/avifile/wave_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/source/AVILib/File64.h"
#include "platform/little_endian.h"

namespace quorlane::platform {
namespace {

constexpr uint32_t kRiff = fourCC('R', 'I', 'F', 'F');
constexpr uint32_t kWave = fourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFmt = fourCC('f', 'm', 't', ' ');
constexpr uint32_t kData = fourCC('d', 'a', 't', 'a');
constexpr uint32_t kFileCapsCanRead = 0x0001;
constexpr int64_t kMaxFormatSize = 64 * 1024;

struct WaveLayout {
  std::vector<uint8_t> format;
  int64_t dataStart = 0;
  int64_t dataSize = 0;
  WaveFormatEx wave{};
};

// The open file and its layout, shared by the file object and its streams.
struct WaveSource {
  avilib::FileHandle handle;
  WaveLayout layout;
};

bool readAt(int fd, int64_t position, void* destination, int64_t length) {
  return avilib::readFileAt(fd, position, destination, length) == length;
}

// Walks the chunks of the RIFF form for the format and the sample data.
bool parseWave(int fd, int64_t fileSize, WaveLayout& layout) {
  uint8_t header[12];
  if (!readAt(fd, 0, header, 12) || readLe32(header) != kRiff || readLe32(header + 8) != kWave) return false;
  bool haveFormat = false;
  bool haveData = false;
  int64_t position = 12;
  while (position + 8 <= fileSize && !(haveFormat && haveData)) {
    uint8_t chunk[8];
    if (!readAt(fd, position, chunk, 8)) return false;
    const uint32_t id = readLe32(chunk);
    const int64_t size = readLe32(chunk + 4);
    const int64_t data = position + 8;
    if (id == kFmt && !haveFormat) {
      if (size < 14 || size > kMaxFormatSize || size > fileSize - data) return false;
      layout.format.resize(static_cast<size_t>(size));
      if (!readAt(fd, data, layout.format.data(), size)) return false;
      std::memcpy(&layout.wave, layout.format.data(), std::min<size_t>(layout.format.size(), sizeof layout.wave));
      haveFormat = true;
    } else if (id == kData && !haveData) {
      // Streamed files may leave the size open: the data then reaches the end of the file.
      layout.dataStart = data;
      layout.dataSize = std::min(size, fileSize - data);
      haveData = true;
    }
    position = data + size + (size & 1);
  }
  return haveFormat && haveData && layout.wave.blockAlign != 0;
}

class WaveStream : public AviStream {
 public:
  explicit WaveStream(std::shared_ptr<const WaveSource> source)
      : source_(std::move(source)), layout_(source_->layout) {}

  int32_t info(AviStreamInfo& out) override {
    out = AviStreamInfo{};
    out.fccType = kStreamTypeAudio;
    out.scale = layout_.wave.blockAlign;
    out.rate = layout_.wave.avgBytesPerSec;
    out.length = static_cast<uint32_t>(length());
    out.suggestedBufferSize = layout_.wave.avgBytesPerSec;
    out.quality = 0xFFFFFFFFu;
    out.sampleSize = layout_.wave.blockAlign;
    return kAviOk;
  }
  int32_t start() override { return 0; }
  int32_t length() override {
    return static_cast<int32_t>(std::min<int64_t>(layout_.dataSize / layout_.wave.blockAlign,
                                                  std::numeric_limits<int32_t>::max()));
  }
  int32_t formatSize(int32_t, int32_t& size) override {
    size = static_cast<int32_t>(layout_.format.size());
    return kAviOk;
  }
  int32_t readFormat(int32_t, void* destination, int32_t& size) override {
    if (destination && size > 0) {
      std::memcpy(destination, layout_.format.data(), std::min<size_t>(static_cast<size_t>(size), layout_.format.size()));
    }
    size = static_cast<int32_t>(layout_.format.size());
    return kAviOk;
  }

  int32_t read(int32_t first, int32_t count, void* destination, int32_t destinationSize, int32_t* bytesRead,
               int32_t* samplesRead) override {
    auto report = [&](int64_t bytes, int64_t samples, int32_t result) {
      if (bytesRead) *bytesRead = static_cast<int32_t>(bytes);
      if (samplesRead) *samplesRead = static_cast<int32_t>(samples);
      return result;
    };
    const int64_t sampleSize = layout_.wave.blockAlign;
    if (first < 0 || first >= length() || (count <= 0 && count != kAviStreamReadConvenient)) return report(0, 0, kAviOk);
    int64_t samples = count == kAviStreamReadConvenient ? length() - first : count;
    if (destination && destinationSize < sampleSize) {
      const int64_t wanted = std::min<int64_t>(samples, std::numeric_limits<int32_t>::max() / sampleSize);
      return report(sampleSize * wanted, wanted, kAviErrBufferTooSmall);
    }
    const int64_t room = destination ? destinationSize : std::numeric_limits<int32_t>::max();
    samples = std::min({samples, length() - static_cast<int64_t>(first), room / sampleSize});
    const int64_t bytes = samples * sampleSize;
    if (!destination) return report(bytes, samples, kAviOk);
    if (!readAt(source_->handle.get(), layout_.dataStart + first * sampleSize, destination, bytes)) return report(0, 0, kAviErrFileRead);
    return report(bytes, samples, kAviOk);
  }

  std::unique_ptr<AviFrameDecoder> openFrameDecoder(const BitmapInfoHeader*) override { return nullptr; }

 private:
  std::shared_ptr<const WaveSource> source_;
  const WaveLayout& layout_;
};

class WaveFile : public AviFile {
 public:
  explicit WaveFile(std::shared_ptr<const WaveSource> source) : source_(std::move(source)) {}

  int32_t info(AviFileInfo& out) override {
    const WaveLayout& layout = source_->layout;
    WaveStream stream(source_);
    out = AviFileInfo{};
    out.maxBytesPerSec = layout.wave.avgBytesPerSec;
    out.caps = kFileCapsCanRead;
    out.streams = 1;
    out.suggestedBufferSize = layout.wave.avgBytesPerSec;
    out.scale = layout.wave.blockAlign;
    out.rate = layout.wave.avgBytesPerSec;
    out.length = static_cast<uint32_t>(stream.length());
    std::strncpy(out.fileType, "WAVE", sizeof out.fileType - 1);
    return kAviOk;
  }

  std::unique_ptr<AviStream> getStream(uint32_t type, int32_t n) override {
    if (type != kStreamTypeAudio || n != 0) return nullptr;
    return std::make_unique<WaveStream>(source_);
  }

 private:
  std::shared_ptr<const WaveSource> source_;
};

}  // namespace

std::unique_ptr<AviFile> openWaveFile(const std::string& path) {
  avilib::FileHandle handle = avilib::FileHandle::openForReading(path);
  if (!handle.isOpen()) return nullptr;
  struct stat status {};
  if (::fstat(handle.get(), &status) != 0) return nullptr;
  auto source = std::make_shared<WaveSource>();
  if (!parseWave(handle.get(), status.st_size, source->layout)) return nullptr;
  source->handle = std::move(handle);
  return std::make_unique<WaveFile>(std::move(source));
}

}  // namespace quorlane::platform
