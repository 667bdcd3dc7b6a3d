// The terminal progress display's arithmetic: speed and time left, and cutting lines
// that hold wide characters to the terminal width.
#include <gtest/gtest.h>

#include "cli/progress.h"

namespace tovanta::cli {
namespace {

TEST(ComputeRate, CountsFinishedFilesAndTheCurrentFilesShare) {
  static ConversionJob job;  // the record is large; one instance serves every case
  job.m_nFileCount = 3;
  job.m_dSpan[0] = 10;
  job.m_dSpan[1] = 20;
  job.m_dSpan[2] = 30;
  job.m_nCurrentFile = 1;
  job.m_nFileProgress = 50;
  Rate r = ComputeRate(job, 10.0);
  EXPECT_DOUBLE_EQ(r.speed, 2.0);         // 10 + 10 media seconds in 10 s
  EXPECT_DOUBLE_EQ(r.secondsLeft, 20.0);  // 10 + 30 media seconds at 2x

  job.m_nFileProgress = -1;  // the current file is being opened: no share of it yet
  job.m_dSpan[2] = -1;       // an unknown span counts nothing
  r = ComputeRate(job, 5.0);
  EXPECT_DOUBLE_EQ(r.speed, 2.0);
  EXPECT_DOUBLE_EQ(r.secondsLeft, 10.0);

  job.m_nCurrentFile = 0;
  job.m_nFileProgress = 0;
  r = ComputeRate(job, 1.0);
  EXPECT_EQ(r.speed, 0.0) << "nothing converted yet: the speed is unknown";
  EXPECT_LT(r.secondsLeft, 0.0);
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
