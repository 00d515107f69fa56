#pragma once
// Runs a program, sends it a signal (SIGINT unless told) once its stderr shows a progress line ("...%\n"), and collects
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

InterruptedRun runAndInterruptAtFirstProgress(const std::string& program, const std::vector<std::string>& arguments,
                                              int signal = 2 /* SIGINT */);

}  // namespace quorlane::test
