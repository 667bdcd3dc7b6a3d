// The worker's job frame: output names, stopping, waiting, bad input, a full disk.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>
#include <type_traits>

#include "engine/design_names.h"  // the original design's names keep compiling
#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

namespace fs = std::filesystem;

// Checked at compile time: if the two names stop meaning the same type, this file no longer
// builds.
static_assert(std::is_same_v<ZEDadoror, ConversionJob>);

// A short, small source with pictures and sound.
std::string SmallSource() {
  // Several tests use this source twice in one job, so both entries then read the same file. The
  // test that writes to its source's own path works on a copy instead.
  return Fixture("small_160x120_1s.mp4",
                 VideoSource(160, 120, 25, 1) + " " + ToneSource(440, 44100, 2, 1) + " -c:v mpeg4 -c:a aac");
}

// Expects one video and one audio stream, so it suits outputs that have both. A failed ASSERT
// leaves this helper but not the calling test, which goes on with its next check. Decoding the
// whole file finds damage that probing alone can miss.
void ExpectPlayable(const std::string& path) {
  MediaInfo info = Probe(path);
  ASSERT_TRUE(info.ok) << path << ": " << info.error;
  EXPECT_EQ(info.Count("video"), 1) << path;
  EXPECT_EQ(info.Count("audio"), 1) << path;
  EXPECT_EQ(DecodeErrors(path), "") << path;
}

// ---- free output names -----------------------------------------------------------------

struct FreeNameCase {
  const char* name;
  std::vector<std::string> existing;  // files already in the output folder
  std::string expected;               // the name the output gets
};

class FreeNameTest : public ::testing::TestWithParam<FreeNameCase> {};

TEST_P(FreeNameTest, TakesTheFirstFreeNameAndLeavesExistingFilesAlone) {
  const FreeNameCase& c = GetParam();
  TempDir dir;
  // The content includes the file's own name, "existing a(0).mp4" for instance, so the last loop
  // notices a file swapped with another as well as one overwritten.
  for (const auto& name : c.existing) WriteBytes(dir / name, "existing " + name);
  auto job = MakeJob({{SmallSource(), dir / "a.mp4", 0, 1}}, Mp4Defaults(160, 120));
  RunJob(*job);

  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  // m_outputFiles holds the name really used, which differs from the requested a.mp4 whenever that
  // was taken.
  EXPECT_EQ(job->m_outputFiles[0], dir / c.expected);
  ExpectPlayable(dir / c.expected);
  for (const auto& name : c.existing) EXPECT_EQ(ReadBytes(dir / name), "existing " + name) << name;
}

