#include "engine/mux/scan_offsets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

#include "engine/job/bit_reader.h"
#include "engine/job/target_format.h"
#include "engine/mux/stream_scan.h"
#include "platform/little_endian.h"

namespace quorlane {
namespace {

constexpr uint32_t kSectorsPerSecond = 75;
constexpr uint32_t kSectorsPerMinute = 4500;

uint8_t bcd(uint32_t value) { return static_cast<uint8_t>((((value / 10) % 10) << 4) | (value % 10)); }

enum class BlockSearch { Found, NotFound, ReadError };

// Moves the reader just behind the tag and length bytes of the next scan-information block.
BlockSearch findScanInformationBlock(BitReader& reader) {
  for (;;) {
    if (!reader.findSyncWord(0x000001B2, 32)) return BlockSearch::NotFound;
    uint32_t tag = 0;
    if (!reader.readBits(tag, 8)) return BlockSearch::ReadError;
    if (tag != 0x10) continue;
    uint32_t length = 0;
    if (!reader.readBits(length, 8)) return BlockSearch::ReadError;
    if (length == 0x0E) return BlockSearch::Found;
  }
}

void reportAddress(const DiagnosticSink& sink, const char* label, const SectorAddress& address) {
  sink.format("    %s I Offset: %02X:%02X:%02X", label, address[0], address[1] & 0x7F, address[2] & 0x7F);
}

}  // namespace

SectorAddress sectorAddressOf(uint32_t packIndex) {
  const uint32_t minutes = packIndex / kSectorsPerMinute;
  const uint32_t seconds = (packIndex % kSectorsPerMinute) / kSectorsPerSecond;
  const uint32_t sector = packIndex % kSectorsPerSecond;
  return {bcd(minutes), static_cast<uint8_t>(0x80 | bcd(seconds)), static_cast<uint8_t>(0x80 | bcd(sector))};
}

uint32_t scanDistance(const VideoStreamInfo& video) {
  const double groupLength = video.groups ? std::floor(static_cast<double>(video.pictures) / video.groups + 0.5) : 0;
  const double picturesInSevenSeconds =
      video.pulldown != 0 ? 168.0 : frameRateOfCode(static_cast<int32_t>(video.pictureRateCode)) * 7;
  if (groupLength < 1) return static_cast<uint32_t>(std::ceil(picturesInSevenSeconds));
  return static_cast<uint32_t>(std::ceil(picturesInSevenSeconds / groupLength));
}

ScanLinks scanLinksOf(uint32_t k, uint32_t count, uint32_t distance) {
  ScanLinks links;
  if (k > 0) links.previous = k - 1;
  if (k + 1 < count) links.next = k + 1;
  links.backward = k >= distance ? k - distance : 0;
  const uint64_t forwardLimit = static_cast<uint64_t>(k) + distance + 1;
  links.forward = forwardLimit < count ? k + distance : (count ? count - 1 : 0);
  return links;
}

std::optional<PackNumberFile> PackNumberFile::create() {
  auto file = platform::TemporaryFile::create("quorlane-svcd-");
  if (!file) return std::nullopt;
  PackNumberFile numbers(std::move(*file));
  numbers.fd_ = ::open(numbers.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (numbers.fd_ < 0) return std::nullopt;
  return numbers;
}

PackNumberFile::PackNumberFile(PackNumberFile&& other) noexcept
    : file_(std::move(other.file_)), fd_(other.fd_), writing_(other.writing_) {
  other.fd_ = -1;
}

PackNumberFile& PackNumberFile::operator=(PackNumberFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    file_ = std::move(other.file_);
    fd_ = other.fd_;
    writing_ = other.writing_;
    other.fd_ = -1;
  }
  return *this;
}

PackNumberFile::~PackNumberFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool PackNumberFile::append(uint32_t packIndex) {
  uint8_t bytes[4];
  platform::writeLe32(bytes, packIndex);
  return fd_ >= 0 && writing_ && platform::writeAll(fd_, bytes, sizeof bytes);
}

bool PackNumberFile::finishWriting() {
  if (fd_ >= 0) ::close(fd_);
  writing_ = false;
  fd_ = ::open(path().c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

bool PackNumberFile::readEntry(const DiagnosticSink& sink, uint32_t index, uint32_t& packIndex) const {
  uint8_t bytes[4] = {};
  const off_t offset = static_cast<off_t>(index) * 4;
  if (::pread(fd_, bytes, sizeof bytes, offset) != static_cast<ssize_t>(sizeof bytes)) {
    const auto fileSize = size();
    if (!fileSize) {
      sink.format("Unable to get size of SVCD temporary file %s", path().c_str());
    } else {
      sink.format("Unable to read from SVCD temporary file %s, offset = %u, size = %u", path().c_str(),
                  static_cast<unsigned>(offset), static_cast<unsigned>(*fileSize));
    }
    return false;
  }
  packIndex = platform::readLe32(bytes);
  return true;
}

bool computeScanOffsets(JobContext& job, const VideoStreamInfo& video, const std::string& programPath,
                        int programFd, PackNumberFile& packNumbers) {
  const DiagnosticSink& sink = job.diagnostics();
  if (video.pictureRateCode < 1 || video.pictureRateCode > 8) {
    sink.post("  SVCD scan offsets aborted, invalid frame rate");
    return true;
  }
  if (video.groups == 0) {
    sink.post("  SVCD scan offsets aborted, no GOP headers found");
    return true;
  }
  if (!packNumbers.finishWriting()) {
    sink.format("Unable to open SVCD temporary file %s.", packNumbers.path().c_str());
    return false;
  }
  const auto size = packNumbers.size();
  if (!size) {
    sink.format("Unable to get the size of the SVCD temporary file %s.", packNumbers.path().c_str());
    return false;
  }
  const uint32_t count = static_cast<uint32_t>(*size / 4);
  sink.format("  Calculating %d SVCD user data scan offsets for file %s", static_cast<int>(count),
              programPath.c_str());

  BitReader reader(sink);
  if (!reader.open(programPath)) return false;
  const uint32_t distance = scanDistance(video);
  PercentSteps progress;
  const auto addressOf = [&](std::optional<uint32_t> entry, SectorAddress& address) {
    uint32_t packIndex = 0;
    if (!entry) {
      address = kNoSectorAddress;
      return true;
    }
    if (!packNumbers.readEntry(sink, *entry, packIndex)) return false;
    address = sectorAddressOf(packIndex);
    return true;
  };

  uint32_t k = 0;
  for (; k < count && !reader.atEnd(); ++k) {
    if (job.abortPending()) return false;
    const int percent = static_cast<int>(static_cast<double>(k) / count * 100.0);
    if (progress.advance(percent)) {
      sink.format("SVCD Scan Offsets: %d%% - %d of %d  I-Frames.", percent, static_cast<int>(k),
                  static_cast<int>(count));
      job.reportProgress(percent);
    }
    const BlockSearch search = findScanInformationBlock(reader);
    if (search == BlockSearch::ReadError) {
      sink.format("Unable to read from program file %s.", programPath.c_str());
      return false;
    }
    if (search == BlockSearch::NotFound) break;
    const off_t position = static_cast<off_t>(reader.bitCountExact() / 8);

    const ScanLinks links = scanLinksOf(k, count, distance);
    std::array<SectorAddress, 4> addresses{};
    if (!addressOf(links.previous, addresses[0]) || !addressOf(links.next, addresses[1]) ||
        !addressOf(links.backward, addresses[2]) || !addressOf(links.forward, addresses[3]))
      return false;
    if (job.params.verbose) {
      sink.format("  i frame: %d", static_cast<int>(k));
      reportAddress(sink, "Prev", addresses[0]);
      reportAddress(sink, "Next", addresses[1]);
      reportAddress(sink, "Back", addresses[2]);
      reportAddress(sink, "Forw", addresses[3]);
    }
    uint8_t bytes[12];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) bytes[3 * i + j] = addresses[i][j];
    if (::pwrite(programFd, bytes, sizeof bytes, position) != static_cast<ssize_t>(sizeof bytes)) {
      sink.format("Unable to write to program file %s.", programPath.c_str());
      return false;
    }
  }
  if (k < count) {
    sink.format("Could not find User Data at I-frame %d in file %s.", static_cast<int>(k), programPath.c_str());
    return false;
  }
  sink.format("SVCD Scan Offsets: 100%% - %d of %d  I-Frames.", static_cast<int>(count), static_cast<int>(count));
  job.reportProgress(100);
  sink.format("  Finished calculating SVCD scan offsets for file %s", programPath.c_str());
  return true;
}

}  // namespace quorlane
