// What a job leaves under which name: outputs read back before they are named, a stopped
// file's partial output, complete outputs skipped, names in list order with several files
// at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

std::string ClipOf(double seconds) {
  const std::string name = "clip_" + std::to_string(static_cast<int>(seconds * 10)) + "ds.mp4";
  return Fixture(name, VideoSource(320, 240, 25, seconds) + " " + ToneSource(440, 44100, 2, seconds) +
                           " -c:v mpeg4 -c:a aac");
}

std::string LongClip() {
  return Fixture("long_640x480_20s.mp4", VideoSource(640, 480, 25, 20) + " " + ToneSource(440, 44100, 2, 20) +
                                             " -c:v mpeg4 -q:v 4 -c:a aac");
}

// ---- read back ------------------------------------------------------------------------------

TEST(ReadBackBeforePublishing, AnOutputThatDoesNotLastTheRangeFailsAndLeavesNothing) {
  TempDir dir;
  auto job = MakeJob({{ClipOf(2), dir / "clip.mp4", 0, -1}}, Mp4Defaults());
  // As if the output had come out half as long as its source.
  job->m_readBackExpectationForTest = [](int, ReadBackExpectation& e) {
    EXPECT_NEAR(e.range, 2.0, 0.05);
    EXPECT_TRUE(e.video && e.audio);
    e.range *= 2;
    e.videoAtLeast = e.audioAtLeast = -1;
  };
  RunJob(*job);
  EXPECT_EQ(job->m_byFileStatus[0], kStatusFailed) << StatusText(job->m_byFileStatus[0]);
  EXPECT_EQ(job->m_failReasons[0].rfind("the output did not read back: video 2.", 0), 0u) << job->m_failReasons[0];
  EXPECT_NE(job->m_failReasons[0].find(" for a range of 4.00 s"), std::string::npos) << job->m_failReasons[0];
  EXPECT_EQ(job->m_outputFiles[0], "");
  EXPECT_TRUE(FolderNames(dir.path()).empty());

  // Without the check the same output is published.
  job->m_bVerifyOutputs = false;
  job->m_outputFiles[0] = dir / "clip.mp4";
  RunJob(*job);
  EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(job->m_outputFiles[0], dir / "clip.mp4");
  EXPECT_TRUE(FileExists(dir / "clip.mp4"));
}

TEST(ReadBackBeforePublishing, AnOutputSpoiledAfterItWasWrittenIsDecodedWholeAndFails) {
  // Bytes of the written file changed before it is read back (as by a failing disk):
  // a sound output's packets no longer match those decoded on their way in, so it is
  // decoded whole, which finds the damage where decoding can; pictures always are.
  const struct {
    const char* ext;
    OutputSettings settings;
  } cases[] = {
      {".mp4", Mp4Defaults()},
      {".wmv", VideoSettings(codec::kWMV2, 512000, 480, 320, codec::kWMAV2, 80000, 2, 44100)},
      {".mp3", AudioOnlySettings(codec::kMP3, 80000, 2, 44100)},
      {".wma", AudioOnlySettings(codec::kWMAV2, 80000, 2, 44100)},
  };
  for (const auto& c : cases) {
    const std::string ext = c.ext;
    SCOPED_TRACE(ext);
    TempDir dir;
    auto job = MakeJob({{LongClip(), dir / ("clip" + ext), 0, -1}}, c.settings);
    job->m_plan.checkAsWritten = true;
    job->m_beforeReadBackForTest = [](int, int fd) {
      struct stat st;
      ASSERT_EQ(fstat(fd, &st), 0);
      std::string noise(static_cast<size_t>(st.st_size / 5), '\0');
      uint32_t x = 777;
      for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
      ASSERT_EQ(pwrite(fd, noise.data(), noise.size(), st.st_size * 2 / 5), static_cast<ssize_t>(noise.size()));
    };
    ReadBackResult seen;
    job->m_readBackResultForTest = [&seen](int, const ReadBackResult& r) { seen = r; };
    RunJob(*job);
    EXPECT_EQ(job->m_byFileStatus[0], kStatusFailed) << StatusText(job->m_byFileStatus[0]);
    EXPECT_EQ(job->m_failReasons[0].rfind("the output did not read back: ", 0), 0u) << job->m_failReasons[0];
    EXPECT_FALSE(seen.ok);
    EXPECT_FALSE(seen.compared);
    EXPECT_TRUE(FolderNames(dir.path()).empty());
    if (!c.settings.audioOnly) continue;  // pictures are always decoded whole

    // A bit changed here and there inside the packets, where the container's framing
    // stays whole: only the packets' bytes show it, and the verdict is then the whole
    // decoding's. (Coded bytes seldom hold zeros; the padding between packets is zeros.)
    TempDir again;
    auto bit = MakeJob({{LongClip(), again / ("clip" + ext), 0, -1}}, c.settings);
    bit->m_plan.checkAsWritten = true;
    bit->m_beforeReadBackForTest = [](int, int fd) {
      // The writer's descriptor may be open for writing only.
      const std::string bytes = ReadBytes("/proc/self/fd/" + std::to_string(fd));
      ASSERT_GT(bytes.size(), 4096u);
      auto coded = [&](size_t at) {
        for (size_t i = at - 16; i < at + 16; ++i)
          if (bytes[i] == 0) return false;
        return true;
      };
      for (int k = 3; k <= 5; ++k) {
        size_t at = bytes.size() * static_cast<size_t>(k) / 8;
        while (at + 16 < bytes.size() && !coded(at)) ++at;
        ASSERT_LT(at + 16, bytes.size());
        const char flipped = static_cast<char>(bytes[at] ^ 0x10);
        ASSERT_EQ(pwrite(fd, &flipped, 1, static_cast<off_t>(at)), 1);
      }
    };
    ReadBackResult bitSeen;
    bit->m_readBackResultForTest = [&bitSeen](int, const ReadBackResult& r) { bitSeen = r; };
    RunJob(*bit);
    EXPECT_FALSE(bitSeen.compared) << bitSeen.reason;
  }
}

