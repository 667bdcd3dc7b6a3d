/*
 * Keeps the layout of four windows as constant tables and answers lookups by resource id. Each
 * window has its own array of control rows, and one table joins those arrays to the window's id,
 * caption, client size and font size. A caller gets a window's entry from Dialog and walks its
 * controls, then passes a row's icon number to IconPath to get the image path. The tables are
 * constexpr and the functions keep no state, so calls may come in any order, and the references
 * and pointers they return stay valid until the program ends.
 */
#include "resources/dialog_templates.h"

#include <array>

namespace tovanta::res {
namespace {

using K = ControlKind;

// Main window, dialog 102.
constexpr ControlTemplate kMainControls[] = {
    // Toolbar: six icon statics with a caption under each.
    {ctl::kAddIcon, K::kIconStatic, "Add files", 14, 4, 27, 16, "添加", 152, "单击添加视频文件"},
    {ctl::kAddIconCaption, K::kStatic, "&添加", 16, 22, 15, 8, nullptr},
    {ctl::kDeleteIcon, K::kIconStatic, "Delete file", 85, 4, 33, 18, "删除", 154, "单击删除文件"},
    {kNoId, K::kStatic, "&删除", 89, 21, 15, 8, nullptr},
    {ctl::kConvertIcon, K::kIconStatic, "Convert", 158, 4, 32, 17, "转换", 153, "单击开始转换"},
    {kNoId, K::kStatic, "&转换", 162, 21, 15, 8, nullptr},
    {ctl::kAboutIcon, K::kIconStatic, "About", 231, 4, 32, 19, "关于", 151, "关于"},
    {ctl::kAboutIconCaption, K::kStatic, "&关于", 235, 23, 17, 8, nullptr},
    {ctl::kHelpIcon, K::kIconStatic, "Help", 301, 4, 36, 19, "帮助", 157, "帮助"},
    {kNoId, K::kStatic, "&帮助", 303, 22, 17, 8, nullptr},
    {ctl::kExitIcon, K::kIconStatic, "Exit", 371, 4, 28, 18, "退出", 155, "单击退出"},
    {kNoId, K::kStatic, "&退出", 374, 23, 15, 8, nullptr},
    // File list area.
    {ctl::kAddButton, K::kPushButton, "添加(&A)", 349, 47, 50, 14, nullptr},
    {ctl::kFileList, K::kGrid, "", 7, 35, 334, 104, "文件列表"},
    {ctl::kDeleteButton, K::kPushButton, "删除(&D)", 349, 77, 50, 14, nullptr},
    {ctl::kTrimButton, K::kPushButton, "裁剪(&T)", 349, 106, 50, 14, nullptr},
    {ctl::kIpodRadio, K::kHiddenRadio, "To IPod(*.mp4)", 348, 168, 51, 10, nullptr},
    // The picture shape, beside the video parameters.
    {kNoId, K::kStatic, "画面比例", 349, 159, 50, 8, nullptr},
    {ctl::kPictureShape, K::kDropList, "", 349, 169, 50, 48, "画面比例"},
    // Output folder row.
    {kNoId, K::kStatic, "输出目录", 7, 146, 28, 8, nullptr},
    {ctl::kOutputDir, K::kEdit, "", 45, 143, 191, 14, "输出目录"},
    // Beside it, what a file whose output is there already gets.
    {kNoId, K::kStatic, "已有输出", 240, 146, 30, 8, nullptr},
    {ctl::kIfOutputExists, K::kDropList, "", 272, 143, 68, 40, "已有输出", 0,
     "输出文件已存在时: 以编号另存, 或跳过已完整转换的文件"},
    {ctl::kBrowseButton, K::kPushButton, "浏览(&B)", 349, 143, 50, 14, nullptr},
    // Parameter area.
    {kNoId, K::kStatic, "转换类型", 120, 163, 28, 8, nullptr},
    {ctl::kConvertType, K::kDropList, "", 157, 162, 183, 102, "转换类型"},
    {kNoId, K::kGroupBox, "视频参数", 119, 173, 221, 44, nullptr},
    {kNoId, K::kStatic, "视频质量(KBps)", 129, 186, 49, 8, nullptr},
    {ctl::kVideoBitRate, K::kDropList, "", 182, 182, 49, 94, "视频质量(KBps)"},
    {kNoId, K::kStatic, "视频大小", 243, 185, 33, 10, nullptr},
    {ctl::kFrameSize, K::kDropList, "", 278, 182, 47, 91, "视频大小"},
    {kNoId, K::kStatic, "视频帧率", 129, 201, 36, 8, nullptr},
    {ctl::kFrameRate, K::kDropList, "", 183, 199, 48, 86, "视频帧率"},
    {kNoId, K::kStatic, "视频编码", 243, 199, 30, 10, nullptr},
    {ctl::kVideoCodec, K::kDropList, "", 278, 200, 46, 72, "视频编码"},
    {kNoId, K::kGroupBox, "音频参数", 118, 218, 221, 43, nullptr},
    {kNoId, K::kStatic, "音频质量(KBps)", 129, 229, 49, 8, nullptr},
    {ctl::kAudioBitRate, K::kDropList, "", 183, 225, 50, 79, "音频质量(KBps)"},
    {kNoId, K::kStatic, "音频通道", 243, 228, 28, 8, nullptr},
    {ctl::kChannels, K::kDropList, "", 278, 225, 48, 76, "音频通道"},
    {kNoId, K::kStatic, "采样频率", 129, 243, 28, 8, nullptr},
    {ctl::kSampleRate, K::kDropList, "", 182, 241, 51, 76, "采样频率"},
    {kNoId, K::kStatic, "音频编码", 243, 242, 30, 10, nullptr},
    {ctl::kAudioCodec, K::kDropList, "", 278, 241, 48, 52, "音频编码"},
    // File information area and the Convert button.
    {ctl::kFileInfoBox, K::kGroupBox, "", 7, 158, 106, 103, "文件信息"},
    {ctl::kContact, K::kLabel, "联系: tovanta@example.org", 7, 191, 108, 8, nullptr},
    {ctl::kFileInfoSize, K::kStatic, "第一步：添加文件", 15, 234, 96, 8, nullptr},
    {ctl::kFileInfoRate, K::kStatic, "第二步：单击转换按钮", 15, 245, 97, 8, nullptr},
    {ctl::kConvertButton, K::kIconButton, "&Convert", 358, 190, 33, 32, "转换", 159},
    {kNoId, K::kStatic, "转换", 368, 222, 19, 8, nullptr},
    // How many files convert at once, under the Convert button.
    {kNoId, K::kStatic, "同时转换", 349, 232, 50, 8, nullptr},
    {ctl::kParallelFiles, K::kDropList, "", 349, 242, 50, 60, "同时转换"},
};

// Progress dialog, dialog 129.
constexpr ControlTemplate kProgressControls[] = {
    {ctl::kFileLine, K::kLabel, "Converting...", 141, 9, 254, 8, "当前文件"},
    {ctl::kFileBar, K::kProgress, "", 143, 22, 254, 14, "当前文件"},
    {ctl::kTotalBar, K::kProgress, "", 143, 58, 252, 14, "总计"},
    {ctl::kTotalLine, K::kLabel, "Converting...", 143, 43, 253, 8, "总计"},
    {ctl::kStop, K::kPushButton, "停止(&S)", 352, 79, 50, 19, nullptr},
    {ctl::kPreviewFrame, K::kPreviewFrame, "", 16, 9, 102, 62, "预览"},
    {ctl::kStopPreview, K::kCheckBox, "停止预览(&P)", 15, 88, 98, 10, nullptr},
};

// Trim dialog, dialog 100.
constexpr ControlTemplate kTrimControls[] = {
    {kNoId, K::kStatic, "文件标题:", 15, 41, 42, 8, nullptr},
    {kNoId, K::kStatic, "视频时长:", 165, 41, 38, 8, nullptr},
    {ctl::kOk, K::kDefPushButton, "&OK", 122, 86, 50, 14, nullptr},
    {kNoId, K::kGroupBox, "左右两边拖动按钮确定裁剪时间段", 7, 7, 230, 48, nullptr},
    {kNoId, K::kGroupBox, "开始时间点", 7, 58, 64, 25, nullptr},
    {kNoId, K::kGroupBox, "裁剪时间", 174, 58, 63, 23, nullptr},
    {kNoId, K::kGroupBox, "结束时间点", 93, 58, 60, 24, nullptr},
    {ctl::kCancel, K::kPushButton, "&Cancel", 184, 87, 50, 14, nullptr},
    // The start and end take typed times too (hh:mm:ss).
    {ctl::kTrimStart, K::kEdit, "00:00:00", 14, 67, 50, 13, "开始时间点"},
    {ctl::kTrimEnd, K::kEdit, "00:00:00", 100, 67, 46, 13, "结束时间点"},
    {ctl::kTrimLength, K::kStatic, "00:00:00", 182, 68, 41, 10, "裁剪时间"},
    {ctl::kTrimSlider, K::kRangeSlider, "", 14, 22, 217, 14, "左右两边拖动按钮确定裁剪时间段"},
    {ctl::kTrimTitle, K::kStatic, "Movie Title:", 48, 41, 113, 8, "文件标题:"},
    {ctl::kTrimDuration, K::kStatic, "Duration:", 199, 41, 34, 8, "视频时长:"},
};

// About box, dialog 130.
constexpr ControlTemplate kAboutControls[] = {
    {ctl::kOk, K::kDefPushButton, "&OK", 208, 44, 50, 17, nullptr},
    {kNoId, K::kStatic, "桌面批量媒体转换器", 69, 22, 126, 8, nullptr},
    {kNoId, K::kStatic, "联系: tovanta@example.org", 39, 48, 152, 8, nullptr},
    {kNoId, K::kStatic, "Tovanta v4.0", 59, 7, 126, 8, nullptr},
    {kNoId, K::kGroupBox, "", 33, 32, 166, 36, "关于Tovanta"},
};

// Each entry's last field is a span that views the control array above without copying it. The
// span takes its length from the array, so a row added to an array needs no count changed here.
// The order of entries matters in one place: Dialog falls back to index 1, so the main window has
// to stay second.
constexpr DialogTemplate kDialogs[] = {
    {kIddTrim, "Tovanta", 243, 108, 9, kTrimControls},
    {kIddMain, "Tovanta v4.0", 411, 267, 9, kMainControls},
    {kIddProgress, "Tovanta", 424, 105, 8, kProgressControls},
    {kIddAbout, "关于Tovanta", 276, 95, 8, kAboutControls},
};

}  // namespace

// Finds a window's entry by comparing ids from the front of the table. Dialog(129) passes 100 and
// 102 and returns the third entry. An unknown id is not reported: Dialog(101) returns the main
// window's entry, and a caller can notice this only by comparing the returned id with the one it
// asked for.
const DialogTemplate& Dialog(int id) {
  // The loop variable has to be a reference. With a copy, the function would return a reference to
  // a local object that is gone once the call ends.
  for (const DialogTemplate& d : kDialogs)
    if (d.id == id) return d;
  // The fallback is chosen by position, not by kIddMain, so reordering kDialogs would change it
  // without a compile error.
  return kDialogs[1];
}

// Only id 101 has a text; any other id, kIdmAboutBox (16) included, gives an empty string and not
// nullptr. The result is a string literal, so the caller must not free it.
const char* String(int id) { return id == kIdsAboutBox ? "Tovanta(&A)..." : ""; }

// Maps an icon id to its path in Qt's resource system, which the ":/" prefix marks. The ids are
// listed one by one, so a new icon number used in a control row also needs a case here, or its
// path comes back empty.
const char* IconPath(int id) {
  switch (id) {
    // This is kIdrMainFrame; no control row above uses it.
    case 128: return ":/icons/128.png";
    case 151: return ":/icons/151.png";
    case 152: return ":/icons/152.png";
    case 153: return ":/icons/153.png";
    case 154: return ":/icons/154.png";
    case 155: return ":/icons/155.png";
    case 157: return ":/icons/157.png";
    // The main window's icon button uses this one, while the toolbar's convert icon uses 153.
    case 159: return ":/icons/159.png";
    // Reached by the gaps in the numbering, such as 156 and 158, and by 0, the icon value of rows
    // that name none.
    default: return "";
  }
}

}  // namespace tovanta::res
