#include "profiles/job_assembly.h"

#include <sys/stat.h>

#include <cerrno>

#include "engine/output/output_name.h"
#include "profiles/mapping.h"
#include "profiles/time_text.h"

namespace tovanta {

const char* const kMsgNoFiles = "请先添加视频文件!!";
const char* const kMsgTooManyFiles = "文件太多: 一次最多转换 9999 个文件，请减少列表中的文件后再试!";

int MakeOutputFolder(const std::string& path) {
  struct stat st = {};
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string BaseNameOf(const std::string& sourcePath) {
  const size_t separator = sourcePath.rfind(kPathSeparator);
  std::string name = separator == std::string::npos ? sourcePath : sourcePath.substr(separator + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string OutputPathFor(const std::string& folder, const std::string& sourcePath, int type,
                          const std::string& subfolder) {
  const std::string where = subfolder.empty() ? folder : folder + kPathSeparator + subfolder;
  return where + kPathSeparator + BaseNameOf(sourcePath) + GetConversionType(type).extension;
}

int MakeOutputSubfolder(const std::string& outputFolder, const std::string& subfolder) {
  std::string path = outputFolder;
  size_t from = 0;
  while (from < subfolder.size()) {
    size_t to = subfolder.find(kPathSeparator, from);
    if (to == std::string::npos) to = subfolder.size();
    const std::string name = subfolder.substr(from, to - from);
    from = to + 1;
    if (name.empty() || name == "." || name == "..") return EINVAL;
    path += kPathSeparator + name;
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  }
  return 0;
}

AssembleResult AssembleJob(ConversionJob& job, const JobRequest& request) {
  if (request.rows.empty()) return AssembleResult::kNoFiles;
  if (request.outputFolder.size() == 1 && request.outputFolder[0] == kPathSeparator)
    return AssembleResult::kFolderIgnored;
  // The per-file arrays of the record hold kMaxFiles entries; refuse before touching anything.
  if (request.rows.size() > static_cast<size_t>(kMaxFiles)) return AssembleResult::kTooManyFiles;

  // An existing folder or any failure is left for the engine to meet when it opens the
  // outputs (the callers make the folder first and say why it cannot be made).
  (void)MakeOutputFolder(request.outputFolder);
  // The subfolders of files found in added folders likewise (the headless converter
  // makes them first and fails the files whose folder cannot be made).
  for (const FileRow& row : request.rows)
    if (!row.subfolder.empty()) (void)MakeOutputSubfolder(request.outputFolder, row.subfolder);

  // A name longer than the folder's file system takes would fail only once the file is
  // converted; it is cut now, by the rule the engine's free names follow.
  const size_t longestName = LongestNameIn(request.outputFolder);
  const int count = static_cast<int>(request.rows.size());
  job.m_nFileCount = count;
  job.m_inputFiles.assign(static_cast<size_t>(count), std::string());
  job.m_outputFiles.assign(static_cast<size_t>(count), std::string());
  job.m_failReasons.assign(static_cast<size_t>(count), std::string());
  job.m_failCodes.assign(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    const FileRow& row = request.rows[static_cast<size_t>(i)];
    job.m_inputFiles[static_cast<size_t>(i)] = row.path;
    // An end of -1 ("--:--:--") means "to the end of the file" to the engine; the span
    // is then negative as well and the engine reads it the same way. An end the user left
    // at the listed duration is written the same way, so that the part of a second the
    // whole-second text leaves out is converted too.
    const bool toTheEnd = !row.durationText.empty() && row.endText == row.durationText;
    const double start = ParseTimeText(row.startText);
    const double end = toTheEnd ? -1.0 : ParseTimeText(row.endText);
    job.m_dStartTime[i] = start;
    job.m_dEndTime[i] = end;
    job.m_dSpan[i] = end - start;
    job.m_dListedDuration[i] = row.durationText.empty() ? -1.0 : ParseTimeText(row.durationText);
    job.m_outputFiles[static_cast<size_t>(i)] =
        FitOutputName(OutputPathFor(request.outputFolder, row.path, request.type, row.subfolder), std::string(),
                      longestName);
  }
  ApplyConversionParameters(job, request.type, request.positions);
  job.m_shape = request.shape;

  job.m_nCurrentFile.store(-1, std::memory_order_release);
  job.m_bStop.store(false, std::memory_order_release);
  job.m_nFileProgress.store(0, std::memory_order_release);
  // Every file waits: a tick before the worker has begun shows none of an earlier job's ends.
  job.ResetFileSlots(job.m_nFileCount);
  return AssembleResult::kReady;
}

}  // namespace tovanta
