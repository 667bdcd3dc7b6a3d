// Whether the windows have somewhere to appear, checked before Qt starts: without a
// display Qt would abort the process instead of saying what is missing.
#pragma once

#include <functional>
#include <string>

namespace tovanta::ui {

// Reads one environment variable; null when it is not set.
using EnvLookup = std::function<const char*(const char* name)>;

// True when the program can start: DISPLAY or WAYLAND_DISPLAY is set, or the Qt
// platform chosen by a "-platform" argument or else by QT_QPA_PLATFORM needs no display
// (offscreen, minimal, vnc, linuxfb, eglfs and the like).
bool DisplayAvailable(int argc, const char* const* argv, const EnvLookup& env);
// The same with the process environment.
bool DisplayAvailable(int argc, const char* const* argv);

// The one line the program prints on standard error when there is no display.
inline constexpr const char* kNoDisplayLine =
    "tovanta: 没有可用的图形显示 (DISPLAY 未设置) / no graphical display available (DISPLAY is not set)";

// The one line, of the same form, for a display that is set but cannot be reached,
// naming the variables that are set ("DISPLAY=:99", "WAYLAND_DISPLAY=wayland-1");
// kNoDisplayLine when neither is.
std::string UnreachableDisplayLine(const EnvLookup& env);

// Lives around QApplication's constructor: Qt's messages are held back while the
// platform plugin connects. When no plugin could start (the display is set but cannot
// be reached), the process prints UnreachableDisplayLine and exits with status 1
// instead of Qt's abort; otherwise the held messages go out when the guard ends.
class DisplayConnectGuard {
 public:
  DisplayConnectGuard();
  ~DisplayConnectGuard();
  DisplayConnectGuard(const DisplayConnectGuard&) = delete;
  DisplayConnectGuard& operator=(const DisplayConnectGuard&) = delete;
};

}  // namespace tovanta::ui
