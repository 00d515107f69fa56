#include <filesystem>

#include "engine/job/bit_reader.h"
#include "engine/mux/stream_scan.h"
#include "platform/files.h"

namespace quorlane {
namespace {

// Size of an input stream file, with the messages for a missing or unreadable one.
std::optional<double> inputFileSize(const DiagnosticSink& sink, const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    sink.format("Input file %s was not found.", path.c_str());
    return std::nullopt;
  }
  const auto size = platform::fileSize(path);
  if (!size) {
    sink.format("Error getting size of input file %s.", path.c_str());
    return std::nullopt;
  }
  return static_cast<double>(*size);
}

bool startsWithSequenceHeader(const std::string& path) {
  BitReader reader;
  uint32_t code = 0;
  return reader.open(path) && reader.readBits(code, 32) && code == 0x000001B3;
}

bool looksLikeAudio(const std::string& path) {
  BitReader reader;
  uint32_t sync = 0;
  if (!reader.open(path) || !reader.readBits(sync, 12)) return false;
  if (sync == 0xFFF) return true;
  reader.close();
  return reader.open(path) && reader.findSyncWord(0x0B77, 16);
}

}  // namespace

std::optional<StreamSizes> identifyStreams(JobContext& job, StreamSet streams) {
  const DiagnosticSink& sink = job.diagnostics();
  StreamSizes sizes;
  if (streams.video) {
    const auto size = inputFileSize(sink, job.videoStreamName);
    if (!size) return std::nullopt;
    if (!startsWithSequenceHeader(job.videoStreamName)) {
      sink.format("File %s is not a 11172-2 or 13818-2 Video stream.", job.videoStreamName.c_str());
      return std::nullopt;
    }
    sizes.video = *size;
  }
  if (streams.audio) {
    const auto size = inputFileSize(sink, job.audioStreamName);
    if (!size) return std::nullopt;
    if (!looksLikeAudio(job.audioStreamName)) {
      sink.format("File %s is not an AC3 or MPEG Audio stream.", job.audioStreamName.c_str());
      return std::nullopt;
    }
    sizes.audio = *size;
  }
  return sizes;
}

}  // namespace quorlane
