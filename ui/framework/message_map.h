// Routing tables: each window lists, in one place, which control and event runs which
// of its handlers. The builder connects the controls' signals to Dispatch.
#pragma once

#include <QStringList>
#include <span>
#include <variant>

namespace tovanta::ui {

enum class Event {
  kClicked,       // button or icon static clicked
  kSelChange,     // the user picked an entry of a drop-down list
  kCellClick,     // click notification of the file list (row, column)
  kRangeChanged,  // the range slider moved a handle (what moved, 0)
  kTimer,         // a window timer ticked (timer id)
  kClose,         // close request: close box, Esc
  kShow,          // the window is being shown
  kSysCommand,    // a command of the window menu (command id)
  kDeleteKey,     // the Delete key in a control
  kDropFiles,     // files dropped onto a control
};

// The window itself, for events that are not a control's.
inline constexpr int kSelf = 0;

template <class T>
struct MessageEntry {
  using Plain = void (T::*)();
  using OneArg = void (T::*)(int);
  using TwoArgs = void (T::*)(int, int);
  using Message = long (T::*)(long, long);
  using Files = void (T::*)(const QStringList&);

  int id;
  Event event;
  std::variant<Plain, OneArg, TwoArgs, Message, Files> handler;
};

template <class T>
using MessageMap = std::span<const MessageEntry<T>>;

struct EventArgs {
  long a = 0;
  long b = 0;
  const QStringList* files = nullptr;
};

// Runs the first handler routed from (id, event); returns false when none is.
template <class T>
bool Dispatch(T& self, MessageMap<T> map, int id, Event event, const EventArgs& args = {},
              long* result = nullptr) {
  for (const MessageEntry<T>& e : map) {
    if (e.id != id || e.event != event) continue;
    std::visit(
        [&](auto handler) {
          using H = decltype(handler);
          if constexpr (std::is_same_v<H, typename MessageEntry<T>::Plain>) {
            (self.*handler)();
          } else if constexpr (std::is_same_v<H, typename MessageEntry<T>::OneArg>) {
            (self.*handler)(static_cast<int>(args.a));
          } else if constexpr (std::is_same_v<H, typename MessageEntry<T>::TwoArgs>) {
            (self.*handler)(static_cast<int>(args.a), static_cast<int>(args.b));
          } else if constexpr (std::is_same_v<H, typename MessageEntry<T>::Message>) {
            const long r = (self.*handler)(args.a, args.b);
            if (result) *result = r;
          } else {
            (self.*handler)(args.files ? *args.files : QStringList());
          }
        },
        e.handler);
    return true;
  }
  return false;
}

}  // namespace tovanta::ui
