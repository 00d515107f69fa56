#include "cli/batch_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "cli/batch_display.h"
#include "cli/batch_plan.h"

namespace quorlane::cli {
namespace {

// What the batch catches: the signals that stop it (passed on to the jobs) and a terminal's Ctrl-Z.
constexpr int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};
constexpr size_t kLongestLine = 64 * 1024;

// The write end of the pipe that carries stop signals to the batch's loop.
std::atomic<int> stopPipeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void onStopSignal(int signal) {
  const int fd = stopPipeWrite.load();
  const auto number = static_cast<unsigned char>(signal);
  if (fd >= 0 && ::write(fd, &number, 1) < 0) {
    // A full pipe holds stop requests enough.
  }
}

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// Ctrl-C, SIGTERM, SIGHUP and Ctrl-Z, for as long as it lives, as bytes on a pipe the loop polls.
class StopSignals {
 public:
  StopSignals() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    stopPipeWrite = fds_[1];
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kCaughtSignals); ++i) sigaction(kCaughtSignals[i], &action, &previous_[i]);
  }
  ~StopSignals() {
    for (size_t i = 0; i < std::size(kCaughtSignals); ++i) sigaction(kCaughtSignals[i], &previous_[i], nullptr);
    stopPipeWrite = -1;
    closeQuietly(fds_[0]);
    closeQuietly(fds_[1]);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int readEnd() const { return fds_[0]; }
  // The signals that came since the last call.
  std::vector<int> take() const {
    std::vector<int> signals;
    unsigned char numbers[16];
    for (ssize_t n; (n = ::read(fds_[0], numbers, sizeof numbers)) > 0;) signals.insert(signals.end(), numbers, numbers + n);
    return signals;
  }

 private:
  int fds_[2] = {-1, -1};
  struct sigaction previous_[std::size(kCaughtSignals)] {};
};

// In the forked child: only async-signal-safe calls up to the exec. The job gets a process group
// of its own, so that a terminal's Ctrl-C reaches the batch alone, which passes it on once; it is
// sent SIGTERM when the batch dies without passing a signal on. Ctrl-Z reaches it through the
// batch too.
[[noreturn]] void execJob(char* const* argv, int errors, pid_t batch, const sigset_t& mask) {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int signal : kCaughtSignals) sigaction(signal, &defaults, nullptr);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != batch) _exit(128 + SIGTERM);
  const int nothing = open("/dev/null", O_RDONLY);
  if (nothing >= 0) dup2(nothing, STDIN_FILENO);
  dup2(errors, STDERR_FILENO);
  execv("/proc/self/exe", argv);
  _exit(127);
}

struct Child {
  size_t job;
  pid_t pid;
  int errors;            // the read end of its stderr
  std::string pending;   // the start of a line not yet ended
};

// Starts one job; nothing when no process could be made. The stop signals are held back from
// the fork to the child's reset of their handlers, so that none reaches the batch's handler there.
std::optional<Child> spawnJob(size_t job, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  sigset_t stops, mask;
  sigemptyset(&stops);
  for (int signal : kCaughtSignals) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &mask);
  const pid_t batch = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) execJob(argv.data(), fds[1], batch, mask);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  return Child{job, pid, fds[0], {}};
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return exitCodeOfStatus(status);
}

class Batch {
 public:
  Batch(const Options& options, const std::string& program, std::vector<BatchJob> jobs, BatchDisplay& display)
      : options_(options), program_(program), jobs_(std::move(jobs)), display_(display) {}