// With a.mp4 and a(1).mp4 present, a.mp4 is taken and a(0).mp4 is the first free name, so the
// higher number in use does not matter. Numbering on from the last name tried would give names
// like a(0)(1).mp4.
INSTANTIATE_TEST_SUITE_P(
    OutputName, FreeNameTest,
    ::testing::Values(FreeNameCase{"free", {}, "a.mp4"}, FreeNameCase{"taken", {"a.mp4"}, "a(0).mp4"},
                      FreeNameCase{"taken_twice", {"a.mp4", "a(0).mp4"}, "a(1).mp4"},
                      FreeNameCase{"gap_is_reused", {"a.mp4", "a(1).mp4"}, "a(0).mp4"},
                      // Numbers go on past 9 and are always built from the original name.
                      FreeNameCase{"many_taken",
                                   {"a.mp4", "a(0).mp4", "a(1).mp4", "a(2).mp4", "a(3).mp4", "a(4).mp4",
                                    "a(5).mp4", "a(6).mp4", "a(7).mp4", "a(8).mp4", "a(9).mp4"},
                                   "a(10).mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputName, TwoFilesOfOneJobWithTheSameOutputPath) {
  TempDir dir;
  // Neither name is taken when the job is made; a.mp4 exists only once the first file has been
  // converted. The free name must therefore be looked for as each file's turn comes, or both
  // entries would settle on a.mp4.
  auto job = MakeJob({{SmallSource(), dir / "a.mp4", 0, 1}, {SmallSource(), dir / "a.mp4", 0, 1}}, Mp4Defaults(160, 120));
  RunJob(*job);

  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  ASSERT_EQ(job->m_byFileStatus[1], kStatusConverted) << job->m_failReasons[1];
  EXPECT_EQ(job->m_outputFiles[0], dir / "a.mp4");
  EXPECT_EQ(job->m_outputFiles[1], dir / "a(0).mp4");
  ExpectPlayable(dir / "a.mp4");
  ExpectPlayable(dir / "a(0).mp4");
}

TEST(OutputName, OutputPathEqualToTheSourceNeverOverwritesIt) {
  TempDir dir;
  const std::string src = dir / "clip.mp4";
  // Works on a copy, so a failure would spoil clip.mp4 in the temporary folder and not the fixture
  // that other tests read.
  fs::copy_file(SmallSource(), src);
  const std::string before = ReadBytes(src);
  auto job = MakeJob({{src, src, 0, 1}}, Mp4Defaults(160, 120));
  RunJob(*job);

  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(job->m_outputFiles[0], dir / "clip(0).mp4");
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print the bytes of both files on a
  // mismatch.
  EXPECT_TRUE(ReadBytes(src) == before) << "the source was changed";
  ExpectPlayable(dir / "clip(0).mp4");
}

TEST(OutputName, BlanksAndChineseCharactersInInputAndOutputPaths) {
  TempDir dir;
  const std::string inDir = dir / "源 文件";
  const std::string outDir = dir / "输出 目录";
  // u8path reads the string as UTF-8; the job gets the same bytes as plain strings.
  fs::create_directories(fs::u8path(inDir));
  fs::create_directories(fs::u8path(outDir));
  const std::string src = inDir + "/我的 视频 1.mp4";
  fs::copy_file(SmallSource(), fs::u8path(src));
  const std::string out = outDir + "/转换 结果.mp4";
  // The same output twice makes the worker put its number into a name with blanks and multi-byte
  // characters, where a cut at the wrong byte would show as a broken name.
  auto job = MakeJob({{src, out, 0, 1}, {src, out, 0, 1}}, Mp4Defaults(160, 120));
  RunJob(*job);

  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  ASSERT_EQ(job->m_byFileStatus[1], kStatusConverted) << job->m_failReasons[1];
  EXPECT_EQ(job->m_outputFiles[0], out);
  EXPECT_EQ(job->m_outputFiles[1], outDir + "/转换 结果(0).mp4");
  ExpectPlayable(out);
  ExpectPlayable(outDir + "/转换 结果(0).mp4");
}

// ---- stopping and waiting -------------------------------------------------------------------

TEST(Stop, DuringTheSecondOfThreeFiles) {
  // Twenty seconds at 640x480 should keep the worker busy long enough for the 1 ms polling below
  // to catch the second file half done.
  const std::string longSource =
      Fixture("long_640x480_20s.mp4", VideoSource(640, 480, 25, 20) + " " + ToneSource(440, 44100, 2, 20) +
                                          " -c:v mpeg4 -q:v 4 -c:a aac");
  TempDir dir;
  auto job = MakeJob({{SmallSource(), dir / "one.mp4", 0, 1},
                      {longSource, dir / "two.mp4", 0, 20},
                      {SmallSource(), dir / "three.mp4", 0, 1}},
                     Mp4Defaults());
  job->StartWorker();
  bool stopped = false;
  while (job->IsWorkerRunning()) {
    // The index counts from 0, so 1 is the second file. The index alone would also match the
    // opening phase, when the progress stands at -1; a value above 0 means that conversion is
    // under way, which the checks on the partial output need.
    if (job->m_nCurrentFile.load(std::memory_order_acquire) == 1 && job->m_nFileProgress.load() > 0) {
      job->m_bStop = true;
      stopped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Setting the flag is just a request, and the worker still has to finish its output. Reading the
  // results or the MP4 before this returns could meet a file without its index.
  job->WaitForWorker();
  ASSERT_TRUE(stopped) << "the worker ended before the second file was under way";

  EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted) << StatusText(job->m_byFileStatus[0]);
  // An interrupted file counts as pending, neither converted nor failed, so its status looks like
  // that of the third file, which was never begun.
  EXPECT_EQ(job->m_byFileStatus[1], kStatusPending) << StatusText(job->m_byFileStatus[1]);
  EXPECT_EQ(job->m_byFileStatus[2], kStatusPending) << StatusText(job->m_byFileStatus[2]);
  // The count has moved past the interrupted file at index 1 but not past the third at index 2. A
  // stop before the first file leaves it at 0 instead, as a later test shows.
  EXPECT_EQ(job->m_nCurrentFile.load(), 2);
  // The interrupted output was finished with its trailer.
  EXPECT_EQ(job->m_nFileProgress.load(), 100);
  EXPECT_FALSE(FileExists(dir / "three.mp4"));

  // It is marked as partial; the real name stays free for the whole output.
  EXPECT_FALSE(FileExists(dir / "two.mp4"));
  EXPECT_EQ(job->m_outputFiles[1], dir / "two.partial.mp4");
  MediaInfo info = Probe(dir / "two.partial.mp4");
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  ASSERT_NE(info.Audio(), nullptr);
  EXPECT_GT(info.Video()->Span(), 0.0);
  // Well below the 20 s of the source, which proves that the output was cut short and not
  // converted whole.
  EXPECT_LT(info.Video()->Span(), 15.0);
  EXPECT_EQ(DecodeErrors(dir / "two.partial.mp4"), "");
}

TEST(Progress, RisesWithinEachFileAndEndsAt100) {
  const std::string longSource =
      Fixture("long_640x480_20s.mp4", VideoSource(640, 480, 25, 20) + " " + ToneSource(440, 44100, 2, 20) +
                                          " -c:v mpeg4 -q:v 4 -c:a aac");
  TempDir dir;
  auto job = MakeJob({{longSource, dir / "one.mp4", 0, 20}, {SmallSource(), dir / "two.mp4", 0, 1}}, Mp4Defaults());
  job->StartWorker();
  std::vector<int> seen;  // percentages of the first file, in order
  bool outOfRange = false;
  // Polling may miss percentages, so the checks afterwards look at range and order and at how many
  // were seen, not for particular values.
  while (job->IsWorkerRunning()) {
    const int file = job->m_nCurrentFile.load(std::memory_order_acquire);
    const int progress = job->m_nFileProgress.load();
    outOfRange |= progress < -1 || progress > 100;
    // Recorded on change alone, so neighbours in the list differ however often the loop sees the
    // same value.
    if (file == 0 && (seen.empty() || seen.back() != progress)) seen.push_back(progress);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  job->WaitForWorker();

  EXPECT_FALSE(outOfRange);
  ASSERT_GE(seen.size(), 5u) << "too few percentages seen during a 20 s file";
  // -1 while the file is opened (0 before the worker took it up), then rising.
  size_t i = 0;
  while (i < seen.size() && seen[i] <= 0) ++i;
  // What this catches is a fall, as equal neighbours were never recorded. For -1, 0, 3, 7 the loop
  // above stops at i = 2, and the comparison made here is 7 against 3.
  for (size_t k = i + 1; k < seen.size(); ++k) EXPECT_GE(seen[k], seen[k - 1]) << "at sample " << k;
  EXPECT_GT(i < seen.size() ? seen.size() - i : 0, 3u) << "percentages between 1 and 100";
  EXPECT_EQ(job->m_nFileProgress.load(), 100);
  EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted);
  EXPECT_EQ(job->m_byFileStatus[1], kStatusConverted);
}

TEST(Stop, RequestedBeforeTheJobStartsConvertsNothing) {
  TempDir dir;
  auto job = MakeJob({{SmallSource(), dir / "one.mp4", 0, 1}, {SmallSource(), dir / "two.mp4", 0, 1}}, Mp4Defaults(160, 120));
  // Set before the start, so starting must not clear the flag, or a stop asked for just before
  // would be lost.
  job->m_bStop = true;
  RunJob(*job);

  // Still 0: the worker leaves before the first file and does not count through the list without
  // converting.
  EXPECT_EQ(job->m_nCurrentFile.load(), 0);
  EXPECT_EQ(job->m_byFileStatus[0], kStatusPending);
  EXPECT_EQ(job->m_byFileStatus[1], kStatusPending);
  EXPECT_FALSE(FileExists(dir / "one.mp4"));
}

TEST(Worker, WaitForWorkerReturnsWhenTheJobIsDoneAndTheOutputIsFinished) {
  TempDir dir;
  auto job = MakeJob({{SmallSource(), dir / "one.mp4", 0, 1}, {SmallSource(), dir / "two.mp4", 0, 1}}, Mp4Defaults(160, 120));
  job->StartWorker();
  // Nothing polls or stops the job in between, so this call alone has to hold the test until both
  // files are done.
  job->WaitForWorker();

  EXPECT_FALSE(job->IsWorkerRunning());
  EXPECT_EQ(job->m_nCurrentFile.load(), 2);
  EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted);
  EXPECT_EQ(job->m_byFileStatus[1], kStatusConverted);
  EXPECT_EQ(job->m_nFileProgress.load(), 100);
  // An MP4 is readable only once its trailer (the index) is written.
  ExpectPlayable(dir / "two.mp4");
}

TEST(Worker, ASecondStartWaitsForTheFirstJob) {
  TempDir dir;
  auto job = MakeJob({{SmallSource(), dir / "a.mp4", 0, 1}}, Mp4Defaults(160, 120));
  job->StartWorker();
  job->StartWorker();  // the same job again, only after the first has ended
  job->WaitForWorker();

  EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted);
  // The second run looks for a name again from the requested a.mp4, finds the first run's file
  // there and records a(0).mp4 in the same entry. A run that began before the first had ended
  // could have clashed with it over a.mp4.
  EXPECT_EQ(job->m_outputFiles[0], dir / "a(0).mp4");
  ExpectPlayable(dir / "a.mp4");
  ExpectPlayable(dir / "a(0).mp4");
}

TEST(Worker, ConvertThreadProcRunsTheWholeJobOnTheCallingThread) {
  TempDir dir;
  auto job = MakeJob({{SmallSource(), dir / "a.mp4", 0, 1}}, Mp4Defaults(160, 120));
  // Takes a plain pointer, so the job stays owned here. No WaitForWorker follows, because the call
  // comes back after the last file.
  ConvertThreadProc(job.get());
  EXPECT_EQ(job->m_nCurrentFile.load(), 1);
  EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted);
  ExpectPlayable(dir / "a.mp4");
}

