// The terminal progress display's arithmetic: speed and time left, and cutting lines
// that hold wide characters to the terminal width.
#include <gtest/gtest.h>

#include "cli/progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace tovanta::cli {
namespace {

// A snapshot of `job` whose slots hold these states and percentages.
ProgressSnapshot Slots(ConversionJob& job, const std::vector<std::pair<FileState, int>>& files) {
  job.m_nFileCount = static_cast<int32_t>(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    job.SetFileSlot(static_cast<int>(i), FileProgressSlot{files[i].first, files[i].second, 0.0, 0.0});
  return job.TakeProgressSnapshot();
}

TEST(ComputeRate, CountsEndedFilesAndTheRunningFilesShares) {
  static ConversionJob job;  // the record is large; one instance serves every case
  job.m_dSpan[0] = 10;
  job.m_dSpan[1] = 20;
  job.m_dSpan[2] = 30;
  Rate r = ComputeRate(Slots(job, {{FileState::kConverted, 100}, {FileState::kConverting, 50}, {FileState::kWaiting, -1}}),
                       job, 10.0);
  EXPECT_DOUBLE_EQ(r.speed, 2.0);         // 10 + 10 media seconds in 10 s
  EXPECT_DOUBLE_EQ(r.secondsLeft, 20.0);  // 10 + 30 media seconds at 2x

  // Several at once: the third file converting counts beside the second; a failed
  // file counts its range as done.
  r = ComputeRate(Slots(job, {{FileState::kFailed, 100}, {FileState::kConverting, 50}, {FileState::kConverting, 10}}),
                  job, 10.0);
  EXPECT_DOUBLE_EQ(r.speed, 2.3);  // 10 + 10 + 3 media seconds in 10 s
  EXPECT_DOUBLE_EQ(r.secondsLeft, (10.0 + 27.0) / 2.3);

  // The file's own range, where its slot knows it, goes before the record's span.
  job.SetFileSlot(0, FileProgressSlot{FileState::kConverted, 100, 40.0, 40.0});
  r = ComputeRate(job.TakeProgressSnapshot(), job, 10.0);
  EXPECT_DOUBLE_EQ(r.speed, 4.0 + 1.0 + 0.3);

  // The first file is being opened: no share of it yet; an unknown span counts nothing.
  job.m_dSpan[2] = -1;
  r = ComputeRate(Slots(job, {{FileState::kConverted, 100}, {FileState::kSettingUp, -1}, {FileState::kWaiting, -1}}),
                  job, 5.0);
  EXPECT_DOUBLE_EQ(r.speed, 2.0);
  EXPECT_DOUBLE_EQ(r.secondsLeft, 10.0);

  r = ComputeRate(Slots(job, {{FileState::kSettingUp, -1}, {FileState::kWaiting, -1}}), job, 1.0);
  EXPECT_EQ(r.speed, 0.0) << "nothing converted yet: the speed is unknown";
  EXPECT_LT(r.secondsLeft, 0.0);
}

// The window's two lines in tovanta-cli's fixed words, from the tick's figures.
TEST(ProgressLines, WordTheTickInFixedChinese) {
  const std::vector<std::string> names = {"D:\\clips\\a.avi", "/v/b %1.mkv"};
  MonitorTick tick;
  tick.fileCount = 5;
  tick.filesEnded = 2;
  tick.fileLine = MonitorTick::FileLine::kSettingUp;
  EXPECT_EQ(FileLineText(tick, names), "正在转换 D:\\clips\\a.avi:   初始化...");
  EXPECT_EQ(TotalLineText(tick), "总计当前文件: 2 已完成文件 / 总共文件: 5 个文件");
  tick.fileIndex = 1;
  tick.fileLine = MonitorTick::FileLine::kPercent;
  tick.filePercent = 45;
  EXPECT_EQ(FileLineText(tick, names), "正在转换 /v/b %1.mkv:   45% 已完成");
  tick.filePercent = -3;
  EXPECT_EQ(FileLineText(tick, names), "正在转换 /v/b %1.mkv:   -3% 已完成") << "an odd percentage is shown as it is";
  // Once every file has ended the line names none.
  tick.fileIndex = 2;
  tick.filePercent = 100;
  EXPECT_EQ(FileLineText(tick, names), "正在转换 :   100% 已完成");
}

// The speed and the time left, in fixed Chinese; unknown ones as dashes.
TEST(ProgressLines, SpeedAndTimeLeft) {
  MonitorTick tick;
  tick.secondsLeft = 83;
  EXPECT_EQ(RateLineText(Rate{2.04, 40}, tick), "速度 2.0x   剩余时间 00:01:23");
  tick.secondsLeft = 0;
  EXPECT_EQ(RateLineText(Rate{0.5, 0}, tick), "速度 0.5x   剩余时间 00:00:00");
  tick.secondsLeft = 100 * 3600 + 5;
  EXPECT_EQ(RateLineText(Rate{}, tick), "速度 --   剩余时间 100:00:05");
  tick.secondsLeft.reset();
  EXPECT_EQ(RateLineText(Rate{3.0, 7}, tick), "速度 3.0x   剩余时间 --:--:--") << "the tick's time left, not the average's";
  // Once the tick has measured a rate, that is the speed (skipped files made the average
  // 26x while 2x was converting); a stall is 0.0x.
  tick.rate = 2.0;
  tick.secondsLeft = 25;
  EXPECT_EQ(RateLineText(Rate{26.1, 1}, tick), "速度 2.0x   剩余时间 00:00:25");
  tick.rate = 0.0;
  tick.secondsLeft.reset();
  EXPECT_EQ(RateLineText(Rate{26.1, 1}, tick), "速度 0.0x   剩余时间 --:--:--");
}

// Several files at once: each running one by the last part of its name, in list order;
// with one running the file line already says it all.
TEST(ProgressLines, RunningFilesCompactly) {
  const std::vector<std::string> names = {"/v/long_1.mp4", "/v/long_2.mp4", "clips/a %1.mkv", "b.avi"};
  MonitorTick tick;
  tick.runningFiles = {{1, 37}, {2, 100}, {3, -1}};
  EXPECT_EQ(RunningLineText(tick, names), "同时转换: long_2.mp4 37%  a %1.mkv 100%  b.avi 初始化...");
  tick.runningFiles = {{0, 5}};
  EXPECT_EQ(RunningLineText(tick, names), "");
  tick.runningFiles = {};
  EXPECT_EQ(RunningLineText(tick, names), "");
  // An index past the names (never given) names nothing rather than reading past them.
  tick.runningFiles = {{0, 1}, {9, 2}};
  EXPECT_EQ(RunningLineText(tick, names), "同时转换: long_1.mp4 1%   2%");
}

// What a display writes into a pipe (not a terminal: 80 columns).
class DisplayOutput {
 public:
  DisplayOutput() {
    EXPECT_EQ(::pipe2(fds_, O_NONBLOCK), 0);
  }
  ~DisplayOutput() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  std::string Take() {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
};

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The block grows by the running files' line while two or more run, and is redrawn in
// place whatever its height: each redraw goes back over exactly the lines drawn last.
TEST(ProgressDisplay, RunningLineComesAndGoesInPlace) {
  DisplayOutput pipe;
  ProgressDisplay display(pipe.fd());
  display.SetNames({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"});
  MonitorTick tick;
  tick.fileCount = 3;
  tick.runningFiles = {{0, 10}, {1, 20}, {2, -1}};
  tick.secondsLeft = 61;
  display.Update(tick, Rate{1.5, 0});
  std::string out = pipe.Take();
  EXPECT_EQ(Count(out, "\n"), 3) << out;
  EXPECT_NE(out.find("速度 1.5x   剩余时间 00:01:01"), std::string::npos) << out;
  EXPECT_NE(out.find("同时转换: a.mp4 10%  b.mp4 20%  c.mp4 初始化..."), std::string::npos) << out;
  EXPECT_EQ(out.find("\033[3A"), std::string::npos) << "nothing to go back over the first time";

  tick.runningFiles = {{1, 60}, {2, 30}};
  display.Update(tick, Rate{1.5, 0});
  out = pipe.Take();
  EXPECT_EQ(out.rfind("\033[3A\r", 0), 0u) << out;
  EXPECT_NE(out.find("同时转换: b.mp4 60%  c.mp4 30%"), std::string::npos) << out;

  // Down to one running: three lines, what was the fourth cleared.
  tick.runningFiles = {{2, 90}};
  display.Update(tick, Rate{1.5, 0});
  out = pipe.Take();
  EXPECT_EQ(out.rfind("\033[3A\r", 0), 0u) << out;
  EXPECT_EQ(Count(out, "\n"), 2) << out;
  EXPECT_EQ(out.find("同时转换"), std::string::npos) << out;
  EXPECT_NE(out.find("\033[J"), std::string::npos) << out;
  display.Update(tick, Rate{1.5, 0});
  EXPECT_EQ(pipe.Take().rfind("\033[2A\r", 0), 0u);
  display.Erase();
  EXPECT_EQ(pipe.Take(), "\033[2A\r\033[J");
}

TEST(FitToWidth, CountsWideCharactersTwiceAndNeverSplitsOne) {
  const std::string line = "正在转换 a.avi:   45% 已完成";
  EXPECT_EQ(DisplayWidth(line), 8 + 1 + 5 + 4 + 4 + 6);
  EXPECT_EQ(FitToWidth(line, 100), line);
  EXPECT_EQ(FitToWidth(line, 5), "正在");
  EXPECT_EQ(FitToWidth(line, 4), "正在");
  EXPECT_EQ(FitToWidth(line, 10), "正在转换 a");
  EXPECT_EQ(FitToWidth(line, 0), "");
}

}  // namespace
}  // namespace tovanta::cli
