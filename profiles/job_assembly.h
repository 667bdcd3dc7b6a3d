// The Convert command's job assembly, shared by the window and the headless converter.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/job_record.h"
#include "profiles/catalogue.h"

namespace tovanta {

// One row of the file list as the command reads it.
struct FileRow {
  std::string path;       // column 0, the source path as listed
  std::string startText;  // column 1, hh:mm:ss
  std::string endText;    // column 2, hh:mm:ss
  // The row's duration as listed: the text column 2 was first given. An end text equal
  // to it means "to the real end of the source" (the text holds whole seconds only).
  // Empty: unknown, the end text is always taken as written.
  std::string durationText = {};
  // The folder the file was found in, relative to a folder the user added ("x" or "x/y";
  // "" for a file given by itself): its output goes into that subfolder of the output
  // folder, made when the job is assembled.
  std::string subfolder = {};
};

struct JobRequest {
  std::vector<FileRow> rows;
  std::string outputFolder;  // the output-folder text
  int type = 0;
  std::array<int, kListCount> positions{};  // selected position of each list, -1 for none
  PictureShape shape = PictureShape::kFit;  // how pictures of another shape go into the frame
};

enum class AssembleResult {
  kReady,          // the job is in the record; the caller starts the worker
  kNoFiles,        // show kMsgNoFiles
  kFolderIgnored,  // the folder text is exactly one separator: end silently
  kTooManyFiles,   // more than kMaxFiles rows: show kMsgTooManyFiles, nothing converted
};

extern const char* const kMsgNoFiles;        // "请先添加视频文件!!"
extern const char* const kMsgTooManyFiles;

// Steps 1 to 6 of the Convert command: checks, creates the output folder (one level,
// failures ignored: tovanta-cli makes it first and says why it cannot be made), fills
// paths, trim times, output paths (each name cut to the length the folder takes) and
// settings, and resets
// m_nCurrentFile (-1), m_bStop (false) and m_nFileProgress (0). The caller must have
// waited for any earlier worker.
AssembleResult AssembleJob(ConversionJob& job, const JobRequest& request);

// Creates the output folder, one level (its parent must exist): 0 when it is a folder
// now, otherwise the errno of the failure (ENOTDIR: a file of that name).
int MakeOutputFolder(const std::string& path);

// The part of a source path after its last separator, cut before its last dot.
std::string BaseNameOf(const std::string& sourcePath);
// folder + "/" + base name + the type's extension (the separator is always added);
// with a subfolder, folder + "/" + subfolder + "/" + base name + extension.
std::string OutputPathFor(const std::string& folder, const std::string& sourcePath, int type,
                          const std::string& subfolder = {});

// Makes the subfolder ("x/y") of the output folder, level by level: 0 when it is a
// folder now, otherwise the errno of the failure (ENOTDIR: a file of that name; ELOOP:
// a link, which is never followed, so nothing planted in a shared output folder can
// send an output elsewhere). The output folder itself must exist.
int MakeOutputSubfolder(const std::string& outputFolder, const std::string& subfolder);

// The platform's path separator.
inline constexpr char kPathSeparator = '/';

// The default output folder: XDG_VIDEOS_DIR as the desktop sets it (environment, then
// ~/.config/user-dirs.dirs), else "Videos" in the home folder; a full path.
std::string DefaultOutputFolder();

}  // namespace tovanta