TEST(Worker, AJobWithoutFilesEndsAtOnce) {
  auto job = MakeJob({}, Mp4Defaults(160, 120));
  // An empty list must end the worker before it reads a first entry. The count has nothing to move
  // past and stays at 0.
  RunJob(*job);
  EXPECT_EQ(job->m_nCurrentFile.load(), 0);
}

// A worker whose thread cannot start (no address space left for its stack) fails every
// file of the job for want of memory, in the slots the front ends read as well as in the
// statuses. Run in a process of its own (no thread stacks kept from other tests), whose
// address space is cut to what it uses then.
void StartWithoutRoomForAThread() {
  // These paths need not exist, as a job whose thread cannot start gets to open no file. If the
  // thread did start, the reason would not be kOutOfMemory and the process would end with code 3.
  auto job = MakeJob({{"/nowhere/a.mp4", "/nowhere/a-out.mp4"}, {"/nowhere/b.mp4", "/nowhere/b-out.mp4"}},
                     Mp4Defaults(160, 120));
  // The first number in statm is the process's whole virtual size in pages, the same quantity that
  // RLIMIT_AS limits. If it cannot be read, pages stays 0 and the check below ends with code 2.
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  // A thread's stack (8 MB) no longer fits; what the record does meanwhile does.
  const rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
  // With 50000 pages of 4096 bytes the limit is 204800000 + 1048576 = 205848576 bytes, which
  // leaves 1 MiB of room, far less than a thread's stack.
  rlimit limit{bytes, bytes};
  if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
    std::fputs("the address space could not be limited\n", stderr);
    // _exit runs no destructors and no exit handlers, which might ask for memory that can no
    // longer be had. The codes 2, 3 and 4 and the text before them tell which step gave up.
    _exit(2);
  }
  job->StartWorker();
  job->WaitForWorker();
  if (job->m_failReasons[0] != kOutOfMemory) {
    std::fputs("the worker's thread started after all\n", stderr);
    _exit(3);
  }
  // A failed file counts as ended too, so both numbers are 2 for the two files. This also covers
  // the second file, whose reason is not looked at above.
  const ProgressSnapshot snapshot = job->TakeProgressSnapshot();
  if (snapshot.failed != 2 || snapshot.ended != 2) {
    std::fputs("the slots do not show the files failed\n", stderr);
    _exit(4);
  }
  _exit(0);
}

