// tovanta-cli's results as JSON (--json): one object per listed file on its own line of
// stdout, in list order, for batch engines and scripts to read instead of the TAB lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/job_record.h"

namespace tovanta::cli {

// A text as a JSON string, quotes included. Valid UTF-8 is kept as it is, except that
// ", \ and the control characters (below 0x20, DEL, U+0080 to U+009F) are escaped (\", \\,
// \b \f \n \r \t, else \u00XX). Each byte that is not part of a valid UTF-8 sequence
// becomes \udc80 to \udcff (0xDC00 plus the byte), a lone surrogate no valid name yields:
// a reader that keeps them (Python's json with os.fsencode) gets the name's bytes back.
std::string JsonString(const std::string& text);

// What one listed file came to.
struct FileOutcome {
  std::string status;  // converted, skipped, failed, stopped or not_started
  std::string source;
  std::string output;  // empty when no output was written
  std::string reason;  // why it failed; written only for a failed file
  double duration = 0.0;      // source seconds converted
  int64_t outputBytes = -1;   // the output's size; -1 when there is none
  double seconds = 0.0;       // wall seconds from the file's start to its end
  std::string note;           // what is said beside a converted file's result; written when set
};

// One line: the object and a newline.
std::string JsonResultLine(const FileOutcome& outcome);

// The result status word for a result line's status text (完成 -> converted, ...).
std::string JsonStatusFor(const std::string& statusText, bool hasOutput);
// The result line of a file not converted because its complete output was there already.
extern const char* const kStatusSkippedText;  // "跳过"

// Source seconds a job file converted: the engine's own count where it keeps one, else
// for a converted file its range.
double ConvertedSeconds(const ConversionJob& job, int index, bool converted);

// The size of a written output, or -1.
int64_t OutputBytes(const std::string& path);

// Each job file's start and end as seen by polling the job (every 100 ms or so): a file
// has started once it reports a percentage, ended once its slot says so or the worker
// has gone past it; a change is placed midway between two looks. A file seen only ended
// is taken to have started when the last file before it ended (or the job started).
class FileTimes {
 public:
  using Clock = std::chrono::steady_clock;

  // Made just before the job starts: no file started earlier.
  explicit FileTimes(Clock::time_point jobStart = Clock::now()) : jobStart_(jobStart) {}
  void Observe(const ConversionJob& job, Clock::time_point now);
  double SecondsOf(int index) const;

 private:
  struct Span {
    bool started = false, ended = false;
    Clock::time_point start{}, end{};
  };
  std::vector<Span> spans_;
  Clock::time_point jobStart_{};
  Clock::time_point lastEnd_{};
  Clock::time_point lastSeen_{};
};

}  // namespace tovanta::cli
