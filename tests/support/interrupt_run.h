#pragma once
// Runs a program, sends it SIGINT once its stderr shows a progress line ("...%\n"), and collects
// how it ended.
#include <string>
#include <vector>

namespace quorlane::test {

struct InterruptedRun {
  bool signalled = false;  // the progress line came and the signal was sent
  bool exited = false;     // the program ended by exiting (not by a signal)
  int exitCode = -1;
  std::string errors;      // all the program wrote to stderr
};

InterruptedRun runAndInterruptAtFirstProgress(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace quorlane::test
