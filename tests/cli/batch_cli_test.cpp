// Several inputs through the command line: each job in a process of its own, -j at a time, the
// worst job's exit code, and nothing started when the outputs would clash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/convert_runs.h"
#include "tests/support/ffmpeg_inputs.h"
#include "tests/support/test_support.h"

namespace quorlane::test {
namespace {

namespace fs = std::filesystem;

// Two good clips and a file that is no media among them, two at a time: the bad one fails with 3
// and the others are whole, decodable and the same bytes as one conversion of each alone.
TEST(BatchConversion, ABadInputFailsAloneAndTheWorstCodeIsReturned) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const std::string first = makeClip(dir, "first.avi", 1.0);
  const std::string second = makeClip(dir, "second.avi", 1.5);
  const std::string bad = dir.file("bad.avi");
  ASSERT_TRUE(writeFileBytes(bad, std::vector<uint8_t>(64, 'x')));
  fs::create_directory(dir.path() / "out");
  const std::string out = dir.file("out");

  const CommandResult batch = runConvert({"-t", "vcd", "-j", "2", "-o", out, first, bad, second});
  EXPECT_EQ(batch.exitCode, 3) << batch.output;
  EXPECT_TRUE(contains(batch.output, bad + ": failed (exit 3)")) << batch.output;
  EXPECT_TRUE(contains(batch.output, bad + ": error convert to mpeg")) << batch.output;
  EXPECT_TRUE(contains(batch.output, first + ": done")) << batch.output;
  EXPECT_TRUE(contains(batch.output, "3 inputs: 2 done, 1 failed.")) << batch.output;
  EXPECT_EQ(fileNamesIn(out), (std::vector<std::string>{"first.mpg", "second.mpg"}));

  for (const char* name : {"first", "second"}) {
    SCOPED_TRACE(name);
    const std::string output = out + "/" + name + ".mpg";
    EXPECT_TRUE(decodesCleanly(output));
    const std::string alone = dir.file(std::string(name) + ".alone.mpg");
    ASSERT_EQ(runConvert({"-q", "-t", "vcd", "-o", alone, dir.file(std::string(name) + ".avi")}).exitCode, 0);
    EXPECT_EQ(readFileBytes(output), readFileBytes(alone));
  }
}

// Without -o each output goes beside its input; "ALL to AVI" names them input.avi; -q shows
// nothing of a batch that succeeds.
TEST(BatchConversion, OutputsBesideTheInputsAndQuiet) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  fs::create_directory(dir.path() / "a");
  fs::create_directory(dir.path() / "b");
  const std::string first = makeClip(dir, "a/clip.avi", 0.6);
  const std::string second = makeClip(dir, "b/clip.avi", 0.6);
  const CommandResult batch = runConvert({"-q", "-t", "avi", "-j", "3", first, second});
  EXPECT_EQ(batch.exitCode, 0) << batch.output;
  EXPECT_EQ(batch.output, "");
  for (const std::string& input : {first, second}) {
    EXPECT_TRUE(decodesCleanly(input + ".avi")) << input;
    EXPECT_EQ(fileNamesIn(fs::path(input).parent_path().string()),
              (std::vector<std::string>{"clip.avi", "clip.avi.avi"}));
  }
}

// What would clash is refused before any job starts: nothing is written.
TEST(BatchConversion, ClashesAreRefusedBeforeAnythingStarts) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  fs::create_directory(dir.path() / "x");
  fs::create_directory(dir.path() / "y");
  fs::create_directory(dir.path() / "out");
  const std::string x = makeClip(dir, "x/clip.avi", 0.4);
  const std::string y = makeClip(dir, "y/clip.avi", 0.4);
  const std::string beside = makeClip(dir, "x/clip.mp4", 0.4);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"one name in the folder", {"-o", dir.file("out"), x, y}, 2, "two inputs would give the same output"},
      {"one name beside each other", {x, beside}, 2, "two inputs would give the same output"},
      {"-o is a file", {"-o", x, beside, y}, 2, "With several inputs -o names a folder"},
      {"-o is missing", {"-o", dir.file("none"), x, y}, 1, "does not exist"},
      {"-j 0", {"-j", "0", x, y}, 2, "Usage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result = runConvert(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_TRUE(contains(result.output, c.message)) << result.output;
    EXPECT_FALSE(contains(result.output, "started")) << result.output;
  }
  EXPECT_EQ(fileNamesIn(dir.file("x")), (std::vector<std::string>{"clip.avi", "clip.mp4"}));
  EXPECT_EQ(fileNamesIn(dir.file("y")), std::vector<std::string>{"clip.avi"});
  EXPECT_TRUE(fileNamesIn(dir.file("out")).empty());
}

