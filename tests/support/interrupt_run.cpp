#include "tests/support/interrupt_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorlane::test {

InterruptedRun runAndInterruptAtFirstProgress(const std::string& program, const std::vector<std::string>& arguments,
                                              int signal) {
  InterruptedRun run;
  int errors[2];
  if (pipe(errors) != 0) return run;
  const pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    dup2(errors[1], STDERR_FILENO);
    close(errors[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(errors[1]);
  char chunk[256];
  for (ssize_t n; (n = read(errors[0], chunk, sizeof chunk)) > 0;) {
    run.errors.append(chunk, static_cast<size_t>(n));
    if (!run.signalled && run.errors.find("%\n") != std::string::npos) {
      kill(child, signal);
      run.signalled = true;
    }
  }
  close(errors[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return run;
  run.exited = WIFEXITED(status);
  if (run.exited) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace quorlane::test
