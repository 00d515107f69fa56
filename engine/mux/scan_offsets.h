#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/job/job_context.h"
#include "engine/mux/stream_info.h"
#include "platform/files.h"

namespace quorlane {

using SectorAddress = std::array<uint8_t, 3>;
inline constexpr SectorAddress kNoSectorAddress = {0xFF, 0xFF, 0xFF};

// The BCD minute, second and sector (75 per second) of a pack index, as in the scan-information
// user data of SuperVCD I pictures.
SectorAddress sectorAddressOf(uint32_t packIndex);

// How many I pictures a fast scan jumps: about seven seconds' worth of groups.
uint32_t scanDistance(const VideoStreamInfo& video);

// The I pictures (indexes into the pack-number list) that I picture k points at.
struct ScanLinks {
  std::optional<uint32_t> previous;
  std::optional<uint32_t> next;
  uint32_t backward = 0;
  uint32_t forward = 0;
};
ScanLinks scanLinksOf(uint32_t k, uint32_t count, uint32_t distance);

// The temporary list of the pack index of every I picture, in stream order.
class PackNumberFile {
 public:
  // Creates the file in the system temporary folder; nothing on failure.
  static std::optional<PackNumberFile> create();

  const std::string& path() const { return file_.path(); }
  bool append(uint32_t packIndex);
  // Ends writing; the entries can be read from then on.
  bool finishWriting();
  bool isWriting() const { return fd_ >= 0 && writing_; }
  // Reads entry index, with the messages for a failed read.
  bool readEntry(const DiagnosticSink& sink, uint32_t index, uint32_t& packIndex) const;
  std::optional<uint64_t> size() const { return platform::fileSize(file_.path()); }

  PackNumberFile(PackNumberFile&& other) noexcept;
  PackNumberFile& operator=(PackNumberFile&& other) noexcept;
  ~PackNumberFile();

 private:
  explicit PackNumberFile(platform::TemporaryFile file) : file_(std::move(file)) {}
  platform::TemporaryFile file_;
  int fd_ = -1;
  bool writing_ = true;
};

// Fills the scan-information blocks of the finished SuperVCD program file in place. The
// program file must be complete on disk; programFd is open for writing.
bool computeScanOffsets(JobContext& job, const VideoStreamInfo& video, const std::string& programPath,
                        int programFd, PackNumberFile& packNumbers);

}  // namespace quorlane
