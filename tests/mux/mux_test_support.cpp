#include "tests/mux/mux_test_support.h"

#include <cstdlib>
#include <filesystem>

#include "engine/job/presets.h"
#include "engine/mux/mux_stage.h"

namespace quorlane::test {
namespace {

void keepMessage(intptr_t context, const char* text) {
  reinterpret_cast<std::vector<std::string>*>(context)->push_back(text);
}

std::string videoArguments(const TargetCase& target) {
  const std::string gop = target.target == kTargetDvd && target.pal ? "12" : "15";
  const std::string common = " -g " + gop + " -bf 2 -aspect 4:3";
  switch (target.target) {
    case kTargetMpeg1: return "-c:v mpeg1video -b:v 1800k" + common;
    case kTargetVideoCd:
      return "-c:v mpeg1video -b:v 1150k -minrate 1150k -maxrate 1150k -bufsize 327680" + common;
    case kTargetMpeg2: return "-c:v mpeg2video -b:v 6000k" + common;
    case kTargetSuperVcd: return "-c:v mpeg2video -b:v 1800k -maxrate 2000k -bufsize 600000" + common;
    default: return "-c:v mpeg2video -b:v 6000k -maxrate 9800k -bufsize 1835008" + common;
  }
}

}  // namespace

const std::vector<TargetCase>& allTargets() {
  static const std::vector<TargetCase> targets = {
      {"Mpeg1", kTargetMpeg1, true, 352, 288, 44100},     {"Mpeg1", kTargetMpeg1, false, 352, 240, 44100},
      {"VideoCd", kTargetVideoCd, true, 352, 288, 44100}, {"VideoCd", kTargetVideoCd, false, 352, 240, 44100},
      {"Mpeg2", kTargetMpeg2, true, 720, 576, 48000},     {"Mpeg2", kTargetMpeg2, false, 720, 480, 48000},
      {"SuperVcd", kTargetSuperVcd, true, 480, 576, 44100}, {"SuperVcd", kTargetSuperVcd, false, 480, 480, 44100},
      {"Dvd", kTargetDvd, true, 720, 576, 48000},         {"Dvd", kTargetDvd, false, 720, 480, 48000},
  };
  return targets;
}

std::string caseName(const TargetCase& target) { return std::string(target.name) + (target.pal ? "Pal" : "Ntsc"); }

void PrintTo(const TargetCase& target, std::ostream* out) { *out << caseName(target); }

bool makeVideoStream(const TargetCase& target, const std::string& path, double seconds,
                     const std::string& extraArguments) {
  const std::string rate = target.pal ? "25" : "30000/1001";
  const std::string size = std::to_string(target.width) + "x" + std::to_string(target.height);
  const std::string container = target.target > kTargetVideoCd ? "mpeg2video" : "mpeg1video";
  const auto result = runFfmpeg("-f lavfi -i testsrc2=size=" + size + ":rate=" + rate + " -t " +
                                std::to_string(seconds) + " -pix_fmt yuv420p " + videoArguments(target) + " " +
                                extraArguments + " -f " + container + " " + shellQuote(path));
  return result.exitCode == 0;
}

bool makeAudioStream(const std::string& path, int sampleRate, double seconds) {
  const auto result = runFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(sampleRate) +
                                " -t " + std::to_string(seconds) + " -ac 2 -c:a mp2 -b:a 224k -f mp2 " +
                                shellQuote(path));
  return result.exitCode == 0;
}

MuxJob::MuxJob(const TempDir& dir, TargetFormat target, bool pal)
    : sink_(keepMessage, reinterpret_cast<intptr_t>(&messages)) {
  std::string videoName = dir.file(usesMpeg2Syntax(target) ? "program.m2v" : "program.m1v");
  applyPreset(job.params, target, pal, true, videoName);
  job.programFileName = dir.file("program.mpg");
  job.videoStreamName = videoName;
  job.audioStreamName = dir.file("program.mp2");
  job.sink = &sink_;
}

bool MuxJob::multiplex(bool video, bool audio) {
  job.jobRunning = 1;
  const bool ok = multiplexStreams(job, video, audio);
  job.jobRunning = 0;
  return ok;
}

bool MuxJob::saw(const std::string& text) const {
  for (const auto& message : messages)
    if (message.find(text) != std::string::npos) return true;
  return false;
}

std::string MuxJob::transcript() const {
  std::string all;
  for (const auto& message : messages) all += message + "\n";
  return all;
}

ScopedTemporaryFolder::ScopedTemporaryFolder(const std::string& folder) : folder_(folder) {
  std::filesystem::create_directories(folder_);
  if (const char* previous = std::getenv("TMPDIR")) {
    hadPrevious_ = true;
    previous_ = previous;
  }
  ::setenv("TMPDIR", folder_.c_str(), 1);
}

ScopedTemporaryFolder::~ScopedTemporaryFolder() {
  if (hadPrevious_) {
    ::setenv("TMPDIR", previous_.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

std::vector<std::string> ScopedTemporaryFolder::files() const { return fileNamesIn(folder_); }

}  // namespace quorlane::test
