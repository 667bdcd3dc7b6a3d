/*
 * Runs a child process and gathers its stdout and stderr in result_; both calls that wait are
 * built on Pump. Pump polls the two streams together, so the child cannot block on one full stream
 * while the parent is held up reading the other. A descriptor of -1 marks a stream that has ended,
 * and a pid_ of -1 a reaped child, which the destructor and Signal then leave alone.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tovanta::test {

Process::Process(const std::vector<std::string>& argv, bool stderrOnPty) {
  int outPipe[2];
  int errSide[2];  // [0] the parent reads, [1] the child's stderr
  if (::pipe(outPipe) != 0) std::abort();
  if (stderrOnPty) {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 100;
    if (::openpty(&errSide[0], &errSide[1], nullptr, nullptr, &ws) != 0) std::abort();
  } else if (::pipe(errSide) != 0) {
    std::abort();
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errSide[1], 2);
    ::close(outPipe[0]);
    ::close(errSide[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    // Reached only if execv failed; _exit skips the exit handlers and stdio buffers copied from
    // the parent, which must not run or be flushed twice.
    _exit(127);
  }
  ::close(outPipe[1]);
  ::close(errSide[1]);
  // The parent's copies of the child's ends are closed by now; while they stayed open, read could
  // not report the end of a stream.
  outFd_ = outPipe[0];
  errFd_ = errSide[0];
}

Process::~Process() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) ::close(outFd_);
  if (errFd_ >= 0) ::close(errFd_);
}

bool Process::Pump(std::chrono::milliseconds timeout) {
  pollfd fds[2];
  int n = 0;
  if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
  if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
  if (n == 0) return false;
  // A timeout or an interrupted poll counts as still open, so the callers keep their own
  // deadlines.
  if (::poll(fds, n, static_cast<int>(timeout.count())) <= 0) return true;
  for (int i = 0; i < n; ++i) {
    // POLLHUP can come without POLLIN once the writer has gone, and the read below must still see
    // that end.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[65536];
    const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
    const bool isOut = fds[i].fd == outFd_;
    if (got > 0) {
      (isOut ? result_.out : result_.err).append(buf, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // End of the stream (a pseudo-terminal reports EIO once the child has closed it).
      ::close(fds[i].fd);
      (isOut ? outFd_ : errFd_) = -1;
    }
  }
  return true;
}

bool Process::WaitForStdoutLines(size_t lines, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Counts all output since the start, so `lines` is a total, not a number of new lines.
  while (static_cast<size_t>(std::count(result_.out.begin(), result_.out.end(), '\n')) < lines) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!Pump(std::min(left, std::chrono::milliseconds(50)))) return false;
  }
  return true;
}

void Process::Signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

RunResult Process::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Pump(std::chrono::milliseconds(100))) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      break;
    }
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child ended by SIGKILL, number 9, gives 128 + 9 = 137.
  result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result_;
}

RunResult RunProgram(const std::vector<std::string>& argv) { return Process(argv).Wait(); }

}  // namespace tovanta::test
