#include "profiles/monitor.h"

#include <gtest/gtest.h>

#include <memory>

namespace tovanta {
namespace {

using Cells = std::vector<std::pair<int, std::string>>;

struct TickCase {
  const char* name;
  // job state
  std::vector<std::string> rows;
  int32_t fileCount;
  int32_t currentFile;
  int32_t fileProgress;
  std::vector<uint8_t> statuses;  // the leading entries of m_byFileStatus
  bool stop;
  // expected tick
  bool fileLineChanged;
  std::string fileLine;
  std::string totalLine;
  int totalBar;
  int fileBar;
  Cells cells;
  bool jobComplete;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class MonitorTickTest : public ::testing::TestWithParam<TickCase> {
 protected:
  std::unique_ptr<ConversionJob> job = std::make_unique<ConversionJob>();
};

TEST_P(MonitorTickTest, ShowsTheJobState) {
  const TickCase& c = GetParam();
  job->m_nFileCount = c.fileCount;
  job->m_nCurrentFile = c.currentFile;
  job->m_nFileProgress = c.fileProgress;
  for (size_t i = 0; i < c.statuses.size(); ++i) job->m_byFileStatus[i] = c.statuses[i];
  job->m_bStop = c.stop;

  const MonitorTick tick = ComputeMonitorTick(*job, c.rows);
  EXPECT_EQ(tick.fileLineChanged, c.fileLineChanged);
  if (c.fileLineChanged) {
    EXPECT_EQ(tick.fileLine, c.fileLine);
  }
  EXPECT_EQ(tick.totalLine, c.totalLine);
  EXPECT_EQ(tick.totalBar, c.totalBar);
  EXPECT_EQ(tick.fileBar, c.fileBar);
  EXPECT_EQ(tick.stopRequested, c.stop);
  EXPECT_EQ(tick.statusCells, c.cells);
  EXPECT_EQ(tick.jobComplete, c.jobComplete);
}

const std::vector<std::string> kThree = {"D:\\clips\\a.avi", "/v/b.mkv", "/v/c.mov"};
constexpr uint8_t P = kStatusPending;

std::string TotalLine(int current, int count) {
  return "总计当前文件: " + std::to_string(current) + " 已完成文件 / 总共文件: " + std::to_string(count) + " 个文件";
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, MonitorTickTest,
    ::testing::Values(
        TickCase{"FirstFileInitialising", kThree, 3, 0, -1, {P, P, P}, false,
                 true, "正在转换 D:\\clips\\a.avi:   初始化...", TotalLine(0, 3), 0, -1, {}, false},
        TickCase{"FirstFileAt45", kThree, 3, 0, 45, {P, P, P}, false,
                 true, "正在转换 D:\\clips\\a.avi:   45% 已完成", TotalLine(0, 3), 0, 45, {}, false},
        TickCase{"BeforeTheWorkerStarts", kThree, 3, -1, 0, {P, P, P}, false,
                 true, "正在转换 :   0% 已完成", TotalLine(-1, 3), 0, 0, {}, false},
        TickCase{"TwoOfThreeSecondFailed", kThree, 3, 2, 7, {1, 2, P}, false,
                 true, "正在转换 /v/c.mov:   7% 已完成", TotalLine(2, 3), 66, 7,
                 {{0, "完成"}, {1, "失败"}}, false},
        TickCase{"TwoOfFive", {"a", "b", "c", "d", "e"}, 5, 2, -1, {1, 1, P, P, P}, false,
                 true, "正在转换 c:   初始化...", "总计当前文件: 2 已完成文件 / 总共文件: 5 个文件", 40, -1,
                 {{0, "完成"}, {1, "完成"}}, false},
        // The completing tick names the row after the last one, which does not exist.
        TickCase{"Completed", kThree, 3, 3, 100, {1, 2, 1}, false,
                 true, "正在转换 :   100% 已完成", TotalLine(3, 3), 100, 100,
                 {{0, "完成"}, {1, "失败"}, {2, "完成"}}, true},
        TickCase{"OneFileJobFailed", {"/v/only.avi"}, 1, 1, 3, {2}, false,
                 true, "正在转换 :   3% 已完成", TotalLine(1, 1), 100, 3, {{0, "失败"}}, true},
        // Statuses other than 1 and 2 leave the cell alone.
        TickCase{"PendingAndUnknownStatusesSkipped", kThree, 3, 2, 10, {P, 0}, false,
                 true, "正在转换 /v/c.mov:   10% 已完成", TotalLine(2, 3), 66, 10, {}, false},
        TickCase{"StopRequested", kThree, 3, 1, 50, {1, P, P}, true,
                 true, "正在转换 /v/b.mkv:   50% 已完成", TotalLine(1, 3), 33, 50, {{0, "完成"}}, false},
        // An odd percentage is shown as it is and does not move the bar.
        TickCase{"PercentAbove100", kThree, 3, 0, 150, {P}, false,
                 true, "正在转换 D:\\clips\\a.avi:   150% 已完成", TotalLine(0, 3), 0, -1, {}, false},
        TickCase{"NegativePercent", kThree, 3, 0, -3, {P}, false,
                 true, "正在转换 D:\\clips\\a.avi:   -3% 已完成", TotalLine(0, 3), 0, -1, {}, false},
        // Past the list's rows the current-file line keeps its text; the list's last
        // row, not the record's count, decides completion.
        TickCase{"IndexPastTheRows", {"a", "b"}, 4, 3, 20, {1, 1, 1}, false,
                 false, "", TotalLine(3, 4), 75, 20, {{0, "完成"}, {1, "完成"}, {2, "完成"}}, true},
        TickCase{"NoFilesInTheRecord", {}, 0, 0, 0, {}, false,
                 true, "正在转换 :   0% 已完成", TotalLine(0, 0), 0, 0, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorTick, JobBarOfALongJobTruncates) {
  auto job = std::make_unique<ConversionJob>();
  const std::vector<std::string> rows(200, "/v/x.avi");
  job->m_nFileCount = 200;
  for (auto [current, bar] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 1}, std::pair{199, 99},
                              std::pair{200, 100}}) {
    job->m_nCurrentFile = current;
    EXPECT_EQ(ComputeMonitorTick(*job, rows).totalBar, bar) << current << " of 200";
  }
}

// The job bar counts the finished files and the parts done of the files converting,
// one or several at once (FileProgress of each; -1 before a file starts).
TEST(MonitorTick, JobBarCountsThePartsOfTheRunningFiles) {
  const struct {
    const char* name;
    int32_t count, current;
    std::vector<int32_t> parts;  // FileProgress of files 0, 1, ...
    int bar;
  } cases[] = {
      {"first_file_half_done", 4, 0, {50, -1, -1, -1}, 12},
      {"one_after_another_second_at_80", 4, 1, {100, 80, -1, -1}, 45},
      {"three_at_once", 4, 1, {100, 40, 100, 20}, 65},
      {"later_files_done_first_do_not_pass_the_index", 2, 0, {0, 100}, 50},
      {"odd_parts_are_clamped", 2, 0, {150, -7}, 50},
      {"index_past_the_count", 2, 3, {100, 100}, 100},
      {"before_the_worker_starts", 3, -1, {-1, -1, -1}, 0},
      {"a_long_job_truncates", 200, 199, std::vector<int32_t>(200, 100), 100},
  };
  for (const auto& c : cases) {
    auto job = std::make_unique<ConversionJob>();
    job->m_nFileCount = c.count;
    job->m_nCurrentFile = c.current;
    for (size_t i = 0; i < c.parts.size(); ++i) job->SetFileProgress(static_cast<int>(i), c.parts[i]);
    const std::vector<std::string> rows(static_cast<size_t>(c.count), "/v/x.avi");
    const MonitorTick tick = ComputeMonitorTick(*job, rows);
    EXPECT_EQ(tick.totalBar, c.bar) << c.name;
    // The count of finished files stays the index.
    EXPECT_EQ(tick.totalLine, TotalLine(c.current, c.count)) << c.name;
  }
}

TEST(MonitorTick, StatusTexts) {
  EXPECT_STREQ(kStatusReadyText, "准备");
  EXPECT_STREQ(kStatusDoneText, "完成");
  EXPECT_STREQ(kStatusFailedText, "失败");
}

}  // namespace
}  // namespace tovanta
