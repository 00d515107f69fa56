#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "engine/job/job_context.h"
#include "tests/support/test_support.h"

namespace quorlane::test {

// One of the ten presets, with the picture size and audio rate its format expects.
struct TargetCase {
  const char* name;
  TargetFormat target;
  bool pal;
  int width;
  int height;
  int audioRate;

  double frameRate() const { return pal ? 25.0 : 30000.0 / 1001.0; }
};

const std::vector<TargetCase>& allTargets();
std::string caseName(const TargetCase& target);
// How GoogleTest names a case in its output.
void PrintTo(const TargetCase& target, std::ostream* out);

// Elementary streams made by ffmpeg the way our encoders make them for the target.
// extraArguments go in front of the output name (for example "-frames:v 24").
bool makeVideoStream(const TargetCase& target, const std::string& path, double seconds,
                     const std::string& extraArguments = "");
bool makeAudioStream(const std::string& path, int sampleRate, double seconds);

// A job set up with a preset, its streams named beside program.mpg in a folder, and every
// message of the stages kept.
class MuxJob {
 public:
  MuxJob(const TempDir& dir, TargetFormat target, bool pal);
  MuxJob(const MuxJob&) = delete;
  MuxJob& operator=(const MuxJob&) = delete;

  JobContext job;
  std::vector<std::string> messages;

  bool multiplex(bool video = true, bool audio = true);
  bool saw(const std::string& text) const;
  std::string transcript() const;

 private:
  DiagnosticSink sink_;
};

// Points the system temporary folder ($TMPDIR) at a folder for the lifetime of the object.
class ScopedTemporaryFolder {
 public:
  explicit ScopedTemporaryFolder(const std::string& folder);
  ~ScopedTemporaryFolder();
  ScopedTemporaryFolder(const ScopedTemporaryFolder&) = delete;
  ScopedTemporaryFolder& operator=(const ScopedTemporaryFolder&) = delete;
  // Names of the files in the folder.
  std::vector<std::string> files() const;

 private:
  std::string folder_;
  bool hadPrevious_ = false;
  std::string previous_;
};

}  // namespace quorlane::test
