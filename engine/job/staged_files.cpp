#include "engine/job/staged_files.h"

namespace quorlane {
namespace {

// Leaves room for the tag and the suffix within the 255 bytes a file name may have.
constexpr size_t kLongestShownName = 200;

bool stage(std::optional<platform::TemporaryFile>& slot, const std::string& folder, const std::string& prefix,
           const std::string& suffix) {
  if (suffix.empty()) return true;
  slot = platform::TemporaryFile::createIn(folder, prefix, suffix);
  return slot.has_value();
}

}  // namespace

std::optional<StagedFiles> StagedFiles::create(const std::string& outputPath, const std::string& programSuffix,
                                               const std::string& videoSuffix, const std::string& audioSuffix,
                                               const DiagnosticSink& sink) {
  const std::string folder = platform::folderOf(outputPath);
  const std::string prefix = "." + platform::fileNameOf(outputPath).substr(0, kLongestShownName) + ".";
  StagedFiles files;
  if (stage(files.program_, folder, prefix, programSuffix) && stage(files.video_, folder, prefix, videoSuffix) &&
      stage(files.audio_, folder, prefix, audioSuffix))
    return files;
  sink.format("Unable to create a temporary file in %s.", folder.c_str());
  return std::nullopt;
}

bool StagedFiles::publish(Slot& slot, const std::string& to, const DiagnosticSink& sink) {
  if (slot && slot->moveTo(to)) return true;
  sink.format("Unable to move %s to %s.", nameOf(slot).c_str(), to.c_str());
  return false;
}

}  // namespace quorlane