TEST(Worker, AWorkerThatCannotStartFailsEveryFileInItsSlot) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own memory does not fit under an address-space limit";
#endif
  // In this style GoogleTest starts the test program anew for the statement and does not merely
  // fork. The size read from statm then holds no stacks left mapped by workers of earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartWithoutRoomForAThread(), ::testing::ExitedWithCode(0), "");
}

// ---- descriptive tags -------------------------------------------------------------------

TEST(Tags, TheSourcesDescriptiveTagsAreCopied) {
  // Title and comment contain a blank and would be split into two arguments without Quote. The
  // title also carries characters outside ASCII, so the copy has to keep its bytes as they are.
  const std::string src = Fixture(
      "tagged_1s.mp4", VideoSource(160, 120, 25, 1) + " " + ToneSource(440, 44100, 2, 1) +
                           " -c:v mpeg4 -c:a aac -metadata title=" + Quote("夜 曲") + " -metadata album=Nocturnes"
                           " -metadata genre=Classical -metadata comment=" + Quote("recorded live"));
  TempDir dir;
  auto job = MakeJob({{src, dir / "out.mp4", 0, 1}}, Mp4Defaults(160, 120));
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  // The flat format prints lines such as format.tags.album="Nocturnes". The searches below include
  // both quotes, so a value that was cut or added to does not match.
  const std::string tags =
      test::Run(std::string(FFPROBE_EXE) + " -v error -show_entries format_tags=title,album,genre,comment -of flat " +
          Quote(dir / "out.mp4"));
  EXPECT_NE(tags.find("format.tags.title=\"夜 曲\""), std::string::npos) << tags;
  EXPECT_NE(tags.find("format.tags.album=\"Nocturnes\""), std::string::npos) << tags;
  EXPECT_NE(tags.find("format.tags.genre=\"Classical\""), std::string::npos) << tags;
  EXPECT_NE(tags.find("format.tags.comment=\"recorded live\""), std::string::npos) << tags;
}

