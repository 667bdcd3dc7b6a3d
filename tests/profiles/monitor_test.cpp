#include "profiles/monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace tovanta {
namespace {

using Cells = std::vector<std::pair<int, FileState>>;
using Line = MonitorTick::FileLine;

// One file's slot in a case: its state and percentage.
struct S {
  FileState state;
  int32_t percent;
};
constexpr S W{FileState::kWaiting, -1};
constexpr S Up{FileState::kSettingUp, -1};
constexpr S Done{FileState::kConverted, 100};
constexpr S Fail{FileState::kFailed, 100};
constexpr S Stopped{FileState::kStopped, 100};
constexpr S At(int32_t percent) { return {FileState::kConverting, percent}; }

constexpr FileState kOk = FileState::kConverted;
constexpr FileState kBad = FileState::kFailed;

// The snapshot of a record whose slots hold `files`, as the engine's file threads
// leave them.
ProgressSnapshot SnapshotOf(const std::vector<S>& files) {
  static ConversionJob job;  // the record is large; one serves every case
  job.m_nFileCount = static_cast<int32_t>(files.size());
  job.ResetFileSlots(kMaxFiles);
  for (size_t i = 0; i < files.size(); ++i) {
    FileProgressSlot slot;
    slot.state = files[i].state;
    slot.percent = files[i].percent;
    job.SetFileSlot(static_cast<int>(i), slot);
  }
  return job.TakeProgressSnapshot();
}

struct TickCase {
  const char* name;
  std::vector<S> files;
  bool stop;
  bool workerEnded;
  // expected tick
  Line fileLine;
  int fileIndex;
  int filePercent;
  int filesEnded;
  int totalBar;
  int fileBar;
  Cells cells;
  bool jobComplete;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class MonitorTickTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(MonitorTickTest, ShowsTheJobState) {
  const TickCase& c = GetParam();
  const MonitorTick tick = ComputeMonitorTick(SnapshotOf(c.files), c.stop, c.workerEnded);
  EXPECT_EQ(tick.fileLine, c.fileLine);
  EXPECT_EQ(tick.fileIndex, c.fileIndex);
  if (c.fileLine == Line::kPercent) {
    EXPECT_EQ(tick.filePercent, c.filePercent);
  }
  EXPECT_EQ(tick.filesEnded, c.filesEnded);
  EXPECT_EQ(tick.fileCount, static_cast<int>(c.files.size()));
  EXPECT_EQ(tick.totalBar, c.totalBar);
  EXPECT_EQ(tick.fileBar, c.fileBar);
  EXPECT_EQ(tick.stopRequested, c.stop);
  EXPECT_EQ(tick.statusCells, c.cells);
  EXPECT_EQ(tick.jobComplete, c.jobComplete);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, MonitorTickTest,
    ::testing::Values(
        // The first tick usually finds file 0 being set up: 0 of N, neither bar moves.
        TickCase{"FirstFileSettingUp", {Up, W, W}, false, false, Line::kSettingUp, 0, 0, 0, 0, -1, {}, false},
        // Before the worker has taken the job up, the first file is the one about to start.
        TickCase{"BeforeTheWorkerStarts", {W, W, W}, false, false, Line::kSettingUp, 0, 0, 0, 0, -1, {}, false},
        TickCase{"ConvertingButNoPercentYet", {At(-1), W}, false, false, Line::kSettingUp, 0, 0, 0, 0, -1, {}, false},
        TickCase{"FirstFileAt45", {At(45), W, W}, false, false, Line::kPercent, 0, 45, 0, 15, 45, {}, false},
        TickCase{"TwoOfThreeSecondFailed", {Done, Fail, At(7)}, false, false, Line::kPercent, 2, 7, 2, 69, 7,
                 {{0, kOk}, {1, kBad}}, false},
        TickCase{"TwoOfFiveNextSettingUp", {Done, Done, Up, W, W}, false, false, Line::kSettingUp, 2, 0, 2, 40, -1,
                 {{0, kOk}, {1, kOk}}, false},
        // Several at once: a file that ended before the ones above it shows its status
        // and counts as ended at once; the line still names the first unfinished file.
        TickCase{"LaterFileEndedFirst", {At(30), Done, At(50), Fail}, false, false, Line::kPercent, 0, 30, 2, 70, 30,
                 {{1, kOk}, {3, kBad}}, false},
        // Once every file has ended the line names no file and shows the last one's 100.
        TickCase{"Completed", {Done, Fail, Done}, false, false, Line::kPercent, 3, 100, 3, 100, 100,
                 {{0, kOk}, {1, kBad}, {2, kOk}}, true},
        TickCase{"OneFileJobFailed", {Fail}, false, false, Line::kPercent, 1, 100, 1, 100, 100, {{0, kBad}}, true},
        TickCase{"StopRequested", {Done, At(50), W}, true, false, Line::kPercent, 1, 50, 1, 50, 50, {{0, kOk}}, false},
        // A file ended by a stop keeps "准备"; the worker's end completes the job.
        TickCase{"StoppedFileKeepsItsStatus", {Done, Stopped, W}, true, true, Line::kSettingUp, 2, 0, 2, 66, -1,
                 {{0, kOk}}, true},
        TickCase{"WorkerEndedWithFilesLeft", {Done, W, W}, false, true, Line::kSettingUp, 1, 0, 1, 33, -1, {{0, kOk}},
                 true},
        // An odd percentage is shown as it is and does not move the bar.
        TickCase{"PercentAbove100", {At(150), W, W}, false, false, Line::kPercent, 0, 150, 0, 33, -1, {}, false},
        TickCase{"NegativePercent", {At(-3), W, W}, false, false, Line::kPercent, 0, -3, 0, 0, -1, {}, false},
        TickCase{"NoFilesInTheRecord", {}, false, false, Line::kPercent, 0, 0, 0, 0, 0, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorTick, JobBarOfALongJobTruncates) {
  for (auto [ended, bar] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 1}, std::pair{199, 99},
                            std::pair{200, 100}}) {
    std::vector<S> files(200, W);
    for (int i = 0; i < ended; ++i) files[static_cast<size_t>(i)] = Done;
    const MonitorTick tick = ComputeMonitorTick(SnapshotOf(files), false, false);
    EXPECT_EQ(tick.totalBar, bar) << ended << " of 200";
    EXPECT_EQ(tick.filesEnded, ended);
  }
}

// The record's own reading: the worker's end first, then one snapshot. A record whose
// worker never ran has no worker to wait for.
TEST(MonitorTick, ReadsTheRecord) {
  auto job = std::make_unique<ConversionJob>();
  job->m_nFileCount = 2;
  job->SetFileSlot(1, FileProgressSlot{FileState::kConverted, 100, 3.0, 3.0});
  job->m_bStop = true;
  const MonitorTick tick = ComputeMonitorTick(*job);
  EXPECT_EQ(tick.statusCells, (Cells{{1, kOk}}));
  EXPECT_EQ(tick.filesEnded, 1);
  EXPECT_TRUE(tick.stopRequested);
  EXPECT_TRUE(tick.jobComplete);
}

// Files ending in any order while the monitor ticks: each tick's count, rows and line
// agree with one another, as one moment of the job.
TEST(MonitorTick, CountsRowsAndLineComeFromOneMoment) {
  auto job = std::make_unique<ConversionJob>();
  constexpr int kFiles = 64;
  job->m_nFileCount = kFiles;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Odd files first, then even ones, each through its states.
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 1 - pass; i < kFiles; i += 2) {
        job->SetFileSlot(i, FileProgressSlot{FileState::kConverting, 50, 1.0, 2.0});
        job->SetFileSlot(i, FileProgressSlot{i % 3 ? FileState::kConverted : FileState::kFailed, 100, 2.0, 2.0});
      }
    done = true;
  });
  int ticks = 0;
  while (!done || ticks == 0) {
    const MonitorTick tick = ComputeMonitorTick(job->TakeProgressSnapshot(), false, false);
    ++ticks;
    ASSERT_EQ(static_cast<int>(tick.statusCells.size()), tick.filesEnded);
    ASSERT_GE(tick.totalBar, tick.filesEnded * 100 / kFiles);
    ASSERT_EQ(tick.jobComplete, tick.filesEnded == kFiles);
  }
  writer.join();
  const MonitorTick last = ComputeMonitorTick(job->TakeProgressSnapshot(), false, false);
  EXPECT_EQ(last.filesEnded, kFiles);
  EXPECT_TRUE(last.jobComplete);
  EXPECT_EQ(last.fileIndex, kFiles);
}