TEST(ReadBackBeforePublishing, OutputsAreDecodedAsWrittenOnlyWhereThePlanSaysSo) {
  const struct {
    bool audioOnly, asWritten;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.audioOnly ? "mp3" : "mp4") + (c.asWritten ? " as written" : " once written"));
    TempDir dir;
    auto job = MakeJob({{ClipOf(3.0), dir / (c.audioOnly ? "clip.mp3" : "clip.mp4"), 0, -1}},
                       c.audioOnly ? AudioOnlySettings(codec::kMP3, 80000, 2, 44100) : Mp4Defaults());
    job->m_plan.checkAsWritten = c.asWritten;
    ReadBackResult seen;
    job->m_readBackResultForTest = [&seen](int, const ReadBackResult& r) { seen = r; };
    RunJob(*job);
    ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
    EXPECT_TRUE(seen.ok) << seen.reason;
    EXPECT_EQ(seen.compared, c.audioOnly && c.asWritten);  // pictures are never compared
    EXPECT_GT(c.audioOnly ? seen.audioSeconds : seen.videoSeconds, 1.0);
  }
}

TEST(ReadBackBeforePublishing, TheRangeIsWhatTheSourceHeldWithinTheTrim) {
  struct Case {
    double start, end;  // the trim (end -1: to the end)
    double range;       // what the output must last
  };
  const Case cases[] = {{0, -1, 3.0}, {0, 2, 2.0}, {1, 2.5, 1.5}, {0, 10, 3.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " to " << c.end);
    TempDir dir;
    auto job = MakeJob({{ClipOf(3), dir / "clip.mp4", c.start, c.end}}, Mp4Defaults());
    double range = -1;
    job->m_readBackExpectationForTest = [&range](int, ReadBackExpectation& e) { range = e.range; };
    RunJob(*job);
    EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
    EXPECT_NEAR(range, c.range, 0.05);
  }
}

// Holds converters just before they publish until the test lets them go.
class PublishGate {
 public:
  // Installs the hold on job (only: on that file alone; -1 every file).
  void Hold(ConversionJob& job, int only = -1) {
    job.m_beforePublishForTest = [this, only](int file) {
      if (only >= 0 && file != only) return;
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_waiting;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return m_open; });
    };
  }
  // Waits until n converters are held.
  void WaitForHeld(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_waiting >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_waiting = 0;
  bool m_open = false;
};