  int run() {
    while (startMore() || !running_.empty()) {
      std::vector<pollfd> watched{{signals_.readEnd(), POLLIN, 0}};
      for (const Child& child : running_) watched.push_back({child.errors, POLLIN, 0});
      if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) {
        while (!running_.empty()) end(running_.size() - 1);
        break;
      }
      for (int signal : signals_.take()) {
        if (signal == SIGTSTP) {
          suspend();
        } else {
          passOn(signal);
        }
      }
      for (size_t i = running_.size(); i-- > 0;) {
        if (watched[i + 1].revents != 0 && !readFrom(running_[i])) end(i);
      }
    }
    display_.summary(summaryText());
    if (stopSignal_ == 0) return worst_;
    std::fputs("Stopped.\n", stderr);
    return 128 + stopSignal_;
  }

 private:
  // Starts jobs up to the limit; true while one is running or waiting.
  bool startMore() {
    while (stopSignal_ == 0 && running_.size() < static_cast<size_t>(options_.jobs) && next_ < jobs_.size()) {
      const size_t job = next_++;
      display_.started(job, jobs_[job].input);
      auto child = spawnJob(job, jobArguments(program_, options_, jobs_[job]));
      if (!child) {
        display_.message(job, std::string("cannot start a process: ") + std::strerror(errno));
        record(job, 1);
        continue;
      }
      running_.push_back(std::move(*child));
    }
    return !running_.empty() || (stopSignal_ == 0 && next_ < jobs_.size());
  }

  // Every running job gets the signal, a second one as well (which ends it at once).
  void passOn(int signal) {
    if (stopSignal_ == 0) stopSignal_ = signal;
    for (const Child& child : running_) ::kill(child.pid, signal);
  }

  // Ctrl-Z: the jobs, in process groups of their own, are stopped with the batch and go on with it.
  void suspend() {
    for (const Child& child : running_) ::kill(child.pid, SIGSTOP);
    struct sigaction defaults {}, caught {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    sigaction(SIGTSTP, &defaults, &caught);
    ::raise(SIGTSTP);  // returns on SIGCONT
    sigaction(SIGTSTP, &caught, nullptr);
    for (const Child& child : running_) ::kill(child.pid, SIGCONT);
  }

  // Takes what the job wrote; false at its end.
  bool readFrom(Child& child) {
    char chunk[4096];
    const ssize_t n = ::read(child.errors, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
      if (!child.pending.empty()) take(child, child.pending);
      return false;
    }
    child.pending.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = child.pending.find('\n', start)) != std::string::npos; start = end + 1)
      take(child, child.pending.substr(start, end - start));
    child.pending.erase(0, start);
    if (child.pending.size() > kLongestLine) {
      take(child, child.pending);
      child.pending.clear();
    }
    return true;
  }

  void take(const Child& child, const std::string& line) {
    std::string stage;
    int32_t percent = 0;
    if (BatchDisplay::parseProgress(line, stage, percent)) {
      display_.progress(child.job, stage, percent);
    } else if (line != "Stopped.") {
      display_.message(child.job, line);
    }
  }

  void end(size_t index) {
    const Child child = std::move(running_[index]);
    running_.erase(running_.begin() + static_cast<ptrdiff_t>(index));
    ::close(child.errors);
    record(child.job, waitForExit(child.pid));
  }

  void record(size_t job, int exitCode) {
    worst_ = worseExitCode(worst_, exitCode);
    std::string outcome;
    if (exitCode == 0) {
      ++done_;
      outcome = "done";
    } else if (exitCode >= 128 && stopSignal_ != 0) {
      ++stopped_;
      outcome = "stopped";
    } else {
      ++failed_;
      outcome = "failed (exit " + std::to_string(exitCode) + ")";
    }
    display_.ended(job, outcome);
  }

  std::string summaryText() const {
    std::string text = std::to_string(jobs_.size()) + " inputs: " + std::to_string(done_) + " done";
    if (failed_ != 0) text += ", " + std::to_string(failed_) + " failed";
    if (stopped_ != 0) text += ", " + std::to_string(stopped_) + " stopped";
    const size_t notStarted = jobs_.size() - next_;
    if (notStarted != 0) text += ", " + std::to_string(notStarted) + " not started";
    return text + ".";
  }

  const Options& options_;
  const std::string& program_;
  std::vector<BatchJob> jobs_;
  BatchDisplay& display_;
  StopSignals signals_;
  std::vector<Child> running_;
  size_t next_ = 0;
  int stopSignal_ = 0;
  int worst_ = 0;
  size_t done_ = 0, failed_ = 0, stopped_ = 0;
};

}  // namespace

int runBatch(const Options& options, const std::string& program) {
  BatchPlan plan = planBatch(options);
  if (plan.problem) {
    std::fprintf(stderr, "%s\n", plan.problem->message.c_str());
    return plan.problem->exitCode;
  }
  winsize terminal{};
  const size_t columns = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &terminal) == 0 ? terminal.ws_col : 0;
  BatchDisplay display(stderr, ProgressDisplay::styleForStderr(options.quiet), columns);
  return Batch(options, program, std::move(plan.jobs), display).run();
}

}  // namespace quorlane::cli
