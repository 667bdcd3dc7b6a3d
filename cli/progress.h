// The terminal progress display: the window's two progress lines, each with a bar, a
// line with the speed and the time left, and with several files at once a line of the
// running files' percentages, redrawn in place on stderr.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "profiles/monitor.h"

namespace tovanta::cli {

struct Rate {
  double speed = 0.0;        // media seconds converted per wall-clock second; 0: unknown
  double secondsLeft = -1;   // -1: unknown
};

// Speed and time left from one snapshot: each file's range (its slot's seconds, else
// the record's span), whole for an ended file, by its percentage for a running one.
// Files with no known range count nothing.
Rate ComputeRate(const ProgressSnapshot& snapshot, const ConversionJob& job, double elapsedSeconds);

// The two progress lines in tovanta-cli's words. names[i] is file i's name as shown.
std::string FileLineText(const MonitorTick& tick, const std::vector<std::string>& names);
std::string TotalLineText(const MonitorTick& tick);
// The speed (media seconds a second, as the tick measured it for the time left; before
// that, the job's average) and the time left: "速度 2.0x   剩余时间 00:01:23", "--" and
// "--:--:--" where unknown.
std::string RateLineText(const Rate& rate, const MonitorTick& tick);
// With two or more files running: each one's name (its last path part) and percentage,
// "同时转换: a.mp4 37%  b.mp4 初始化..."; "" otherwise.
std::string RunningLineText(const MonitorTick& tick, const std::vector<std::string>& names);

// Terminal columns that a UTF-8 text takes (East Asian wide characters count two).
int DisplayWidth(const std::string& text);
// The longest prefix of text, cut at a character boundary, that fits in columns.
std::string FitToWidth(const std::string& text, int columns);

class ProgressDisplay {
 public:
  explicit ProgressDisplay(int fd);
  // names[i]: job file i's name as the file line shows it.
  void SetNames(std::vector<std::string> names) { names_ = std::move(names); }
  // Applies one tick (a line or bar that the tick leaves alone keeps its last state)
  // and redraws the block.
  void Update(const MonitorTick& tick, const Rate& rate);
  // Removes the block from the screen, e.g. before a result line is printed; the next
  // Update draws it again.
  void Erase();
  // Draws the block again with the last state, if it was erased.
  void Redraw();

 private:
  void Draw();
  int Columns() const;

  int fd_;
  std::vector<std::string> names_;
  bool drawn_ = false;
  bool haveState_ = false;
  std::string fileLine_;
  std::string totalLine_;
  std::string rateLine_;
  std::string runningLine_;
  int drawnLines_ = 0;  // lines of the block on the screen
  int fileBar_ = 0;
  int totalBar_ = 0;
};

}  // namespace tovanta::cli
