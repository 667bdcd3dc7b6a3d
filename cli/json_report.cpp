#include "cli/json_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "profiles/monitor.h"
#include "profiles/utf8.h"

namespace tovanta::cli {
namespace {

void AppendUnicodeEscape(std::string& out, uint32_t unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(unit));
  out += buf;
}

// A number with at most three decimals, never NaN or infinity (JSON has neither).
std::string JsonNumber(double value) {
  if (!std::isfinite(value)) value = 0.0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", value);
  std::string text = buf;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const size_t length = Utf8SequenceAt(text, i, &code);
    if (length == 0) {
      AppendUnicodeEscape(out, 0xDC00 + static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Control characters would reach a terminal as commands (ESC, U+009B start one).
        if (code < 0x20 || (code >= 0x7f && code <= 0x9f))
          AppendUnicodeEscape(out, code);
        else
          out.append(text, i, length);
    }
    i += length;
  }
  out += '"';
  return out;
}

std::string JsonResultLine(const FileOutcome& o) {
  std::string line = "{\"status\":" + JsonString(o.status) + ",\"source\":" + JsonString(o.source) +
                     ",\"output\":" + (o.output.empty() ? std::string("null") : JsonString(o.output));
  if (o.status == "failed") line += ",\"reason\":" + JsonString(o.reason);
  if (o.status != "failed" && !o.note.empty()) line += ",\"note\":" + JsonString(o.note);
  line += ",\"duration\":" + JsonNumber(o.duration);
  line += ",\"output_bytes\":" + (o.outputBytes < 0 ? std::string("null") : std::to_string(o.outputBytes));
  line += ",\"seconds\":" + JsonNumber(o.seconds) + "}\n";
  return line;
}

const char* const kStatusSkippedText = "跳过";

std::string JsonStatusFor(const std::string& statusText, bool hasOutput) {
  if (statusText == kStatusDoneText) return "converted";
  if (statusText == kStatusSkippedText) return "skipped";
  if (statusText == kStatusFailedText) return "failed";
  // Not started, or stopped in the middle (then its output has its trailer).
  return hasOutput ? "stopped" : "not_started";
}

double ConvertedSeconds(const ConversionJob& job, int index, bool converted) {
  if (index < 0 || index >= job.m_nFileCount) return 0.0;
  const FileProgressSlot slot = job.FileSlot(index);
  if (converted && slot.secondsTotal > 0.0) return slot.secondsTotal;
  if (slot.secondsDone > 0.0 || !converted) return std::max(slot.secondsDone, 0.0);
  // A file converted to its end has no end time of its own: the length the list showed.
  const double start = job.m_dStartTime[index];
  const double end = job.m_dEndTime[index] >= 0.0 ? job.m_dEndTime[index] : job.m_dListedDuration[index];
  return std::max(end - start, 0.0);
}

int64_t OutputBytes(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

void FileTimes::Observe(const ConversionJob& job, Clock::time_point now) {
  if (spans_.empty()) {
    spans_.resize(static_cast<size_t>(std::clamp(job.m_nFileCount, 0, kMaxFiles)));
    lastEnd_ = lastSeen_ = jobStart_;
  }
  // A change seen now happened between the last look and this one: its middle.
  const Clock::time_point seen = lastSeen_ + (now - lastSeen_) / 2;
  Clock::time_point latestEnd = lastEnd_;
  // Only what the worker publishes for reading while it runs: the slots and the first
  // unfinished file (the status bytes above it are still being written).
  const int current = job.m_nCurrentFile.load(std::memory_order_acquire);
  for (size_t i = 0; i < spans_.size(); ++i) {
    Span& span = spans_[i];
    if (span.ended) continue;
    const FileProgressSlot slot = job.FileSlot(static_cast<int>(i));
    const bool ended = static_cast<int>(i) < current || FileEnded(slot.state);
    if (!span.started && (ended || slot.percent >= 0 || slot.state != FileState::kWaiting)) {
      span.started = true;
      // Seen only once it had ended: it took the place of the last file that ended.
      span.start = ended ? std::max(lastEnd_, jobStart_) : seen;
    }
    if (ended) {
      span.ended = true;
      span.end = std::max(seen, span.start);
      latestEnd = std::max(latestEnd, span.end);
    }
  }
  lastEnd_ = latestEnd;
  lastSeen_ = now;
}

double FileTimes::SecondsOf(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= spans_.size()) return 0.0;
  const Span& span = spans_[static_cast<size_t>(index)];
  if (!span.started || !span.ended) return 0.0;
  return std::chrono::duration<double>(span.end - span.start).count();
}

}  // namespace tovanta::cli
