/*
 * Builds the terminal text for conversion progress and redraws it in place with ANSI cursor
 * sequences. The text functions turn a tick and a rate into lines, and Update stores those lines
 * and hands over to Draw. Draw, Erase and Redraw share drawn_ and drawnLines_, which say whether a
 * block is on the screen and how tall it is. They rely on the cursor staying at the end of the
 * block's last line between calls, so other output to the same terminal belongs between Erase and
 * Redraw.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "profiles/time_text.h"

namespace tovanta::cli {
namespace {

constexpr int kBarWidth = 20;

// Decodes one UTF-8 character at text[i]; returns its code point and advances i.
// A malformed byte counts as one character of its own.
char32_t NextCodePoint(const std::string& text, size_t& i) {
  // i must be below text.size(). The lead byte gives the number of continuation bytes: 0xE9 means
  // two more, and its low four bits start the code point.
  const unsigned char c = static_cast<unsigned char>(text[i]);
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  char32_t cp = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : extra == 1 ? (c & 0x1F) : c;
  size_t j = i + 1;
  for (; extra > 0 && j < text.size(); --extra, ++j) {
    const unsigned char d = static_cast<unsigned char>(text[j]);
    if ((d & 0xC0) != 0x80) break;
    cp = (cp << 6) | (d & 0x3F);
  }
  // extra is still above zero if the sequence was cut short. Then only the lead byte is consumed,
  // so the caller always advances and decodes the following bytes afresh.
  i = extra == 0 ? j : i + 1;
  return cp;
}

bool IsWide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

std::string Bar(int percent) {
  // The clamp keeps both string lengths below from going negative, which would convert to a huge
  // size. 37 percent gives 37 * 20 / 100 = 7 marks and 13 dashes.
  percent = std::clamp(percent, 0, 100);
  const int filled = percent * kBarWidth / 100;
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  // write may accept only part of the text, so the loop resumes at the first unwritten byte. An
  // error drops the rest.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// From the block's last line back to its first.
std::string UpLines(int lines) { return lines > 1 ? "\033[" + std::to_string(lines - 1) + "A\r" : "\r"; }

}  // namespace

// Example: an ended 100 s file and a 200 s file at 25% give done = 150 and left = 150. After 50 s
// elapsed the speed is 3.0 and 50 s remain.
Rate ComputeRate(const ProgressSnapshot& snapshot, const ConversionJob& job, double elapsedSeconds) {
  Rate rate;
  double done = 0.0;
  double left = 0.0;
  for (size_t i = 0; i < snapshot.files.size(); ++i) {
    const FileProgressSlot& slot = snapshot.files[i];
    // The index check keeps the fallback inside the record's kMaxFiles spans; a file beyond them
    // without slot seconds counts as zero.
    const double span = slot.secondsTotal > 0.0 ? slot.secondsTotal
                        : i < static_cast<size_t>(kMaxFiles) ? std::max(job.m_dSpan[i], 0.0)
                                                              : 0.0;
    if (FileEnded(slot.state)) {
      done += span;
    } else {
      const double fraction = slot.percent > 0 ? std::min(slot.percent, 100) / 100.0 : 0.0;
      done += span * fraction;
      left += span * (1.0 - fraction);
    }
  }
  // Both must be positive, since each ends up as a divisor. Otherwise the rate keeps its "unknown"
  // defaults.
  if (elapsedSeconds > 0.0 && done > 0.0) {
    rate.speed = done / elapsedSeconds;
    rate.secondsLeft = left / rate.speed;
  }
  return rate;
}

std::string FileLineText(const MonitorTick& tick, const std::vector<std::string>& names) {
  // Past the names (the completing tick) the line names no file.
  const std::string name = tick.fileIndex >= 0 && static_cast<size_t>(tick.fileIndex) < names.size()
                               ? names[static_cast<size_t>(tick.fileIndex)]
                               : std::string();
  switch (tick.fileLine) {
    case MonitorTick::FileLine::kSettingUp: return "正在转换 " + name + ":   初始化...";
    case MonitorTick::FileLine::kPercent:
      return "正在转换 " + name + ":   " + std::to_string(tick.filePercent) + "% 已完成";
  }
  return {};
}

std::string TotalLineText(const MonitorTick& tick) {
  return "总计当前文件: " + std::to_string(tick.filesEnded) + " 已完成文件 / 总共文件: " +
         std::to_string(tick.fileCount) + " 个文件";
}

std::string RateLineText(const Rate& rate, const MonitorTick& tick) {
  // The rate the time left is measured from; before there is one, the job's average.
  const double measured = tick.rate ? *tick.rate : rate.speed;
  std::string speed = "--";
  // A rate present in the tick is shown even at zero, as "0.0x"; "--" appears only when the tick
  // has none and the average is not positive.
  if (measured > 0.0 || tick.rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1fx", std::max(measured, 0.0));
    speed = text;
  }
  return "速度 " + speed + "   剩余时间 " + FormatTimeText(tick.secondsLeft ? *tick.secondsLeft : -1);
}

std::string RunningLineText(const MonitorTick& tick, const std::vector<std::string>& names) {
  // An empty result makes Draw leave out the fourth line.
  if (tick.runningFiles.size() < 2) return {};
  std::string line = "同时转换:";
  for (const MonitorTick::RunningFile& file : tick.runningFiles) {
    std::string name =
        file.index >= 0 && static_cast<size_t>(file.index) < names.size() ? names[static_cast<size_t>(file.index)] : "";
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    line += (line.back() == ':' ? " " : "  ") + name + " " +
            (file.percent < 0 ? std::string("初始化...") : std::to_string(file.percent) + "%");
  }
  return line;
}

int DisplayWidth(const std::string& text) {
  int width = 0;
  // NextCodePoint advances i, so the loop header has no increment. "速度 2.0x" takes 2 + 2 + 5 = 9
  // columns.
  for (size_t i = 0; i < text.size();) width += IsWide(NextCodePoint(text, i)) ? 2 : 1;
  return width;
}

std::string FitToWidth(const std::string& text, int columns) {
  int width = 0;
  size_t i = 0;
  while (i < text.size()) {
    // Decoding moves a copy of the position, so a character that does not fit stays out of the
    // prefix. "速度" in 3 columns gives "速", as the second character would reach 4.
    size_t next = i;
    const int w = IsWide(NextCodePoint(text, next)) ? 2 : 1;
    if (width + w > columns) break;
    width += w;
    i = next;
  }
  return text.substr(0, i);
}

ProgressDisplay::ProgressDisplay(int fd) : fd_(fd) {}

void ProgressDisplay::Update(const MonitorTick& tick, const Rate& rate) {
  fileLine_ = FileLineText(tick, names_);
  totalLine_ = TotalLineText(tick);
  totalBar_ = tick.totalBar;
  // A negative value means the tick has no file percentage, so the bar keeps its last one.
  if (tick.fileBar >= 0) fileBar_ = tick.fileBar;
  rateLine_ = RateLineText(rate, tick);
  runningLine_ = RunningLineText(tick, names_);
  haveState_ = true;
  Draw();
}

void ProgressDisplay::Erase() {
  if (!drawn_) return;
  // Back to the first line of the block, then clear to the end of the screen.
  WriteAll(fd_, UpLines(drawnLines_) + "\033[J");
  // The stored lines and haveState_ stay as they are, which lets Redraw bring the block back
  // without a new tick.
  drawn_ = false;
}

void ProgressDisplay::Redraw() {
  // Does nothing before the first Update, when there is no state to show, or while the block is
  // still on the screen.
  if (haveState_ && !drawn_) Draw();
}

int ProgressDisplay::Columns() const {
  // Asked again at each Draw, so a resized window takes effect at the next one. 80 stands in when
  // fd_ is no terminal or reports no width.
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void ProgressDisplay::Draw() {
  // Lines are cut to the terminal width so that none wraps and the cursor moves stay exact.
  const int textColumns = std::max(Columns() - 1 - (kBarWidth + 3), 10);
  const std::string indent(kBarWidth + 3, ' ');
  std::string out = drawn_ ? UpLines(drawnLines_) : "";
  // Each line is cleared before it is written, so a shorter text leaves no tail of the previous
  // one.
  out += "\033[2K" + Bar(fileBar_) + " " + FitToWidth(fileLine_, textColumns) + "\n";
  out += "\033[2K" + Bar(totalBar_) + " " + FitToWidth(totalLine_, textColumns) + "\n";
  // The last line gets no newline: the cursor has to rest on it, because UpLines moves up by one
  // less than the line count.
  out += "\033[2K" + indent + FitToWidth(rateLine_, textColumns);
  int lines = 3;
  if (!runningLine_.empty()) {
    out += "\n\033[2K" + indent + FitToWidth(runningLine_, textColumns);
    ++lines;
  }
  // A block one line shorter than the last leaves nothing of it below.
  if (drawn_ && lines < drawnLines_) out += "\033[J";
  WriteAll(fd_, out);
  drawn_ = true;
  drawnLines_ = lines;
}

}  // namespace tovanta::cli
