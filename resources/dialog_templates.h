// Dialog templates of the windows: every control with its id, kind, text and
// rectangle in dialog units, plus the string resources the windows use.
#pragma once

#include <span>

namespace tovanta::res {

// What a template control becomes on screen.
enum class ControlKind {
  kStatic,         // plain left-aligned text
  kIconStatic,     // a static that shows an icon and reports clicks
  kPushButton,
  kDefPushButton,  // the dialog's default push button
  kIconButton,     // flat push button that shows an icon instead of its text
  kHiddenRadio,    // automatic radio button created without the visible style
  kEdit,           // one-line edit box with border, scrolls horizontally
  kDropList,       // non-editable drop-down list; height is the dropped-down height
  kGroupBox,
  kCheckBox,       // automatic check box
  kGrid,           // the file list grid
  kLabel,          // label with colour and underline (contact line, progress lines)
  kProgress,       // progress bar with border, range 0..100
  kRangeSlider,    // two-handle range slider over doubles
  kPreviewFrame,   // group box without caption that hosts the live preview
};

inline constexpr int kNoId = -1;

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;        // UTF-8; "&" marks the mnemonic
  int x, y, cx, cy;        // dialog units
  const char* accessible;  // accessible name; nullptr: the text without "&"
  int icon = 0;            // icon resource of icon statics and icon buttons
  const char* tooltip = nullptr;
};

struct DialogTemplate {
  int id;
  const char* caption;
  int cx, cy;     // client area in dialog units
  int fontPoints; // the dialog font ("MS Shell Dlg" in the original design)
  std::span<const ControlTemplate> controls;
};

inline constexpr int kIddTrim = 100;      // trim dialog
inline constexpr int kIddMain = 102;      // main window
inline constexpr int kIddProgress = 129;  // progress dialog
inline constexpr int kIddAbout = 130;     // about box

const DialogTemplate& Dialog(int id);

// String resource 101: the About item of the main window's system menu.
inline constexpr int kIdsAboutBox = 101;
inline constexpr int kIdmAboutBox = 16;
const char* String(int id);

// Icon resources: ":/icons/<id>.png", 48 x 48.
inline constexpr int kIdrMainFrame = 128;
const char* IconPath(int id);

}  // namespace tovanta::res
