#pragma once
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace quorlane::test {

// A fresh folder under the system temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct CommandResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

// Runs a shell command line and collects its output.
CommandResult runCommand(const std::string& commandLine);
// Quotes one argument for the shell.
std::string shellQuote(const std::string& text);
// True when the program is found on PATH.
bool haveTool(const std::string& program);
// The programs of the list not found on PATH, joined with ", "; empty when all are there.
std::string missingTools(std::initializer_list<const char*> programs);
// True when the environment variable CI is set (and not "false" or "0"): there a test whose
// tools or binaries are missing fails, naming them, instead of being skipped.
bool underCi();

std::vector<uint8_t> readFileBytes(const std::string& path);
// False when the file could not be written whole.
bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Names of the entries of a folder, sorted.
std::vector<std::string> fileNamesIn(const std::string& folder);

// Folder of the built binaries (QUORLANE_BIN_DIR), and of the source tree.
std::string binaryDir();
std::string sourceDir();

}  // namespace quorlane::test

namespace quorlane::test {

// Runs ffmpeg quietly with the given arguments (already quoted): "ffmpeg -hide_banner -loglevel error -y ARGS".
CommandResult runFfmpeg(const std::string& arguments);

// ffprobe's size, rate, frame count, sample rate and channels of one stream of a file ("v:0",
// "a:0"), by field name; the fields ffprobe does not know for the stream are missing or "N/A".
std::map<std::string, std::string> probeStreamFields(const std::string& path, const std::string& stream);
// The same for chosen fields ("nb_read_frames,sample_rate"), with ffprobe options before the file
// ("-count_frames").
std::map<std::string, std::string> probeStreamEntries(const std::string& path, const std::string& stream,
                                                      const std::string& entries, const std::string& options = "");

}  // namespace quorlane::test

// In a test body or SetUp: skips the test when one of the programs is missing from PATH, or,
// under CI, fails it naming them.
#define QUORLANE_REQUIRE_TOOLS(...)                                                              \
  do {                                                                                           \
    const std::string quorlaneMissing = ::quorlane::test::missingTools({__VA_ARGS__});            \
    if (!quorlaneMissing.empty()) {                                                              \
      if (::quorlane::test::underCi()) FAIL() << "missing: " << quorlaneMissing;                 \
      GTEST_SKIP() << "missing: " << quorlaneMissing;                                            \
    }                                                                                            \
  } while (false)

// The same for any other precondition of a test: what names what is missing.
#define QUORLANE_REQUIRE(condition, what)            \
  do {                                               \
    if (!(condition)) {                              \
      if (::quorlane::test::underCi()) FAIL() << what; \
      GTEST_SKIP() << what;                          \
    }                                                \
  } while (false)
