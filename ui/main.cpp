#include <QApplication>

#include <cstdio>
#include <cstring>

#include "tovanta_version.h"
#include "ui/windows/application.h"

int main(int argc, char** argv) {
  // --version is answered before QApplication, which needs a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tovanta %s\n", TOVANTA_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  tovanta::ui::Application theApp;
  theApp.InitInstance();
  return theApp.ExitInstance();
}
