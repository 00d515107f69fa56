#pragma once
#include <optional>
#include <string>

#include "engine/job/diagnostic_sink.h"
#include "platform/files.h"

namespace quorlane {

// The files a job writes while it runs: each under a unique temporary name in the output's folder
// (".movie.mpg.Xy12Ab.m2v"), so that no file of the user's is opened, and the results reach their
// final names by a rename on the same file system. What is not moved away is removed when the
// object ends, so a failed or stopped job leaves nothing behind.
class StagedFiles {
 public:
  // Makes the temporary files, beside outputPath, for the non-empty suffixes (".mpg", ".m2v",
  // ".mp2", ...). Nothing, after a message naming the folder, when one cannot be made.
  static std::optional<StagedFiles> create(const std::string& outputPath, const std::string& programSuffix,
                                           const std::string& videoSuffix, const std::string& audioSuffix,
                                           const DiagnosticSink& sink);

  // The temporary names, empty where nothing is staged.
  std::string program() const { return nameOf(program_); }
  std::string video() const { return nameOf(video_); }
  std::string audio() const { return nameOf(audio_); }

  // Moves a staged file to its final name; false, after a message, when it stays where it is.
  bool publishProgram(const std::string& to, const DiagnosticSink& sink) { return publish(program_, to, sink); }
  bool publishVideo(const std::string& to, const DiagnosticSink& sink) { return publish(video_, to, sink); }
  bool publishAudio(const std::string& to, const DiagnosticSink& sink) { return publish(audio_, to, sink); }

 private:
  using Slot = std::optional<platform::TemporaryFile>;
  static std::string nameOf(const Slot& slot) { return slot ? slot->path() : std::string(); }
  static bool publish(Slot& slot, const std::string& to, const DiagnosticSink& sink);

  Slot program_;
  Slot video_;
  Slot audio_;
};

}  // namespace quorlane
