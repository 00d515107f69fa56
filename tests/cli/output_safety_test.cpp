// What a conversion does to the files around it, through the command line: nothing the user had
// is changed, nothing is left behind, and the exit code and message say what happened.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ffmpeg_inputs.h"
#include "tests/support/test_support.h"

namespace quorlane::test {
namespace {

namespace fs = std::filesystem;

const std::string kMine = "the user's own file";

std::string program() { return binaryDir() + "/quorlane-convert"; }

CommandResult runCli(const std::string& arguments) {
  return runCommand(shellQuote(program()) + " " + arguments + " </dev/null");
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void writeText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(writeFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()))) << path;
}

std::string readText(const std::string& path) {
  const std::vector<uint8_t> bytes = readFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A tmpfs mounted on a fresh folder for the length of a test (the tests run as root).
class ScratchMount {
 public:
  ScratchMount(const std::string& folder, const std::string& options) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Mounts it again read-only.
  bool makeReadOnly() {
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// The user's files next to the output and named like the job's streams, the old output
// included, stay as they were; the derived names cut at the dot of the file name only, so a
// folder with a dot ("Holiday.2024/clip") does not lead to "Holiday.mpg" beside it.
TEST(OutputSafety, FilesOfTheUserAreNeitherOpenedNorReplaced) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  fs::create_directory(dir.path() / "Holiday.2024");
  const std::string input = makeClip(dir, "Holiday.2024/clip", 1.0);
  const std::vector<std::string> mine = {"Holiday.mpg", "Holiday.m2v", "Holiday.mp2", "Holiday.2024/clip.m2v",
                                         "Holiday.2024/clip.mp2"};
  for (const std::string& name : mine) writeText(dir.file(name), kMine);

  const CommandResult result = runCli("-q " + shellQuote(input));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (const std::string& name : mine) EXPECT_EQ(readText(dir.file(name)), kMine) << name;
  EXPECT_EQ(fileNamesIn(dir.file("Holiday.2024")),
            (std::vector<std::string>{"clip", "clip.m2v", "clip.mp2", "clip.mpg"}));
  EXPECT_TRUE(decodesCleanly(dir.file("Holiday.2024/clip.mpg")));
}

// A full disk fails the job with exit 1, whether the encoding or the multiplexing meets it; the
// old output stays whole and no temporary file is left.
TEST(OutputSafety, FullDiskLeavesTheOldOutputAndNothingElse) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  // About 650 kB of video, 220 kB of sound and 900 kB of program stream.
  const std::string input = makeClip(dir, "clip.avi", 8.0);
  for (const char* size : {"256k", "1m"}) {
    SCOPED_TRACE(std::string("a disk of ") + size);
    ScratchMount disk(dir.file(std::string("disk") + size), std::string("size=") + size);
    QUORLANE_REQUIRE(disk.mounted(), "a tmpfs could not be mounted (the test needs root): " << std::strerror(errno));
    const std::string output = dir.file(std::string("disk") + size + "/clip.mpg");
    writeText(output, kMine);

    const CommandResult result = runCli("-q -o " + shellQuote(output) + " " + shellQuote(input));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(fileNamesIn(fs::path(output).parent_path().string()), std::vector<std::string>{"clip.mpg"});
    EXPECT_TRUE(readText(output) == kMine) << "the old output was changed";
  }
}

// Outputs that cannot or must not be written are refused before any encoding, with the reason.
TEST(OutputSafety, UnusableOutputsAreRefusedBeforeEncoding) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const std::string input = makeClip(dir, "clip.avi", 0.4);
  fs::create_directory(dir.file("folder"));
  ScratchMount readOnly(dir.file("readonly"), "size=1m");
  QUORLANE_REQUIRE(readOnly.mounted() && readOnly.makeReadOnly(), "a read-only tmpfs could not be mounted");
  struct Case {
    std::string arguments;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"-o " + shellQuote(dir.file("folder")), 1, "The output " + dir.file("folder") + " is a folder."},
      {"-o " + shellQuote(dir.file("missing/out.mpg")), 1,
       "The output folder " + dir.file("missing") + " does not exist."},
      {"-o " + shellQuote(dir.file("readonly/out.mpg")), 1,
       "The output folder " + dir.file("readonly") + " is not writable."},
      {"-o " + shellQuote(input), 2, "the output would replace the input"},
      {"-o " + shellQuote(dir.file("./../" + dir.path().filename().string() + "/clip.avi")), 2,
       "the output would replace the input"},
      {"-t dvd -o " + shellQuote(dir.file("out.m2v")), 2, "the output would have the name of one of the job's own streams"},
      {"-t vcd -o " + shellQuote(dir.file("out.m1v")), 2, "the output would have the name of one of the job's own streams"},
      {"-o " + shellQuote(dir.file("out.mp2")), 2, "the output would have the name of one of the job's own streams"},
  };
  for (const Case& c : cases) {
    const CommandResult result = runCli(c.arguments + " " + shellQuote(input));
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.output;
    EXPECT_TRUE(contains(result.output, c.message)) << c.arguments << "\n" << result.output;
    EXPECT_FALSE(contains(result.output, "Video:")) << "encoding started: " << c.arguments;
  }
  EXPECT_EQ(fileNamesIn(dir.path().string()), (std::vector<std::string>{"clip.avi", "folder", "readonly"}));
}

