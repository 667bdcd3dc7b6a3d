#include "ui/framework/display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tovanta::ui {
namespace {

bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

// Qt platform plugins that draw without a window system.
bool NeedsNoDisplay(std::string_view platform) {
  static constexpr std::string_view kHeadless[] = {"offscreen", "minimal", "minimalegl",  "vnc",
                                                   "linuxfb",   "eglfs",   "vkkhrdisplay"};
  for (std::string_view name : kHeadless)
    if (platform == name) return true;
  return false;
}

// "name", "name:options" or a ";" list of them (Qt tries them in turn): true when one
// of the names needs no display.
bool AnyNeedsNoDisplay(std::string_view list) {
  while (!list.empty()) {
    const size_t end = std::min(list.find(';'), list.size());
    std::string_view item = list.substr(0, end);
    item = item.substr(0, std::min(item.find(':'), item.size()));
    if (NeedsNoDisplay(item)) return true;
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return false;
}

}  // namespace

bool DisplayAvailable(int argc, const char* const* argv, const EnvLookup& env) {
  if (IsSet(env("DISPLAY")) || IsSet(env("WAYLAND_DISPLAY"))) return true;
  // Qt takes "-platform NAME" (also written "--platform") before the environment.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
      return AnyNeedsNoDisplay(argv[i + 1]);
  const char* platform = env("QT_QPA_PLATFORM");
  return IsSet(platform) && AnyNeedsNoDisplay(platform);
}

bool DisplayAvailable(int argc, const char* const* argv) {
  return DisplayAvailable(argc, argv, [](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace tovanta::ui
