/*
 * Prints one result per listed file, as tab-separated text or as JSON, in list order while the
 * conversion is still running. PrintDue is called repeatedly with fresh snapshots; it resumes at
 * next_, asks ResultOf whether that file has a result yet, and stops at the first that has none.
 * The progress block is erased before the first line printed in a call and redrawn afterwards.
 * Reasons and notes go to the error stream, with names and messages escaped.
 */
#include "cli/report.h"

#include <optional>

#include "cli/progress.h"
#include "profiles/monitor.h"
#include "profiles/time_text.h"

namespace tovanta::cli {
namespace {

struct ResultLine {
  std::string status;
  std::string output;
  std::string reason;  // printed on stderr for a failed file
  std::string note;    // printed on stderr beside a converted file's line
};

// The result of a listed file, or nothing while it is still due.
std::optional<ResultLine> ResultOf(const ListedFile& file, const ProgressSnapshot& snapshot, const ConversionJob* job,
                                   bool final) {
  ResultLine line;
  // For a negative jobIndex this wraps to a huge value, so it may be used only after the check
  // below has ruled that out.
  const auto index = static_cast<size_t>(file.jobIndex);
  // A file without a job index was rejected before conversion, so its result is due at once,
  // whatever the snapshot holds.
  if (file.jobIndex < 0) {
    line.status = kStatusFailedText;
    line.reason = file.rejectReason;
  } else if (job && index < snapshot.files.size() && FileEnded(snapshot.files[index].state)) {
    const FileState state = snapshot.files[index].state;
    line.status = StatusText(state);
    // A skipped file carries the state kConverted; only the m_skipped flag tells it from one that
    // was really converted.
    if (state == FileState::kConverted && index < job->m_skipped.size() && job->m_skipped[index])
      line.status = kStatusSkippedText;
    line.output = index < job->m_outputFiles.size() ? job->m_outputFiles[index] : "";
    if (state == FileState::kFailed) {
      line.reason = index < job->m_failReasons.size() ? job->m_failReasons[index] : "";
      // A failed file always gets some reason, and its output is cleared so that neither format
      // names a file for it.
      if (line.reason.empty()) line.reason = "conversion failed";
      line.output.clear();
    }
    if (state == FileState::kConverted && index < job->m_notes.size()) line.note = job->m_notes[index];
    // A stopped file is "准备" with its output, which has its trailer.
  } else if (final) {
    line.status = kStatusReadyText;
  } else {
    return std::nullopt;
  }
  return line;
}

std::string JsonLineOf(const ListedFile& file, const ResultLine& line, const ConversionJob* job,
                       const FileTimes& times) {
  FileOutcome outcome;
  outcome.status = JsonStatusFor(line.status, !line.output.empty());
  outcome.source = file.path;
  outcome.output = line.output;
  outcome.reason = line.reason;
  outcome.note = line.note;
  outcome.outputBytes = OutputBytes(line.output);
  // A rejected file has no slot in the job, so its duration and seconds keep the defaults of
  // FileOutcome.
  if (job && file.jobIndex >= 0 && file.jobIndex < kMaxFiles) {
    outcome.duration = ConvertedSeconds(*job, file.jobIndex, line.status == kStatusDoneText);
    outcome.seconds = times.SecondsOf(file.jobIndex);
  }
  return JsonResultLine(outcome);
}

}  // namespace

// Keeps a name from breaking the result line: a raw tab would add a column and a newline would add
// a row. The backslash is doubled so that an escape can't be confused with the same characters in
// a name. Byte 0x1b becomes \x1b; other UTF-8 text passes through unchanged.
std::string EscapeName(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto hex = [&](std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        // The other control bytes would reach a terminal as commands (ESC starts one).
        if (c < 0x20 || c == 0x7f) {
          hex(out, c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
          // U+0080 to U+009F, the 8-bit controls in UTF-8 (U+009B is a command start too).
          hex(out, c);
          // The increment consumes the second byte of the pair, so it isn't examined again: c2 9b
          // becomes \xc2\x9b.
          hex(out, static_cast<unsigned char>(text[++i]));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string FileInfoText(const FileInfo& info) {
  return "帧率:" + FrameRateText(info.frameRate) + "  时长:" + DurationText(info.durationSeconds) + "\t宽度:" +
         std::to_string(info.width) + "      高度:" + std::to_string(info.height);
}

Reporter::Reporter(const std::vector<ListedFile>& files, ProgressDisplay* progress, std::FILE* out, std::FILE* err)
    : files_(files), progress_(progress), out_(out), err_(err) {}

void Reporter::PrintDue(const ProgressSnapshot& snapshot, const ConversionJob* job, bool final) {
  // The times are updated before any line is built, so a file that ended in this snapshot is
  // already observed when its JSON line reads them.
  if (times_ && job) times_->Observe(*job, FileTimes::Clock::now());
  bool erased = false;
  // next_ outlives the call, so no file is printed twice. If files 0 and 2 have ended while 1 is
  // running, only 0 is printed; 2 waits until 1 has its result.
  for (; next_ < files_.size(); ++next_) {
    const ListedFile& file = files_[next_];
    const std::optional<ResultLine> line = ResultOf(file, snapshot, job, final);
    if (!line) break;
    // Erased only once a line is really due, so a call with nothing to print leaves the display
    // untouched.
    if (!erased && progress_) {
      progress_->Erase();
      erased = true;
    }
    // A non-null times_ also selects the output format: JSON lines with it, tab-separated text
    // without.
    if (times_) {
      std::fputs(JsonLineOf(file, *line, job, *times_).c_str(), out_);
    } else {
      std::fprintf(out_, "%s\t%s\t%s\n", line->status.c_str(), EscapeName(file.path).c_str(),
                   EscapeName(line->output).c_str());
    }
    // Flushed per file, so a reader on a pipe gets each result as it comes and it precedes the
    // matching message on err_.
    std::fflush(out_);
    if (line->status == kStatusFailedText) {
      failed_ = true;
      std::fprintf(err_, "%s: %s\n", EscapeName(file.path).c_str(), EscapeName(line->reason).c_str());
    } else if (!line->note.empty()) {
      std::fprintf(err_, "%s: %s\n", EscapeName(file.path).c_str(), EscapeName(line->note).c_str());
    }
  }
  // After the final call the block stays off the screen, leaving the results as the last output.
  if (erased && progress_ && !final) progress_->Redraw();
}

}  // namespace tovanta::cli