TEST(MonitorTick, StatusTexts) {
  EXPECT_STREQ(kStatusReadyText, "准备");
  EXPECT_STREQ(kStatusDoneText, "完成");
  EXPECT_STREQ(kStatusFailedText, "失败");
  const struct {
    FileState state;
    const char* text;
  } cases[] = {{FileState::kConverted, "完成"}, {FileState::kFailed, "失败"}, {FileState::kStopped, "准备"},
               {FileState::kWaiting, "准备"},   {FileState::kSettingUp, "准备"}, {FileState::kConverting, "准备"}};
  for (const auto& c : cases) EXPECT_STREQ(StatusText(c.state), c.text) << static_cast<int>(c.state);
}

// A snapshot whose slots hold these states, percentages and seconds.
ProgressSnapshot SecondsSnapshot(const std::vector<FileProgressSlot>& slots) {
  static ConversionJob job;
  job.m_nFileCount = static_cast<int32_t>(slots.size());
  job.ResetFileSlots(kMaxFiles);
  for (size_t i = 0; i < slots.size(); ++i) job.SetFileSlot(static_cast<int>(i), slots[i]);
  return job.TakeProgressSnapshot();
}

using Running = std::vector<MonitorTick::RunningFile>;
constexpr FileState kConverting = FileState::kConverting;

