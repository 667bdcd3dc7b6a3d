// The application object: gives the windows their look, runs the main window
// modally and ends the application when it closes.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <utility>

#include "ui/framework/platform.h"

namespace tovanta::ui {

class SingleInstance;

class Application {
 public:
  // `arguments`: the command line as QCoreApplication::arguments() gives it; its files
  // are added to the list once the main window is up, as picked files are.
  explicit Application(const Platform& platform = QtPlatform(), QStringList arguments = {})
      : m_platform(platform), m_arguments(std::move(arguments)) {}

  // Runs the whole program; returns false: there is no message loop after it.
  bool InitInstance();
  // Waits for a worker still finishing a stopped file, releases the skin; the exit code.
  int ExitInstance();

  QWidget* m_pMainWnd = nullptr;
  // Files another start hands over go to the main window (none: nobody listens).
  SingleInstance* m_pInstance = nullptr;

 private:
  Platform m_platform;
  QStringList m_arguments;
};

// The desktop program: without a display prints one line and returns 1; otherwise
// installs the termination signals (before SDL can start), makes the Qt application
// and runs Application with these system dialogs. `started` sees the application
// object before its main window runs. Returns the exit code.
// When a window of this user already runs, the files of the command line (absolute
// paths) are handed to it and the program ends with 0 without a window of its own.
int RunProgram(int argc, char** argv, const Platform& platform,
               const std::function<void(Application&)>& started = {});

}  // namespace tovanta::ui