// One after another, a file's output is read back and named while the next file
// converts: the next file gets to its own end while the first is held before its name,
// and the first stays the first unfinished file until it has its name. A stop then starts
// no further file; the held output still gets its name.
TEST(ReadBackBeforePublishing, TheNextFileConvertsMeanwhile) {
  TempDir dir;
  const std::string src = ClipOf(1);
  auto job = MakeJob({{src, dir / "clip.mp4", 0, -1}, {src, dir / "clip.mp4", 0, -1}, {src, dir / "clip.mp4", 0, -1}},
                     Mp4Defaults());
  job->m_nParallelFiles = 1;
  PublishGate gate;
  gate.Hold(*job, 0);
  job->StartWorker();
  gate.WaitForHeld(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (job->FileSlot(1).percent < 100 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(job->FileSlot(1).percent, 100) << "the second file did not convert while the first was read back";
  EXPECT_EQ(job->m_nCurrentFile.load(), 0);
  EXPECT_FALSE(FileEnded(job->FileSlot(0).state));
  EXPECT_FALSE(FileExists(dir / "clip.mp4"));
  job->m_bStop = true;
  gate.Open();
  job->WaitForWorker();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(job->m_byFileStatus[i], kStatusConverted) << job->m_failReasons[i];
    EXPECT_EQ(job->FileSlot(i).state, FileState::kConverted);
  }
  EXPECT_EQ(job->m_outputFiles[0], dir / "clip.mp4");
  EXPECT_EQ(job->m_outputFiles[1], dir / "clip(0).mp4");
  EXPECT_EQ(job->m_byFileStatus[2], kStatusPending);
  EXPECT_EQ(job->FileSlot(2).state, FileState::kWaiting);
  EXPECT_EQ(job->m_nCurrentFile.load(), 2);
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"clip(0).mp4", "clip.mp4"}));
}

// ---- stopped outputs ------------------------------------------------------------------------

// Converts the long clip into dir/name and stops once it is under way.
std::unique_ptr<ConversionJob> StopMidway(const TempDir& dir, const std::string& name) {
  auto job = MakeJob({{LongClip(), dir / name, 0, -1}}, Mp4Defaults());
  job->StartWorker();
  while (job->IsWorkerRunning() && job->FileProgress(0) < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  job->m_bStop = true;
  job->WaitForWorker();
  return job;
}

TEST(StoppedOutput, IsPublishedAsPartialAndALaterJobWritesTheRealName) {
  TempDir dir;
  auto job = StopMidway(dir, "long.mp4");
  EXPECT_EQ(job->m_byFileStatus[0], kStatusPending) << StatusText(job->m_byFileStatus[0]);
  EXPECT_EQ(job->m_outputFiles[0], dir / "long.partial.mp4");
  EXPECT_FALSE(FileExists(dir / "long.mp4"));
  MediaInfo info = Probe(dir / "long.partial.mp4");
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  ASSERT_NE(info.Audio(), nullptr);
  EXPECT_GT(info.Video()->Span(), 0.0);
  EXPECT_LT(info.Video()->Span(), 15.0);
  EXPECT_EQ(DecodeErrors(dir / "long.partial.mp4"), "");

  // Stopped again: the numbering rule applies to the partial name.
  job = StopMidway(dir, "long.mp4");
  EXPECT_EQ(job->m_outputFiles[0], dir / "long.partial(0).mp4");

  // Converted whole, it gets the real name.
  auto whole = MakeJob({{LongClip(), dir / "long.mp4", 0, 4}}, Mp4Defaults());
  RunJob(*whole);
  EXPECT_EQ(whole->m_byFileStatus[0], kStatusConverted) << whole->m_failReasons[0];
  EXPECT_EQ(whole->m_outputFiles[0], dir / "long.mp4");
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"long.mp4", "long.partial(0).mp4", "long.partial.mp4"}));
}

// ---- skipping complete outputs ----------------------------------------------------------------

