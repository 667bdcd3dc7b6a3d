// SIGTERM, SIGINT and SIGHUP on the user-interface thread: the handler only writes the
// signal's number into a pipe (the one thing a handler may safely do); a socket
// notifier reads it back in the event loop and runs the window's reaction there.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tovanta::ui {

// Installs the handlers for the three signals, except for a signal the process
// inherited as ignored (as under nohup), which stays ignored. Call it before SDL starts:
// SDL puts its own handlers only where the default one is still in place. Safe to call
// more than once; false when the pipe cannot be made.
bool InstallTerminationSignals();

// While it lives, every delivered signal runs onSignal(number) on the thread that
// made it. A signal that came before it existed is handled as soon as it is made.
// One instance at a time.
class TerminationNotifier : public QObject {
  Q_OBJECT
 public:
  explicit TerminationNotifier(std::function<void(int)> onSignal, QObject* parent = nullptr);
  ~TerminationNotifier() override;

 private:
  void ReadPipe();

  std::function<void(int)> m_onSignal;
  QSocketNotifier* m_notifier = nullptr;
};

}  // namespace tovanta::ui
