// Texts of the windows that are not part of a dialog template.
#pragma once

namespace tovanta::ui::text {

inline constexpr const char* kHeaders[6] = {"源文件", "开始时间", "结束时间", "输出格式", "状态", "Duration"};
inline constexpr int kColumnWidths[6] = {220, 95, 95, 95, 75, 0};
inline constexpr int kRowHeight = 25;

// Column 3 of a newly added row: the start-up preset's label.
inline constexpr const char* kAddedRowLabel = "MP4(*.MP4)";

inline constexpr const char* kInvalidFilePrefix = "文件:";
inline constexpr const char* kInvalidFileSuffix = " 无效!";
inline constexpr const char* kSelectTrimFile = "请先选中要裁剪的视频文件!";
inline constexpr const char* kBrowseTitle = "Please   select   the   path   to   create   the   file:";

inline constexpr const char* kMediaFilter =
    "All media files|*.flv;*.swf;*.mov;*.qt;*.avi;*.mpg;*.mpeg;*.mod;*.m2t;*.vob;*.dat;*.mkv;*.mp4;*.m4v;"
    "*.3gp;*.3g2;*.3gpp;*.asf;*.wmv;*.wm|Flash files (*.flv;*.swf)|*.swf;*.flv|QuickTime files(*.mov;*.qt)|"
    "*.qt;*.mov|AVI files(*.avi)|*.avi|MPEG files(*.mpg;*.mpeg;*.mod;*.m2t)|*.mpg;*.mpeg;*.mod;*.m2t|"
    "DVD files(*.vob)|*.vob|VCD files(*.dat)|*.dat|Matroska Video files(*.mkv)|*.mkv|"
    "MP4/3GP files(*.mp4;*.m4v;*.3gp;*.3g2;*.3gpp)|*.mp4;*.m4v;*.3gp;*.3g2;*.3gpp|"
    "Windows Media files(*.asf;*.wmv)|*.asf;*.wmv|All files (*.*)|*.*||";

// The skin loaded at start-up, relative to the working folder, and its dialog skin.
inline constexpr const char* kSkinAppName = "ZudoDI";
inline constexpr const char* kSkinFile = "Skins/xpblue.smf";
inline constexpr const char* kDialogSkin = "Dialog";
inline constexpr const char* kSettingsCompany = "应用程序向导生成的本地应用程序";

}  // namespace tovanta::ui::text