// ---- bad input ---------------------------------------------------------------------------

TEST(BadInput, FailsTheFileWithAReasonAndTheJobGoesOn) {
  TempDir dir;
  const BadFiles bad = MakeBadFiles(dir);
  // These must be rejected by the ffmpeg tool too, or the cases would prove nothing.
  for (const std::string& p : {bad.text, bad.empty, bad.truncated, bad.random}) ASSERT_FALSE(Probe(p).ok) << p;

  const std::string good = SmallSource();
  // Keeps each file beside the status it should get, so the checks can walk both by one index.
  struct Entry {
    JobFile file;
    uint8_t status;
  };
  // One good file follows the first failure and another ends the list after nine failures in a
  // row, so whatever a failed file left behind in the worker would show in g1 or g2. The last two
  // failures have a good source and fail for their output: a folder that does not exist and an
  // extension no container goes with.
  const std::vector<Entry> entries = {
      {{bad.text, dir / "o1.mp4", 0, 1}, kStatusFailed},
      {{good, dir / "g1.mp4", 0, 1}, kStatusConverted},
      {{bad.empty, dir / "o2.mp4", 0, 1}, kStatusFailed},
      {{bad.truncated, dir / "o3.mp4", 0, 1}, kStatusFailed},
      {{bad.random, dir / "o4.mp4", 0, 1}, kStatusFailed},
      {{bad.unknownCodec, dir / "o5.mp4", 0, 1}, kStatusFailed},
      {{bad.unknownAudio, dir / "o5a.mp4", 0, 1}, kStatusFailed},
      {{bad.subtitles, dir / "o6.mp4", 0, 1}, kStatusFailed},
      {{bad.missing, dir / "o7.mp4", 0, 1}, kStatusFailed},
      {{good, dir / "no such folder/o8.mp4", 0, 1}, kStatusFailed},
      {{good, dir / "o9.notacontainer", 0, 1}, kStatusFailed},
      {{good, dir / "g2.mp4", 0, 1}, kStatusConverted},
  };
  std::vector<JobFile> files;
  for (const auto& e : entries) files.push_back(e.file);
  auto job = MakeJob(files, Mp4Defaults(160, 120));
  RunJob(*job);

  // Failed files are counted like converted ones, so twelve entries give 12.
  EXPECT_EQ(job->m_nCurrentFile.load(), static_cast<int>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    // Adds the pair of paths to any failure message in this round, as a bare index says little
    // among twelve files.
    SCOPED_TRACE(entries[i].file.input + " -> " + entries[i].file.output);
    EXPECT_EQ(job->m_byFileStatus[i], entries[i].status) << StatusText(job->m_byFileStatus[i]);
    if (entries[i].status == kStatusFailed) {
      EXPECT_NE(job->m_failReasons[i], "");
      // A file that fails before its header leaves no output behind and names none.
      EXPECT_EQ(job->m_outputFiles[i], "");
      EXPECT_FALSE(std::filesystem::exists(entries[i].file.output));
    } else {
      EXPECT_EQ(job->m_failReasons[i], "");
    }
  }
  ExpectPlayable(dir / "g1.mp4");
  ExpectPlayable(dir / "g2.mp4");
  // This is the value of g2, the last file. Had the list ended with a file that could not be
  // opened, -1 would be left, as the next test shows.
  EXPECT_EQ(job->m_nFileProgress.load(), 100);
}