// Two jobs at once with one output name share no file: both succeed and the output is one of the
// two results, whole.
TEST(OutputSafety, ConcurrentJobsWithOneOutputEachWriteTheirOwnFiles) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg", "ffprobe");
  TempDir dir;
  const std::string shorter = makeClip(dir, "short.avi", 2.0);
  const std::string longer = makeClip(dir, "long.avi", 3.0);
  const std::string output = dir.file("out.mpg");
  const std::string job = shellQuote(program()) + " -q -o " + shellQuote(output) + " ";
  const CommandResult both = runCommand(job + shellQuote(shorter) + " & first=$!; " + job + shellQuote(longer) +
                                        " & second=$!; wait $first; a=$?; wait $second; echo \"exits $a $?\"");
  EXPECT_TRUE(contains(both.output, "exits 0 0")) << both.output;
  EXPECT_EQ(fileNamesIn(dir.path().string()), (std::vector<std::string>{"long.avi", "out.mpg", "short.avi"}));
  EXPECT_TRUE(decodesCleanly(output));
  const CommandResult counted = runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                           "stream=nb_read_frames -of default=nw=1:nk=1 " +
                                           shellQuote(output));
  EXPECT_TRUE(counted.output == "50\n" || counted.output == "75\n") << counted.output;
}

// A reader that closes the progress stream early stops the display, not the job.
TEST(OutputSafety, ClosedProgressPipeOnlyStopsTheDisplay) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const std::string input = makeClip(dir, "clip.avi", 2.0);
  const std::string status = dir.file("status");
  const CommandResult result = runCommand("(" + shellQuote(program()) + " " + shellQuote(input) +
                                          "; echo $? > " + shellQuote(status) + ") 2>&1 | head -c 10");
  EXPECT_EQ(result.output.size(), 10u) << result.output;
  EXPECT_EQ(readText(status), "0\n");
  EXPECT_TRUE(decodesCleanly(dir.file("clip.mpg")));
}

// --info refuses what is not a regular file at once (a FIFO would block its open) and a missing
// file exits 3.
TEST(OutputSafety, InfoTakesRegularFilesOnly) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.avi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases = {{fifo, "is not a regular file."},
                                   {dir.path().string(), "is not a regular file."},
                                   {dir.file("missing.avi"), "does not exist."}};
  for (const Case& c : cases) {
    const CommandResult result = runCommand("timeout 60 " + shellQuote(program()) + " --info " + shellQuote(c.path));
    EXPECT_EQ(result.exitCode, 3) << c.path << "\n" << result.output;
    EXPECT_TRUE(contains(result.output, c.path + " " + c.reason)) << result.output;
  }
}

}  // namespace
}  // namespace quorlane::test
