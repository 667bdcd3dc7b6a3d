#include <cstdio>
#include <cstring>

#include "tovanta_version.h"
#include "ui/framework/platform.h"
#include "ui/windows/application.h"

int main(int argc, char** argv) {
  // --version is answered before anything needs a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tovanta %s\n", TOVANTA_VERSION);
      return 0;
    }
  }
  return tovanta::ui::RunProgram(argc, argv, tovanta::ui::QtPlatform());
}
