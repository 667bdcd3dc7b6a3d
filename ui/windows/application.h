// The application object: gives the windows their look, runs the main window
// modally and ends the application when it closes.
#pragma once

#include <QWidget>
#include <functional>

#include "ui/framework/platform.h"

namespace tovanta::ui {

class Application {
 public:
  explicit Application(const Platform& platform = QtPlatform()) : m_platform(platform) {}

  // Runs the whole program; returns false: there is no message loop after it.
  bool InitInstance();
  // Waits for a worker still finishing a stopped file, releases the skin; the exit code.
  int ExitInstance();

  QWidget* m_pMainWnd = nullptr;

 private:
  Platform m_platform;
};

// The desktop program: without a display prints one line and returns 1; otherwise
// installs the termination signals (before SDL can start), makes the Qt application
// and runs Application with these system dialogs. `started` sees the application
// object before its main window runs. Returns the exit code.
int RunProgram(int argc, char** argv, const Platform& platform,
               const std::function<void(Application&)>& started = {});

}  // namespace tovanta::ui
