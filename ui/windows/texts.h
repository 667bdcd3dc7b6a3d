// Texts of the windows that are not part of a dialog template. The shown ones are
// marked for the "texts" translation context and shown through Tr().
#pragma once

#include <QCoreApplication>
#include <QString>

namespace tovanta::ui::text {

inline QString Tr(const char* text) { return QCoreApplication::translate("texts", text); }

inline constexpr const char* kHeaders[6] = {
    QT_TRANSLATE_NOOP("texts", "源文件"), QT_TRANSLATE_NOOP("texts", "开始时间"), QT_TRANSLATE_NOOP("texts", "结束时间"),
    QT_TRANSLATE_NOOP("texts", "输出格式"), QT_TRANSLATE_NOOP("texts", "状态"), "Duration"};
inline constexpr int kColumnWidths[6] = {220, 95, 95, 95, 75, 0};
inline constexpr int kRowHeight = 25;

// Column 3 of a newly added row: the start-up preset's label.
inline constexpr const char* kAddedRowLabel = "MP4(*.MP4)";

inline constexpr const char* kInvalidFilePrefix = QT_TRANSLATE_NOOP("texts", "文件:");
inline constexpr const char* kInvalidFileSuffix = QT_TRANSLATE_NOOP("texts", " 无效!");
// The message for files refused in one go names this many, then how many more.
inline constexpr int kRejectedFilesListed = 10;
inline constexpr const char* kRejectedFilesMore = QT_TRANSLATE_NOOP("texts", "……另有 %1 个文件");
// The Convert command's refusals of the output folder; the system's reason follows on
// its own line.
inline constexpr const char* kOutputDirEmpty = QT_TRANSLATE_NOOP("texts", "请先填写输出目录!");
inline constexpr const char* kOutputDirCannotCreate = QT_TRANSLATE_NOOP("texts", "无法创建输出目录:");
inline constexpr const char* kOutputDirNotWritable = QT_TRANSLATE_NOOP("texts", "输出目录不可写:");
// A folder named from the working folder would land wherever the program was started.
inline constexpr const char* kOutputDirRelative =
    QT_TRANSLATE_NOOP("texts", "输出目录须为完整路径（以 / 或 ~ 开头）:");

// The message after a job with failed files: the count, then one line per file.
inline constexpr const char* kFailedFilesHead = QT_TRANSLATE_NOOP("texts", "有 %1 个文件转换失败:");
inline constexpr const char* kFailedFilesMore = QT_TRANSLATE_NOOP("texts", "……另有 %1 个文件失败");
inline constexpr const char* kFailReasonUnknown = QT_TRANSLATE_NOOP("texts", "原因不明");
inline constexpr int kFailedFilesListed = 5;

// The Add button's context menu, and the title of its folder picker.
inline constexpr const char* kAddFilesItem = QT_TRANSLATE_NOOP("texts", "添加文件(&F)...");
inline constexpr const char* kAddFolderItem = QT_TRANSLATE_NOOP("texts", "添加文件夹(&O)...");
inline constexpr const char* kAddFolderTitle = QT_TRANSLATE_NOOP("texts", "选择要添加的文件夹");
// An added folder without media files, in the message of refused files.
inline constexpr const char* kFolderWithoutMedia = QT_TRANSLATE_NOOP("texts", "文件夹:%1 中没有媒体文件");
// The entries of the choice beside the output folder, and the status of a skipped file.
inline constexpr const char* kIfExistsNumber = QT_TRANSLATE_NOOP("texts", "编号另存");
inline constexpr const char* kIfExistsSkip = QT_TRANSLATE_NOOP("texts", "跳过已完成");
inline constexpr const char* kStatusSkipped = QT_TRANSLATE_NOOP("texts", "跳过");

// The context menu's item that empties the file list.
inline constexpr const char* kClearList = QT_TRANSLATE_NOOP("texts", "清空列表(&L)");

// Asked at a start after a job was cut off by a crash, a kill or a logout.
inline constexpr const char* kResumeQuestion = QT_TRANSLATE_NOOP("texts", "继续上次未完成的转换?");

inline constexpr const char* kSelectTrimFile = QT_TRANSLATE_NOOP("texts", "请先选中要裁剪的视频文件!");
inline constexpr const char* kBrowseTitle = QT_TRANSLATE_NOOP("texts", "Please   select   the   path   to   create   the   file:");

// "All media files" lists every kind the program converts, songs included, so that a
// folder of them shows its files without "All files".
inline constexpr const char* kMediaFilter =
    "All media files|*.flv;*.swf;*.mov;*.qt;*.avi;*.mpg;*.mpeg;*.mod;*.m2t;*.vob;*.dat;*.mkv;*.mp4;*.m4v;"
    "*.3gp;*.3g2;*.3gpp;*.asf;*.wmv;*.wm;*.webm;*.ts;*.mts;*.m2ts;*.ogv;"
    "*.mp3;*.wav;*.flac;*.m4a;*.aac;*.ogg;*.opus;*.wma;*.amr;*.ac3|Flash files (*.flv;*.swf)|*.swf;*.flv|QuickTime files(*.mov;*.qt)|"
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
