// The result report of tovanta-cli: one line per listed file on stdout,
// STATUS<TAB>SOURCE<TAB>OUTPUT, in list order, and each failed file's reason on stderr.
// Names and reasons are written with EscapeName, so every line is one line and every
// TAB separates fields.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/json_report.h"
#include "engine/job_record.h"
#include "profiles/file_info.h"

namespace tovanta::cli {

class ProgressDisplay;

// A text as tovanta-cli prints it: TAB, newline, carriage return and backslash become
// \t, \n, \r and \\; the other control bytes (below 0x20, DEL, and U+0080 to U+009F
// in UTF-8) become \xHH, two lower-case hex digits per byte; every other byte stays as it
// is. printf '%b' turns each escape back into its byte.
std::string EscapeName(const std::string& text);

// One listed file: part of the job (jobIndex), rejected by the probe (-1), or left
// unprobed by a stop (kMaxFiles, past every job file).
struct ListedFile {
  std::string path;
  int jobIndex = -1;
  std::string rejectReason;
};

// The --probe line's figures: "帧率:25.00  时长:00:01:05", a TAB, "宽度:640      高度:480".
std::string FileInfoText(const FileInfo& info);

class Reporter {
 public:
  // progress, when given, is erased around the result lines and drawn again after them.
  Reporter(const std::vector<ListedFile>& files, ProgressDisplay* progress, std::FILE* out = stdout,
           std::FILE* err = stderr);

  // Prints the result lines that are due, in list order: a job file once its slot in
  // the snapshot says it has ended; with final set, every remaining file (not started:
  // "准备", no output). A failed file names no output. The file's output name and
  // reason are read from the job, where they are written before its slot ends.
  void PrintDue(const ProgressSnapshot& snapshot, const ConversionJob* job, bool final);

  bool AnyFailed() const { return failed_; }

  // One JSON object per file (json_report.h) in place of each result line; the reasons
  // still go to stderr. Set just before the job starts: the files' times count from here.
  void WriteJson() { times_ = std::make_unique<FileTimes>(); }

 private:
  const std::vector<ListedFile>& files_;
  ProgressDisplay* progress_;
  std::FILE* out_;
  std::FILE* err_;
  size_t next_ = 0;
  bool failed_ = false;
  std::unique_ptr<FileTimes> times_;  // set: JSON objects
};

}  // namespace tovanta::cli