TEST(SkipCompleteOutputs, OnlyAnOutputThatReadsBackWithTheRangeIsKept) {
  TempDir dir;
  const std::string src = ClipOf(2);
  auto first = MakeJob({{src, dir / "clip.mp4", 0, -1}}, Mp4Defaults());
  RunJob(*first);
  ASSERT_EQ(first->m_byFileStatus[0], kStatusConverted) << first->m_failReasons[0];
  const std::string before = ReadBytes(dir / "clip.mp4");

  struct Case {
    const char* name;
    double end;
    bool damage;  // the output there is cut in half first
    bool skip;    // the job skips complete outputs
    bool skipped;
  };
  const Case cases[] = {
      {"complete", -1, false, true, true},
      {"numbered_by_default", -1, false, false, false},
      {"another_range", 1, false, true, false},
      {"cut_short", -1, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const std::string bytes = c.damage ? before.substr(0, before.size() / 2) : before;
    WriteBytes(out / "clip.mp4", bytes);
    auto job = MakeJob({{src, out / "clip.mp4", 0, c.end}}, Mp4Defaults());
    if (c.skip) job->m_ifOutputExists = ConversionJob::IfOutputExists::kSkip;
    RunJob(*job);
    EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
    ASSERT_EQ(job->m_skipped.size(), 1u);
    EXPECT_EQ(job->m_skipped[0] != 0, c.skipped);
    EXPECT_EQ(job->m_outputFiles[0], c.skipped ? out / "clip.mp4" : out / "clip(0).mp4");
    // The output that was there is never touched.
    EXPECT_EQ(ReadBytes(out / "clip.mp4"), bytes);
    EXPECT_EQ(FolderNames(out.path()).size(), c.skipped ? 1u : 2u);
  }
}

// Two converters of one source into one folder, both past their set-up (neither found an
// output there): one is held just before it publishes while the name is taken under it.
TEST(SkipCompleteOutputs, AConverterThatFindsItsNameTakenMeanwhile) {
  const std::string src = ClipOf(2);
  struct Case {
    const char* name;
    bool skip;
    bool named;          // the outputs are written under named temporaries (renamed into place)
    bool garbage;        // the name is taken by a file that does not read back, not by the other converter
    const char* output;  // the held converter's output
    bool skipped;
  };
  const Case cases[] = {
      {"skip_other_converter_first", true, false, false, "clip.mp4", true},
      {"skip_other_converter_first_renamed", true, true, false, "clip.mp4", true},
      {"skip_name_taken_by_garbage", true, false, true, "clip(0).mp4", false},
      {"skip_name_taken_by_garbage_renamed", true, true, true, "clip(0).mp4", false},
      {"numbered_as_before", false, false, false, "clip(0).mp4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    auto held = MakeJob({{src, out / "clip.mp4", 0, -1}}, Mp4Defaults());
    if (c.skip) held->m_ifOutputExists = ConversionJob::IfOutputExists::kSkip;
    held->m_namedTemporaryForTest.force = c.named;
    PublishGate gate;
    gate.Hold(*held);
    held->StartWorker();
    gate.WaitForHeld(1);

    std::string taken;
    if (c.garbage) {
      taken = "not a media file";
      WriteBytes(out / "clip.mp4", taken);
    } else {
      auto other = MakeJob({{src, out / "clip.mp4", 0, -1}}, Mp4Defaults());
      if (c.skip) other->m_ifOutputExists = ConversionJob::IfOutputExists::kSkip;
      RunJob(*other);
      ASSERT_EQ(other->m_byFileStatus[0], kStatusConverted) << other->m_failReasons[0];
      EXPECT_EQ(other->m_outputFiles[0], out / "clip.mp4");
      EXPECT_EQ(other->m_skipped[0], 0);
      taken = ReadBytes(out / "clip.mp4");
    }
    gate.Open();
    held->WaitForWorker();

    EXPECT_EQ(held->m_byFileStatus[0], kStatusConverted) << held->m_failReasons[0];
    EXPECT_EQ(held->m_skipped[0] != 0, c.skipped);
    EXPECT_EQ(held->m_outputFiles[0], out / c.output);
    // What took the name first is never touched, and nothing else is left.
    EXPECT_EQ(ReadBytes(out / "clip.mp4"), taken);
    EXPECT_EQ(FolderNames(out.path()).size(), c.skipped ? 1u : 2u);
    // Publishing past a name that holds no complete output is said.
    if (c.skip && c.garbage)
      EXPECT_NE(held->m_notes[0].find(out / "clip.mp4"), std::string::npos) << held->m_notes[0];
    else
      EXPECT_EQ(held->m_notes[0], "");
  }
}

// Two jobs of one source let go at the same moment, over and over: each time exactly one
// output, the other job skipped with that output as its own.
TEST(SkipCompleteOutputs, TwoConvertersReleasedTogetherLeaveOneOutput) {
  const std::string src = ClipOf(1);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    TempDir out;
    PublishGate gate;
    std::unique_ptr<ConversionJob> jobs[2];
    for (auto& job : jobs) {
      job = MakeJob({{src, out / "clip.mp4", 0, -1}}, Mp4Defaults());
      job->m_ifOutputExists = ConversionJob::IfOutputExists::kSkip;
      job->m_namedTemporaryForTest.force = round % 2 == 1;
      gate.Hold(*job);
      job->StartWorker();
    }
    gate.WaitForHeld(2);
    gate.Open();
    int skipped = 0;
    for (auto& job : jobs) {
      job->WaitForWorker();
      EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
      EXPECT_EQ(job->m_outputFiles[0], out / "clip.mp4");
      skipped += job->m_skipped[0];
    }
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(FolderNames(out.path()), std::vector<std::string>{"clip.mp4"});
  }
}

// ---- names in list order ----------------------------------------------------------------------

TEST(OutputNames, AreTheListOrdersWhicheverFileEndsFirst) {
  // Three sources of one name, the first the longest: at once, the last ends first.
  TempDir dir, a, b, c;
  WriteBytes(a / "clip.mp4", ReadBytes(ClipOf(6)));
  WriteBytes(b / "clip.mp4", ReadBytes(ClipOf(2)));
  WriteBytes(c / "clip.mp4", ReadBytes(ClipOf(0.5)));
  auto job = MakeJob({{a / "clip.mp4", dir / "clip.mp4", 0, -1},
                      {b / "clip.mp4", dir / "clip.mp4", 0, -1},
                      {c / "clip.mp4", dir / "clip.mp4", 0, -1}},
                     Mp4Defaults());
  job->m_nParallelFiles = 4;
  RunJob(*job);
  const char* names[] = {"clip.mp4", "clip(0).mp4", "clip(1).mp4"};
  const double lengths[] = {6, 2, 0.5};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(job->m_byFileStatus[i], kStatusConverted) << job->m_failReasons[i];
    EXPECT_EQ(job->m_outputFiles[i], dir / names[i]);
    MediaInfo info = Probe(dir / names[i]);
    ASSERT_TRUE(info.ok) << info.error;
    ASSERT_NE(info.Video(), nullptr);
    EXPECT_NEAR(info.Video()->Span(), lengths[i], 0.1);
  }
}

