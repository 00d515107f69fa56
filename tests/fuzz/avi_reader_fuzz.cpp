// libFuzzer target: the AVI reader and the AVI file service on arbitrary bytes. Every input must
// open or fail with a MyError, and everything readable must read without a fault.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "engine/source/AVILib/AVIReadHandler.h"
#include "engine/source/AVILib/AviAudioFallback.h"
#include "platform/avifile/avi_file.h"

namespace {

using namespace quorlane;

constexpr int32_t kMaxReads = 64;
constexpr int32_t kMaxFrames = 3;

// The input as a file without touching the disk.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : fd_(::memfd_create("avi", MFD_CLOEXEC)) {
    if (fd_ >= 0 && size > 0 && ::write(fd_, data, size) != static_cast<ssize_t>(size)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

void exerciseTrack(avilib::AviTrackReader& track) {
  platform::AviStreamInfo info{};
  track.info(&info, sizeof info);
  int32_t size = 0;
  track.formatSize(0, &size);
  std::vector<uint8_t> format(static_cast<size_t>(size) + 1);
  track.readFormat(0, format.data(), &size);
  std::vector<uint8_t> buffer(1 << 16);
  const int32_t end = track.end();
  for (int32_t i = 0, first = track.start(); i < kMaxReads && first < end; ++i) {
    int32_t bytes = 0;
    int32_t samples = 0;
    track.read(first, avilib::AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples);
    const int32_t result =
        track.read(first, 1 + i % 5, buffer.data(), static_cast<int32_t>(buffer.size()), &bytes, &samples);
    first += result == 0 && samples > 0 ? samples : 1;
  }
  for (int32_t n : {-1, 0, 1, end / 2, end - 1, end}) {
    track.isKeyFrame(n);
    track.prevKeyFrame(n);
    track.nextKeyFrame(n);
    track.nearestKeyFrame(n);
  }
  double mean = 0;
  double deviation = 0;
  double timing = 0;
  track.vbrStatistics(&mean, &deviation, &timing);
}

void exerciseReader(const std::string& path) {
  avilib::AviReaderPtr reader;
  try {
    reader.reset(avilib::AVIReadHandler::open(path));
  } catch (const avilib::MyError&) {
    return;
  }
  const char* hint = nullptr;
  reader->segmentHint(&hint);
  for (int32_t s = 0; s < reader->streamCount(); ++s) {
    if (auto track = reader->getStreamByNumber(s)) exerciseTrack(*track);
  }
  avilib::AviAudioFallback fallback(*reader);
  if (fallback.init()) {
    std::vector<uint8_t> buffer(4096);
    int32_t bytes = 0;
    int32_t samples = 0;
    fallback.read(fallback.start(), 100, buffer.data(), static_cast<int32_t>(buffer.size()), &bytes, &samples);
  }
}

void exerciseService(const std::string& path) {
  auto file = platform::AviFile::open(path);
  if (!file) return;
  platform::AviFileInfo info{};
  file->info(info);
  for (uint32_t type : {platform::kStreamTypeVideo, platform::kStreamTypeAudio}) {
    auto stream = file->getStream(type, 0);
    if (!stream) continue;
    platform::AviStreamInfo streamInfo{};
    stream->info(streamInfo);
    int32_t size = 0;
    stream->formatSize(0, size);
    std::vector<uint8_t> format(static_cast<size_t>(size) + 1);
    stream->readFormat(0, format.data(), size);
    std::vector<uint8_t> buffer(1 << 16);
    int32_t bytes = 0;
    int32_t samples = 0;
    stream->read(stream->start(), 4, buffer.data(), static_cast<int32_t>(buffer.size()), &bytes, &samples);
    auto decoder = stream->openFrameDecoder(nullptr);
    if (!decoder) continue;
    const int64_t start = stream->start();
    const int64_t frames = stream->length();
    for (int64_t n = 0; n < std::min<int64_t>(frames, kMaxFrames); ++n) decoder->getFrame(static_cast<int32_t>(start + n));
    if (start + frames - 1 <= INT32_MAX) decoder->getFrame(static_cast<int32_t>(start + frames - 1));
    decoder->getFrame(static_cast<int32_t>(start));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  if (!file.ok()) return 0;
  exerciseReader(file.path());
  exerciseService(file.path());
  return 0;
}
