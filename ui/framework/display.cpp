#include "ui/framework/display.h"

#include <QMessageLogger>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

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

// A message held back by DisplayConnectGuard, with copies of its context's texts.
struct HeldMessage {
  QtMsgType type;
  std::string file, function, category;
  int line;
  QString text;
};

std::mutex g_heldMutex;
std::vector<HeldMessage> g_held;
QtMessageHandler g_previousHandler = nullptr;

std::string CopyOf(const char* s) { return s ? std::string(s) : std::string(); }

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // Qt's fatal message when no platform plugin could start: the display is set but
    // cannot be reached (or its plugin is missing). Anything else stays Qt's.
    if (text.contains(QStringLiteral("Qt platform plugin"))) {
      const std::string line = UnreachableDisplayLine([](const char* name) -> const char* { return std::getenv(name); });
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
    if (g_previousHandler) g_previousHandler(type, context, text);
    else std::fprintf(stderr, "%s\n", qPrintable(text));
    return;
  }
  std::lock_guard<std::mutex> lock(g_heldMutex);
  g_held.push_back({type, CopyOf(context.file), CopyOf(context.function), CopyOf(context.category), context.line, text});
}

}  // namespace

std::string UnreachableDisplayLine(const EnvLookup& env) {
  std::string named;
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = env(name);
    if (!IsSet(value)) continue;
    if (!named.empty()) named += ", ";
    named += std::string(name) + "=" + value;
  }
  if (named.empty()) return kNoDisplayLine;
  return "tovanta: 没有可用的图形显示 (无法连接 " + named + ") / no graphical display available (cannot connect to " +
         named + ")";
}

DisplayConnectGuard::DisplayConnectGuard() { g_previousHandler = qInstallMessageHandler(HoldMessage); }

DisplayConnectGuard::~DisplayConnectGuard() {
  qInstallMessageHandler(g_previousHandler);
  std::vector<HeldMessage> held;
  {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    held.swap(g_held);
  }
  // The display was reached: what Qt said meanwhile goes out as it came.
  for (const HeldMessage& m : held) {
    const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                     m.function.empty() ? nullptr : m.function.c_str(),
                                     m.category.empty() ? nullptr : m.category.c_str());
    qt_message_output(m.type, context, m.text);
  }
}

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
