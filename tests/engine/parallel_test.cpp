// Several files of a job converting at once: every file gets its own result and output,
// the index the window follows moves in list order past finished files only, and a stop
// finishes every output under way and starts no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_conversion.h"
#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

std::string Clip(int seconds) {
  return Fixture("parallel_320x240_" + std::to_string(seconds) + "s.mp4",
                 VideoSource(320, 240, 25, seconds) + " " + ToneSource(440, 44100, 2, seconds) +
                     " -c:v mpeg4 -q:v 4 -c:a aac");
}

std::string Tone(int seconds) {
  return Fixture("parallel_tone_" + std::to_string(seconds) + "s.m4a", ToneSource(660, 44100, 2, seconds) + " -c:a aac");
}

// What a reader of the record saw while the worker ran.
struct Observation {
  bool indexWentBack = false;
  bool pendingBelowIndex = false;  // a status below m_nCurrentFile was not final
  bool progressOutOfRange = false;
  int mostRunningAtOnce = 0;       // files with a percentage in 0..99 at one look
};

Observation Watch(ConversionJob& job) {
  Observation seen;
  int last = -1;
  job.StartWorker();
  while (job.IsWorkerRunning()) {
    const int current = job.m_nCurrentFile.load(std::memory_order_acquire);
    seen.indexWentBack |= current < last;
    last = std::max(last, current);
    for (int i = 0; i < current; ++i)
      // A file that failed or converted is final; a stopped one stays pending, but no stop
      // is requested here.
      seen.pendingBelowIndex |= job.m_byFileStatus[i] == kStatusPending;
    int running = 0;
    for (int i = 0; i < job.m_nFileCount; ++i) {
      const int p = job.FileProgress(i);
      seen.progressOutOfRange |= p < -1 || p > 100;
      running += p >= 0 && p < 100;
    }
    seen.mostRunningAtOnce = std::max(seen.mostRunningAtOnce, running);
    const int shown = job.m_nFileProgress.load();
    seen.progressOutOfRange |= shown < -1 || shown > 100;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  job.WaitForWorker();
  return seen;
}

// Which file takes the counts of the batch's last files: file i of n starts with n - i
// files left, so with 3 at once of 5 the fourth and the fifth do, and nothing else.
TEST(ParallelPlan, TheLastFilesToStartTakeTheCoresTheEndedOnesLeave) {
  auto job = std::make_unique<ConversionJob>();
  job->m_nFileCount = 5;
  job->m_plan.cores = 6;
  job->m_plan.filesAtOnce = 3;
  job->m_plan.encoderThreads = 2;
  job->m_plan.lastFiles = 2;
  job->m_plan.lastFileThreads[0].encoderThreads = 6;  // one left
  job->m_plan.lastFileThreads[1].encoderThreads = 3;  // two left
  const int expected[] = {2, 2, 2, 3, 6};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(FilePlan(*job, i).encoderThreads, expected[i]) << "file " << i;
  job->m_plan.lastFiles = 0;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(FilePlan(*job, i).encoderThreads, 2) << "file " << i;
}

struct BatchCase {
  const char* name;
  int parallel;
};

class ParallelBatchTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(ParallelBatchTest, EveryFileGetsItsOwnResultAndTheIndexMovesInListOrder) {
  TempDir dir;
  const std::vector<JobFile> files = {{Clip(4), dir / "a.mp4", 0, 4},
                                      {Clip(2), dir / "b.mp4", 0, 2},
                                      {dir / "missing.mp4", dir / "c.mp4", 0, 2},
                                      {Clip(4), dir / "d.mp4", 1, 3},
                                      {Tone(3), dir / "e.mp4", 0, 3}};
  auto job = MakeJob(files, Mp4Defaults(320, 240));
  EXPECT_EQ(job->m_nParallelFiles, 1) << "one after another is the record's default";
  job->m_nParallelFiles = GetParam().parallel;
  const Observation seen = Watch(*job);

  EXPECT_FALSE(seen.indexWentBack);
  EXPECT_FALSE(seen.pendingBelowIndex) << "m_nCurrentFile passed a file before its status was final";
  EXPECT_FALSE(seen.progressOutOfRange);
  if (GetParam().parallel > 1) {
    EXPECT_GE(seen.mostRunningAtOnce, 2) << "the files did not convert at once";
  } else {
    EXPECT_LE(seen.mostRunningAtOnce, 1) << "one after another, yet two files ran at once";
  }
  EXPECT_EQ(job->m_nCurrentFile.load(), 5);
  EXPECT_EQ(job->m_nFileProgress.load(), 100);
  const uint8_t expected[] = {kStatusConverted, kStatusConverted, kStatusFailed, kStatusConverted, kStatusConverted};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(job->m_byFileStatus[i], expected[i]) << i << ": " << job->m_failReasons[i];
    EXPECT_EQ(job->FileProgress(i), 100) << i;
  }
  EXPECT_NE(job->m_failReasons[2], "");
  EXPECT_EQ(job->m_outputFiles[2], "");
  EXPECT_FALSE(FileExists(dir / "c.mp4"));

  // Each output is its own file's: its length and streams.
  const struct {
    int index;
    std::string name;
    double seconds;
    bool video;
  } outputs[] = {{0, "a.mp4", 4, true}, {1, "b.mp4", 2, true}, {3, "d.mp4", 2, true}, {4, "e.mp4", 3, false}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.name);
    EXPECT_EQ(job->m_outputFiles[o.index], dir / o.name);
    const MediaInfo info = Probe(dir / o.name);
    ASSERT_TRUE(info.ok) << info.error;
    ASSERT_NE(info.Audio(), nullptr);
    EXPECT_NEAR(info.Audio()->Span(), o.seconds, 0.1);
    EXPECT_EQ(info.Count("video"), o.video ? 1 : 0);
    if (o.video) {
      EXPECT_EQ(info.Video()->width, 320);
      EXPECT_NEAR(info.Video()->Span(), o.seconds, 0.1);
    }
    EXPECT_EQ(DecodeErrors(dir / o.name), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Parallel, ParallelBatchTest,
                         ::testing::Values(BatchCase{"one_after_another", 1}, BatchCase{"three_at_once", 3},
                                           BatchCase{"more_threads_than_files", 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParallelStop, FinishesEveryOutputUnderWayAndStartsNoOther) {
  const std::string src =
      Fixture("parallel_640x480_20s.mp4", VideoSource(640, 480, 25, 20) + " " + ToneSource(440, 44100, 2, 20) +
                                              " -c:v mpeg4 -q:v 4 -c:a aac");
  TempDir dir;
  std::vector<JobFile> files;
  for (int i = 0; i < 6; ++i) files.push_back({src, dir / ("out" + std::to_string(i) + ".mp4"), 0, 20});
  OutputSettings s = Mp4Defaults(640, 480);
  s.videoCodec = codec::kH264;  // slow enough that the three first files are still converting
  auto job = MakeJob(files, s);
  job->m_nParallelFiles = 3;
  job->StartWorker();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto allUnderWay = [&] {
    for (int i = 0; i < 3; ++i)
      if (job->FileProgress(i) <= 0) return false;
    return true;
  };
  while (job->IsWorkerRunning() && !allUnderWay() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool underWay = allUnderWay() && job->FileProgress(0) < 100;
  job->m_bStop = true;
  job->WaitForWorker();
  ASSERT_TRUE(underWay) << "the three first files were not converting at once";

  EXPECT_EQ(job->m_nCurrentFile.load(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(job->m_byFileStatus[i], kStatusPending);  // stopped: neither converted nor failed
    const std::string out = dir / ("out" + std::to_string(i) + ".partial.mp4");
    EXPECT_EQ(job->m_outputFiles[i], out);
    EXPECT_FALSE(FileExists(dir / ("out" + std::to_string(i) + ".mp4"))) << "a stopped output takes the real name";
    const MediaInfo info = Probe(out);
    ASSERT_TRUE(info.ok) << info.error;
    ASSERT_NE(info.Video(), nullptr);
    EXPECT_GT(info.Video()->Span(), 0.0);
    EXPECT_LT(info.Video()->Span(), 19.0);
    EXPECT_EQ(DecodeErrors(out), "") << "the stopped output lacks its trailer";
  }
  for (int i = 3; i < 6; ++i) {
    EXPECT_EQ(job->m_byFileStatus[i], kStatusPending) << i;
    EXPECT_EQ(job->FileProgress(i), -1) << i << " was started after the stop";
    EXPECT_FALSE(FileExists(dir / ("out" + std::to_string(i) + ".mp4"))) << i;
  }
  // Only the outputs remain: no temporary of this process is left behind.
  EXPECT_EQ(FolderNames(dir.path()).size(), 3u);
  const ProgressSnapshot snap = job->TakeProgressSnapshot();
  EXPECT_EQ(snap.stopped, 3);
  EXPECT_EQ(snap.ended, 3);
  EXPECT_EQ(snap.running, 0);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(snap.files[i].state, i < 3 ? FileState::kStopped : FileState::kWaiting) << i;
}

TEST(ParallelSnapshot, EachFileShowsItsOwnEndAtOnceWithTheCountsRight) {
  // A short file beside a long one: its row ends while the long one, above it, still runs
  // (m_nCurrentFile still names the long one). Every snapshot's counts agree with its rows,
  // and each file's seconds only grow.
  TempDir dir;
  auto job = MakeJob({{Clip(8), dir / "long.mp4", 0, 8}, {Tone(2), dir / "short.mp4", 0, 2}, {Tone(3), dir / "x.mp4", 0, 3}},
                     Mp4Defaults(320, 240));
  job->m_nParallelFiles = 2;
  std::vector<double> lastDone(3, 0.0);
  bool shortEndedWhileLongRan = false, countsWrong = false, secondsWentBack = false, endedNotAt100 = false;
  std::string wrong;
  job->StartWorker();
  while (job->IsWorkerRunning()) {
    const ProgressSnapshot snap = job->TakeProgressSnapshot();
    int converted = 0, running = 0, waiting = 0;
    for (int i = 0; i < 3; ++i) {
      const FileProgressSlot& f = snap.files[i];
      converted += f.state == FileState::kConverted;
      running += f.state == FileState::kSettingUp || f.state == FileState::kConverting;
      waiting += f.state == FileState::kWaiting;
      secondsWentBack |= f.secondsDone < lastDone[i];
      lastDone[i] = f.secondsDone;
      endedNotAt100 |= FileEnded(f.state) && f.percent != 100;
    }
    if (snap.fileCount != 3 || snap.converted != converted || snap.running != running || snap.ended != converted ||
        snap.ended + snap.running + waiting != 3 || snap.failed != 0 || snap.stopped != 0) {
      countsWrong = true;
      wrong = std::to_string(snap.converted) + " converted, " + std::to_string(snap.running) + " running";
    }
    shortEndedWhileLongRan |= snap.files[1].state == FileState::kConverted && !FileEnded(snap.files[0].state);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  job->WaitForWorker();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(job->m_byFileStatus[i], kStatusConverted) << i << ": " << job->m_failReasons[i];
  EXPECT_TRUE(shortEndedWhileLongRan) << "the short file's row waited for the long one above it";
  EXPECT_FALSE(countsWrong) << wrong;
  EXPECT_FALSE(secondsWentBack);
  EXPECT_FALSE(endedNotAt100);
  const ProgressSnapshot end = job->TakeProgressSnapshot();
  EXPECT_EQ(end.converted, 3);
  EXPECT_NEAR(end.secondsTotal, 13.0, 0.01);
  EXPECT_NEAR(end.secondsDone, 13.0, 0.01);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(end.files[i].state, FileState::kConverted) << i;
    EXPECT_NEAR(end.files[i].secondsDone, end.files[i].secondsTotal, 0.05) << i;
  }
}

}  // namespace
}  // namespace tovanta::test