// A file that fails passes its reserved name on: of three copies of one source whose first
// fails at its read-back, the others get clip.mp4 and clip(0).mp4 in list order, as one
// after another gives, also at once (there held before they publish until the first has
// failed, as it would have before they ended one after another).
TEST(OutputNames, AFailedFilePassesItsNameOn) {
  const std::string src = ClipOf(1);
  for (int atOnce : {1, 3}) {
    SCOPED_TRACE(atOnce);
    TempDir dir;
    auto job = MakeJob({{src, dir / "clip.mp4", 0, -1}, {src, dir / "clip.mp4", 0, -1}, {src, dir / "clip.mp4", 0, -1}},
                       Mp4Defaults());
    job->m_nParallelFiles = atOnce;
    job->m_readBackExpectationForTest = [](int file, ReadBackExpectation& e) {
      if (file != 0) return;
      e.range *= 2;
      e.videoAtLeast = e.audioAtLeast = -1;
    };
    PublishGate gate;
    gate.Hold(*job);
    job->StartWorker();
    gate.WaitForHeld(atOnce == 1 ? 1 : 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!FileEnded(job->FileSlot(0).state) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    gate.Open();
    job->WaitForWorker();
    EXPECT_EQ(job->m_byFileStatus[0], kStatusFailed) << StatusText(job->m_byFileStatus[0]);
    EXPECT_EQ(job->m_outputFiles[0], "");
    for (int i = 1; i < 3; ++i) EXPECT_EQ(job->m_byFileStatus[i], kStatusConverted) << job->m_failReasons[i];
    EXPECT_EQ(job->m_outputFiles[1], dir / "clip.mp4");
    EXPECT_EQ(job->m_outputFiles[2], dir / "clip(0).mp4");
    EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"clip(0).mp4", "clip.mp4"}));
  }
}

}  // namespace
}  // namespace tovanta::test