TEST(BadInput, AFileThatFailsWhileOpeningLeavesTheProgressAtMinusOne) {
  TempDir dir;
  const BadFiles bad = MakeBadFiles(dir);
  auto job = MakeJob({{bad.text, dir / "out.mp4", 0, 1}}, Mp4Defaults(160, 120));
  RunJob(*job);
  EXPECT_EQ(job->m_byFileStatus[0], kStatusFailed);
  // The failure does not move the value on to 0 or 100, so it still shows that the file never got
  // past opening. The count below moves on all the same.
  EXPECT_EQ(job->m_nFileProgress.load(), -1);
  EXPECT_EQ(job->m_nCurrentFile.load(), 1);
}

// ---- full disk ---------------------------------------------------------------------------

TEST(FullDisk, FailsTheFileThatDoesNotFitAndTheNextOneConverts) {
  const std::string big =
      Fixture("big_640x480_6s.mp4", VideoSource(640, 480, 25, 6) + " " + ToneSource(440, 44100, 2, 6) +
                                        " -c:v mpeg4 -q:v 2 -c:a aac");
  // Both sources are made before the fork. Made in the child after the limit is set, they would
  // fall under it as well, since limits pass on to child processes.
  const std::string small = SmallSource();
  TempDir dir;
  // The big output needs about 1.1 MB, the small one about 200 KB.
  constexpr rlim_t kLimit = 512 * 1024;

  // The limit holds for a whole process and, once its hard value is lowered, an ordinary process
  // cannot raise it again, so the conversion gets a process of its own. A check that failed there
  // would not reach this test's result; the child therefore sends plain text through the pipe and
  // the parent judges it.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Child: no file may grow beyond the limit; a write past it fails instead of killing us.
    close(fds[0]);
    // The default action of SIGXFSZ ends the process. Once it is ignored, the write returns an
    // error that the worker can handle like one from a full disk.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    OutputSettings s = Mp4Defaults(640, 480);
    // 1500000 bits/s for 6 s make 9000000 bits or 1125000 bytes, more than twice the 524288
    // allowed. The one-second file needs 187500 bytes for its pictures and fits.
    s.videoBitRate = 1500000;
    auto job = MakeJob({{big, dir / "big.mp4", 0, 6}, {small, dir / "small.mp4", 0, 1}}, s);
    RunJob(*job);
    std::ostringstream report;
    // int() makes the statuses come out as digits and not as characters. Order and line breaks
    // must match what the parent reads below: one line of three numbers, two reasons, two output
    // names.
    report << int(job->m_byFileStatus[0]) << " " << int(job->m_byFileStatus[1]) << " "
           << job->m_nCurrentFile.load() << "\n"
           << job->m_failReasons[0] << "\n"
           << job->m_failReasons[1] << "\n"
           << job->m_outputFiles[0] << "\n"
           << job->m_outputFiles[1];
    const std::string text = report.str();
    ssize_t written = write(fds[1], text.data(), text.size());
    close(fds[1]);
    // _exit skips the destructors, so the child's copy of dir does not clean up the folder that
    // the parent is about to look at.
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  // The parent must give up its own copy of the writing end, or read would never report the end of
  // the text and the loop below would hang.
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waited for only after the pipe has been read to its end; a child blocked on a full pipe would
  // otherwise never exit.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the conversion crashed (signal " << WTERMSIG(status) << ")";
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::istringstream in(text);
  int s0 = -1, s1 = -1, current = -1;
  in >> s0 >> s1 >> current;
  std::string reason0, reason1;
  std::getline(in, reason0);  // rest of the first line
  std::getline(in, reason0);
  // An empty reason still has its own line, so a converted file does not shift the output names
  // that follow.
  std::getline(in, reason1);
  std::string output0, output1;
  std::getline(in, output0);
  std::getline(in, output1);
  EXPECT_EQ(s0, kStatusFailed) << "the file larger than the disk allows";
  // Nothing of the failed output is left, under its name or any other, and it names none.
  EXPECT_EQ(output0, "");
  EXPECT_EQ(output1, dir / "small.mp4");
  EXPECT_FALSE(FileExists(dir / "big.mp4"));
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"small.mp4"});
  // The limit applies to each file by itself, so small.mp4 has the full 512 KB whatever was
  // written before it.
  EXPECT_EQ(s1, kStatusConverted) << "the next, small file: " << reason1;
  EXPECT_EQ(current, 2);
  EXPECT_NE(reason0, "");
  ExpectPlayable(dir / "small.mp4");
}

}  // namespace
}  // namespace tovanta::test
