/*
 * Answers the help and version options on standard output and leaves every other start to
 * RunProgram, whose result becomes the exit status.
 */
#include <cstdio>
#include <cstring>

#include "tovanta_version.h"
#include "ui/framework/platform.h"
#include "ui/windows/application.h"

namespace {

constexpr const char kUsage[] =
    "Usage: tovanta [OPTION]... [FILE]...\n"
    "Opens the Tovanta window, a batch audio and video converter, with each FILE in its\n"
    "list (a path or a file: URL). When the window is open already, a second start hands\n"
    "its FILEs to it and ends.\n"
    "\n"
    "  -h, --help          print this text and exit\n"
    "      --version       print the program's name and version and exit\n"
    "  -platform NAME      Qt's window system: xcb, wayland, offscreen... (also the\n"
    "                      QT_QPA_PLATFORM environment variable)\n"
    "  --                  every argument after it is a FILE\n"
    "\n"
    "The window is in Simplified Chinese on Chinese and C/POSIX locales and in English on\n"
    "every other. Without a display it prints one line and exits with status 1.\n"
    "tovanta-cli converts the same way from scripts, without a window.\n";

}  // namespace

// The scan ends at "--", so `tovanta -- --help` goes on to RunProgram instead of printing the
// text. Otherwise the first match in argument order wins: `--version --help` prints only the
// version.
int main(int argc, char** argv) {
  // --help and --version are answered before anything needs a display.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tovanta %s\n", TOVANTA_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      // fputs takes the text literally, so a percent sign in it needs no escaping, and it adds no
      // newline of its own.
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  return tovanta::ui::RunProgram(argc, argv, tovanta::ui::QtPlatform());
}
