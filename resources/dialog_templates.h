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

}  // namespace tovanta::res

// Control ids of the dialog templates, for the templates, the routing tables and the
// window code alike. An id names a control within its own dialog only: 1000 is Add in
// the main window and Stop in the progress dialog.
namespace tovanta::ctl {

// Buttons every dialog has.
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;

// Main window: the toolbar's icon statics and the captions that have an id.
inline constexpr int kAddIcon = 1048;
inline constexpr int kAddIconCaption = 1055;
inline constexpr int kDeleteIcon = 1049;
inline constexpr int kConvertIcon = 1053;
inline constexpr int kAboutIcon = 1052;
inline constexpr int kAboutIconCaption = 1035;
inline constexpr int kHelpIcon = 1054;
inline constexpr int kExitIcon = 1051;
// Main window: the file list, its buttons and the output folder.
inline constexpr int kAddButton = 1000;
inline constexpr int kFileList = 1017;
inline constexpr int kDeleteButton = 1002;
inline constexpr int kTrimButton = 1001;
inline constexpr int kIpodRadio = 1006;
inline constexpr int kOutputDir = 1003;
inline constexpr int kBrowseButton = 1005;
// Main window: what a file whose output is there already gets (numbered or skipped).
inline constexpr int kIfOutputExists = 1073;
// Main window: the conversion type and the eight parameter lists.
inline constexpr int kConvertType = 1059;
inline constexpr int kVideoBitRate = 1016;
inline constexpr int kFrameSize = 1011;
inline constexpr int kFrameRate = 1012;
inline constexpr int kVideoCodec = 1061;
inline constexpr int kAudioBitRate = 1013;
inline constexpr int kChannels = 1015;
inline constexpr int kSampleRate = 1014;
inline constexpr int kAudioCodec = 1062;
// Main window: how a picture of another shape goes into the chosen frame size.
inline constexpr int kPictureShape = 1071;
// Main window: how many files of a job convert at once.
inline constexpr int kParallelFiles = 1072;
// Main window: the file information area, the contact line and the Convert button.
inline constexpr int kFileInfoBox = 1028;
inline constexpr int kContact = 1029;
inline constexpr int kFileInfoSize = 1026;
inline constexpr int kFileInfoRate = 1027;
inline constexpr int kConvertButton = 1004;

// Progress dialog.
inline constexpr int kFileLine = 1018;
inline constexpr int kFileBar = 1011;
inline constexpr int kTotalBar = 1012;
inline constexpr int kTotalLine = 1019;
inline constexpr int kStop = 1000;
inline constexpr int kPreviewFrame = 1065;
inline constexpr int kStopPreview = 1066;

// Trim dialog.
inline constexpr int kTrimStart = 1023;
inline constexpr int kTrimEnd = 1024;
inline constexpr int kTrimLength = 1025;
inline constexpr int kTrimSlider = 1020;
inline constexpr int kTrimTitle = 1021;
inline constexpr int kTrimDuration = 1022;

}  // namespace tovanta::ctl

namespace tovanta::res {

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
