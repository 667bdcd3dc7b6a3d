// Child processes for the end-to-end tests: run a program, feed it nothing, collect
// its stdout and stderr, optionally on a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tovanta::test {

struct RunResult {
  int exitCode = -1;  // the exit status, or 128 + signal number
  std::string out;
  std::string err;
};

class Process {
 public:
  // Starts argv[0] with the given arguments; stdin is /dev/null. With stderrOnPty the
  // child's stderr is the slave side of a new pseudo-terminal (stdout stays a pipe).
  explicit Process(const std::vector<std::string>& argv, bool stderrOnPty = false);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Reads until stdout holds at least `lines` complete lines or the timeout passes;
  // true when it does.
  bool WaitForStdoutLines(size_t lines, std::chrono::milliseconds timeout);
  void Signal(int sig);
  // Reads everything until the child ends (killing it after the timeout) and reaps it.
  RunResult Wait(std::chrono::milliseconds timeout = std::chrono::minutes(4));

  const std::string& Stdout() const { return result_.out; }
  pid_t Pid() const { return pid_; }

 private:
  // Reads what is available within the given time; false when both streams are closed.
  bool Pump(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  RunResult result_;
};

// Runs a program to its end.
RunResult RunProgram(const std::vector<std::string>& argv);

}  // namespace tovanta::test
