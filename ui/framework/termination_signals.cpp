/*
 * Moves signals out of handler context through a process-wide, non-blocking pipe.
 * InstallTerminationSignals makes the pipe before it sets any handler; TerminationNotifier then
 * watches the read end and passes each byte to its callback from the event loop. A notifier made
 * before the pipe exists watches nothing, so the install must come first.
 */
#include "ui/framework/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace tovanta::ui {
namespace {

int g_pipe[2] = {-1, -1};  // [0] read by the notifier, [1] written by the handler

void OnSignal(int number) {
  // The write can change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  // A full pipe already holds unread signals: dropping this one loses nothing.
  (void)!::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool InstallTerminationSignals() {
  // A repeated call keeps the open pipe, along with any bytes still waiting in it.
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return false;
  }
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old = {};
    if (::sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
  }
  return true;
}

TerminationNotifier::TerminationNotifier(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal)) {
  if (g_pipe[0] < 0) return;
  m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &TerminationNotifier::ReadPipe);
}

TerminationNotifier::~TerminationNotifier() = default;

void TerminationNotifier::ReadPipe() {
  unsigned char bytes[64];
  // Takes up to 64 signals; any left over keep the pipe readable, so the notifier fires again. On
  // an empty pipe read gives -1 and the loop is skipped.
  const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
  for (ssize_t i = 0; i < n; ++i)
    if (m_onSignal) m_onSignal(bytes[i]);
}

}  // namespace tovanta::ui