// Starts the program in a process group of its own with stderr to a file and waits until a file
// whose name starts with a dot (a job's temporary file) shows in the folder.
pid_t startWorking(const std::vector<std::string>& arguments, const std::string& folder, const std::string& errors) {
  const std::string binary = convertProgram();
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::dup2(errorFile, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(errorFile);
  ::setpgid(child, child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (bool working = false; !working && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const std::string& name : fileNamesIn(folder)) working = working || name[0] == '.';
  }
  return child;
}

// Sends the signal to the working program's group, as a terminal sends Ctrl-C to its foreground
// group, and returns the wait status.
int signalOnceWorking(const std::vector<std::string>& arguments, const std::string& folder, const std::string& errors,
                      int signal) {
  const pid_t child = startWorking(arguments, folder, errors);
  ::kill(-child, signal);
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// The state letter of a process (R, S, T, ...) from /proc.
char processState(pid_t pid) {
  const std::vector<uint8_t> bytes = readFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat(bytes.begin(), bytes.end());
  const size_t end = stat.rfind(") ");
  return end == std::string::npos ? '?' : stat[end + 2];
}

std::vector<pid_t> childrenOf(pid_t pid) {
  const std::string id = std::to_string(pid);
  const std::vector<uint8_t> bytes = readFileBytes("/proc/" + id + "/task/" + id + "/children");
  std::istringstream words(std::string(bytes.begin(), bytes.end()));
  std::vector<pid_t> children;
  for (pid_t child = 0; words >> child;) children.push_back(child);
  return children;
}

// Ctrl-C, SIGTERM and SIGHUP to the batch stop every running job the same way, start no more,
// and leave no file behind; the exit code is 128 plus the signal. The jobs do not get the
// group's signal a second time (which would end them at once).
// Three copies of a long sound (many small blocks, still running when a signal comes), two at a
// time, into the folder "out": the arguments.
std::vector<std::string> threeLongJobs(const TempDir& dir) {
  const std::string first = makeWithFfmpeg(dir, "one.wav", "-f lavfi -i sine=sample_rate=8000 -t 120 -c:a pcm_u8");
  std::vector<std::string> arguments{"-j", "2", "-o", dir.file("out"), first};
  for (const char* name : {"two.wav", "three.wav"}) {
    fs::copy_file(first, dir.path() / name);
    arguments.push_back(dir.file(name));
  }
  fs::create_directory(dir.path() / "out");
  return arguments;
}

TEST(BatchConversion, StopSignalsStopEveryJobAndLeaveNothingBehind) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const std::vector<std::string> arguments = threeLongJobs(dir);
  const std::string out = dir.file("out");
  const std::string errors = dir.file("errors.txt");

  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const int status = signalOnceWorking(arguments, out, errors, signal);
    const std::vector<uint8_t> bytes = readFileBytes(errors);
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << text;
    EXPECT_TRUE(contains(text, "3 inputs: 0 done, 2 stopped, 1 not started.")) << text;
    EXPECT_TRUE(contains(text, "Stopped.")) << text;
    EXPECT_TRUE(fileNamesIn(out).empty()) << ::testing::PrintToString(fileNamesIn(out));
  }

  // A batch killed outright: its jobs get SIGTERM and clean up after themselves.
  const int status = signalOnceWorking(arguments, out, errors, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fileNamesIn(out).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fileNamesIn(out).empty()) << ::testing::PrintToString(fileNamesIn(out));
}

// Ctrl-Z stops the running jobs with the batch (they are in process groups of their own, out of
// the terminal's reach) and the batch's SIGCONT lets them go on to a whole result.
TEST(BatchConversion, CtrlZSuspendsTheJobsWithTheBatch) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const std::vector<std::string> arguments = threeLongJobs(dir);
  const std::string errors = dir.file("errors.txt");
  const pid_t batch = startWorking(arguments, dir.file("out"), errors);
  ::kill(-batch, SIGTSTP);
  int status = 0;
  ASSERT_EQ(::waitpid(batch, &status, WUNTRACED), batch);
  ASSERT_TRUE(WIFSTOPPED(status));
  const std::vector<pid_t> jobs = childrenOf(batch);
  EXPECT_EQ(jobs.size(), 2u);
  for (const pid_t job : jobs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (processState(job) != 'T' && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(processState(job), 'T') << "job " << job;
  }
  ::kill(-batch, SIGCONT);
  ASSERT_EQ(::waitpid(batch, &status, 0), batch);
  const std::vector<uint8_t> bytes = readFileBytes(errors);
  const std::string text(bytes.begin(), bytes.end());
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_TRUE(contains(text, "3 inputs: 3 done.")) << text;
  EXPECT_EQ(fileNamesIn(dir.file("out")), (std::vector<std::string>{"one.mpg", "three.mpg", "two.mpg"}));
}

}  // namespace
}  // namespace quorlane::test
