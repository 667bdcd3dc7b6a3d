// The terminal progress display's arithmetic: speed and time left, and cutting lines
// that hold wide characters to the terminal width.
#include <gtest/gtest.h>

#include "cli/progress.h"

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
