// The application object: gives the windows their look, runs the main window
// modally and ends the application when it closes.
#pragma once

#include <QWidget>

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

}  // namespace tovanta::ui