// Several at once: every running file with its percentage (one being set up with none),
// an ended one among them left out; the time left from the rate between two ticks.
TEST(ProgressMonitor, RunningFilesAndTimeLeft) {
  ProgressMonitor monitor;
  MonitorTick tick = monitor.Tick(SecondsSnapshot({{kConverting, 10, 2, 20},
                                                   {FileState::kConverted, 100, 10, 10},
                                                   {kConverting, 5, 2, 40},
                                                   {FileState::kSettingUp, -1, 0, 30},
                                                   {FileState::kWaiting, -1, 0, 30}}),
                                  false, false, 100.0);
  EXPECT_EQ(tick.runningFiles, (Running{{0, 10}, {2, 5}, {3, -1}}));
  EXPECT_FALSE(tick.secondsLeft) << "one tick measures no rate";
  EXPECT_FALSE(tick.rate);
  // 3 s later: 6 + 6 + 4.8 source seconds more, 5.6 a second.
  tick = monitor.Tick(SecondsSnapshot({{kConverting, 40, 8, 20},
                                       {FileState::kConverted, 100, 10, 10},
                                       {kConverting, 20, 8, 40},
                                       {kConverting, 16, 4.8, 30},
                                       {FileState::kWaiting, -1, 0, 30}}),
                      false, false, 103.0);
  EXPECT_EQ(tick.runningFiles, (Running{{0, 40}, {2, 20}, {3, 16}}));
  // Left: 12 + 32 + 25.2 + 30 = 99.2 source seconds, 17.7 s at that rate.
  ASSERT_TRUE(tick.secondsLeft);
  EXPECT_EQ(*tick.secondsLeft, 18);
  ASSERT_TRUE(tick.rate);
  EXPECT_NEAR(*tick.rate, 5.6, 1e-9);
  // The worker's end (a stop, with a file not started): nothing left, whatever the rate said.
  tick = monitor.Tick(SecondsSnapshot({{FileState::kConverted, 100, 20, 20}, {FileState::kWaiting, -1, 0, 30}}), false,
                      true, 104.0);
  EXPECT_TRUE(tick.runningFiles.empty());
  EXPECT_EQ(tick.secondsLeft, std::optional<int32_t>(0));
}

