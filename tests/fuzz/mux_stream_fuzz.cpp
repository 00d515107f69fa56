// libFuzzer target: the stream scanners and the multiplexer on arbitrary elementary streams.
// The first byte picks the format, the rest is split between the video and the audio file.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/job/presets.h"
#include "engine/mux/mux_stage.h"

namespace {

// A folder for the files of one run, removed when the fuzzer exits.
struct RunFolder {
  std::string path;
  RunFolder() {
    path = (std::filesystem::temp_directory_path() / ("quorlane-mux-fuzz-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(path);
  }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const RunFolder run;
  const std::string& folder = run.path;
  quorlane::JobContext job;
  std::string videoName = folder + "/stream.m2v";
  quorlane::applyPreset(job.params, data[0] % 5, (data[0] & 0x80) != 0, true, videoName);
  job.videoStreamName = videoName;
  job.audioStreamName = folder + "/stream.mp2";
  job.programFileName = folder + "/program.mpg";
  const size_t videoBytes = (size - 1) / 2;
  writeFile(job.videoStreamName, data + 1, videoBytes);
  writeFile(job.audioStreamName, data + 1 + videoBytes, size - 1 - videoBytes);
  job.jobRunning = 1;
  quorlane::multiplexStreams(job, true, true);
  return 0;
}