// A file that fails (or is stopped) takes its range out of the work left instead of
// counting it as converted in no time: the rate stays that of the files converting.
TEST(ProgressMonitor, AnEndedFileDoesNotJumpTheRate) {
  for (FileState ended : {FileState::kFailed, FileState::kStopped}) {
    ProgressMonitor monitor;
    monitor.Tick(SecondsSnapshot({{kConverting, 0, 0, 10}, {kConverting, 0, 0, 60}}), false, false, 0.0);
    const MonitorTick tick =
        monitor.Tick(SecondsSnapshot({{kConverting, 40, 4, 10}, {ended, 100, 1, 60}}), false, false, 4.0);
    ASSERT_TRUE(tick.secondsLeft) << static_cast<int>(ended);
    // 5 seconds done in 4 s; 6 seconds of the first file left.
    EXPECT_EQ(*tick.secondsLeft, 5) << static_cast<int>(ended);
    EXPECT_EQ(tick.runningFiles, (Running{{0, 40}}));
  }
}

// A re-run that skips complete outputs: ten files of 60 s skipped within a second, then
// one converting at 2x. The skipped ranges are no work done: the time left is the
// converting file's.
TEST(ProgressMonitor, SkippedFilesAreNoWork) {
  ProgressMonitor monitor;
  std::vector<FileProgressSlot> files(11, FileProgressSlot{FileState::kWaiting, -1, 0, 60});
  MonitorTick tick = monitor.Tick(SecondsSnapshot(files), false, false, 0.0);
  for (int i = 0; i < 10; ++i) files[static_cast<size_t>(i)] = {FileState::kConverted, 100, 0, 60, true};
  files[10] = {kConverting, 0, 0, 60};
  tick = monitor.Tick(SecondsSnapshot(files), false, false, 1.0);
  for (int t = 2; t <= 6; ++t) {
    files[10].secondsDone = 2.0 * (t - 1);
    tick = monitor.Tick(SecondsSnapshot(files), false, false, t);
  }
  ASSERT_TRUE(tick.secondsLeft);
  EXPECT_EQ(*tick.secondsLeft, 25);  // 50 s of the last file left at 2x
}

// Where no file's range is known there is no time left to give.
TEST(ProgressMonitor, UnknownRangesGiveNoTimeLeft) {
  ProgressMonitor monitor;
  MonitorTick tick;
  for (int t = 0; t <= 10; ++t)
    tick = monitor.Tick(SecondsSnapshot({{kConverting, -1, 2.0 * t, 0}}), false, false, t);
  EXPECT_FALSE(tick.secondsLeft);
  EXPECT_EQ(tick.runningFiles, (Running{{0, -1}}));
  // One file of unknown range beside a known one: its seconds say nothing of what is
  // left (past the other's whole range they would read as the job done).
  ProgressMonitor mixed;
  for (int t = 0; t <= 10; ++t)
    tick = mixed.Tick(SecondsSnapshot({{kConverting, -1, 20.0 * t, 0}, {FileState::kWaiting, -1, 0, 100}}), false,
                      false, t);
  EXPECT_FALSE(tick.secondsLeft) << *tick.secondsLeft;
  // Once it has ended the rest is known again.
  for (int t = 11; t <= 15; ++t)
    tick = mixed.Tick(SecondsSnapshot({{FileState::kConverted, 100, 200, 0}, {kConverting, 10, 10.0 * (t - 10), 100}}),
                      false, false, t);
  ASSERT_TRUE(tick.secondsLeft);
  EXPECT_GT(*tick.secondsLeft, 0);
}

}  // namespace
}  // namespace tovanta
