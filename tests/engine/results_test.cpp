// Results that can be trusted: an output carries its real name only once it is finished,
// "converted" means something of every stream was written, a failed step or an unreadable
// input fails the file with its reason, and inputs that cannot be read twice are refused.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "engine/av_util.h"
#include "engine/job_record.h"
#include "engine/output/output_name.h"
#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string SmallSource() {
  return Fixture("small_160x120_1s.mp4",
                 VideoSource(160, 120, 25, 1) + " " + ToneSource(440, 44100, 2, 1) + " -c:v mpeg4 -c:a aac");
}

// A minute of small pictures and sound: long enough to act on a conversion under way.
std::string MinuteSource() {
  return Fixture("minute_320x240_60s.mp4", VideoSource(320, 240, 25, 60) + " " + ToneSource(440, 44100, 2, 60) +
                                               " -c:v mpeg4 -q:v 5 -c:a aac");
}

bool IsOurTemporary(const std::string& name, pid_t pid) {
  const std::string prefix = ".tovanta-" + std::to_string(pid) + "-";
  return name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + 5 &&
         name.compare(name.size() - 5, 5, ".part") == 0;
}

void ExpectPlayable(const std::string& path) {
  MediaInfo info = Probe(path);
  ASSERT_TRUE(info.ok) << path << ": " << info.error;
  EXPECT_EQ(info.Count("video"), 1) << path;
  EXPECT_EQ(info.Count("audio"), 1) << path;
  EXPECT_EQ(DecodeErrors(path), "") << path;
}

// Waits (at most limit) until pred holds; true when it does.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// ---- published outputs ---------------------------------------------------------------------

// An output is written into an unnamed file of the output folder, or, where the folder
// cannot hold one (forced here), under a hidden name of ours.
enum class Temporary { kUnnamed, kNamed };

std::string TemporaryName(const ::testing::TestParamInfo<Temporary>& info) {
  return info.param == Temporary::kUnnamed ? "Unnamed" : "Named";
}

void ChooseTemporary(ConversionJob& job, Temporary kind) { job.m_namedTemporaryForTest.force = kind == Temporary::kNamed; }

// The size of the file of dir that process pid has open (-1: none), named or not.
int64_t OpenOutputSize(pid_t pid, const std::string& dir) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    struct stat st;
    if (target.rfind(dir + "/", 0) == 0 && stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
  }
  return -1;
}

class PublishedOutputTest : public ::testing::TestWithParam<Temporary> {};

TEST_P(PublishedOutputTest, IsWrittenUnseenAndANameTakenMeanwhileGoesToTheNextFreeOne) {
  TempDir dir;
  auto job = MakeJob({{MinuteSource(), dir / "a.mp4", 0, 8}}, Mp4Defaults(320, 240));
  ChooseTemporary(*job, GetParam());
  job->StartWorker();
  ASSERT_TRUE(WaitUntil([&] { return job->m_nFileProgress.load() >= 10; }, 60s));
  // Under way: the real name is still free; the output has no name at all, or only our
  // hidden one, whose number nobody can guess.
  const std::vector<std::string> during = FolderNames(dir.path());
  if (GetParam() == Temporary::kUnnamed) {
    EXPECT_EQ(during, std::vector<std::string>{});
    EXPECT_GT(OpenOutputSize(getpid(), dir.path()), 0) << "the output is written in the output folder";
  } else {
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(IsOurTemporary(during[0], getpid())) << during[0];
    EXPECT_EQ(during[0].find("-1.part"), std::string::npos) << during[0] << ": a name counted up can be guessed";
  }
  EXPECT_FALSE(FileExists(dir / "a.mp4"));
  // Someone else takes the name before the output is finished.
  WriteBytes(dir / "a.mp4", "not ours");
  ASSERT_TRUE(job->IsWorkerRunning()) << "the conversion ended before the name was taken";
  job->WaitForWorker();

  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(job->m_outputFiles[0], dir / "a(0).mp4");
  EXPECT_EQ(ReadBytes(dir / "a.mp4"), "not ours");
  ExpectPlayable(dir / "a(0).mp4");
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"a(0).mp4", "a.mp4"}));
  // Private while it is written, then the mode every new file of the user gets.
  const mode_t mask = umask(022);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat((dir / "a(0).mp4").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

TEST_P(PublishedOutputTest, AProcessKilledMidFileLeavesNoOutputAndAtMostAHiddenTemporaryWhichTheNextJobRemoves) {
  const std::string src = MinuteSource();
  TempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto job = MakeJob({{src, dir / "out.mp4", 0, -1}}, Mp4Defaults(320, 240));
    ChooseTemporary(*job, GetParam());
    RunJob(*job);
    _exit(0);
  }
  // Kill it once its output is well under way.
  const bool underWay = WaitUntil([&] { return OpenOutputSize(child, dir.path()) > 100 * 1024; }, 60s);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(underWay) << "the child's output never grew";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";

  const std::vector<std::string> left = FolderNames(dir.path());
  if (GetParam() == Temporary::kUnnamed) {
    EXPECT_EQ(left, std::vector<std::string>{}) << "an unnamed file goes with its process";
  } else {
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(IsOurTemporary(left[0], child)) << left[0];
  }
  EXPECT_FALSE(FileExists(dir / "out.mp4"));

  // A later job in that folder clears the dead process's temporary and takes the real name.
  auto job = MakeJob({{SmallSource(), dir / "out.mp4", 0, 1}}, Mp4Defaults(160, 120));
  ChooseTemporary(*job, GetParam());
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(job->m_outputFiles[0], dir / "out.mp4");
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"out.mp4"});
  ExpectPlayable(dir / "out.mp4");
}

INSTANTIATE_TEST_SUITE_P(Temporaries, PublishedOutputTest, ::testing::Values(Temporary::kUnnamed, Temporary::kNamed),
                         TemporaryName);

TEST(PublishedOutput, OnlyTemporariesOfOurNamingWhoseProcessIsGoneAreRemoved) {
  // A process id that no longer runs: a child that has ended and been waited for.
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  ASSERT_NE(kill(dead, 0), 0);
  const std::string d = std::to_string(dead);

  TempDir dir;
  const std::vector<std::string> kept = {
      ".tovanta-" + std::to_string(getppid()) + "-1.part",  // a live process
      ".tovanta-" + d + "-1.part.keep",
      "x.tovanta-" + d + "-1.part",
      ".tovanta-" + d + "-1.PART",
      ".tovanta-" + d + "-.part",
      ".tovanta-" + d + "-x1.part",
      ".tovanta-0" + d + "-1.part",
      ".tovanta--1.part",
      "tovanta-" + d + "-1.part",
      ".tovanta-" + d + "-1-.part",
      // Another machine's (a folder shared over the network) or another container's: its
      // process id says nothing here.
      ".tovanta-" + d + "-2-node-07.4026531836.part",
      ".tovanta-" + d + "-3-" + TemporaryNameMachineMark() + "x.part",
  };
  // Ours (this machine's mark), and those of versions that wrote no mark.
  const std::vector<std::string> stale = {".tovanta-" + d + "-1.part", ".tovanta-" + d + "-27.part",
                                          ".tovanta-" + d + "-4-" + TemporaryNameMachineMark() + ".part"};
  for (const auto& name : kept) WriteBytes(dir / name, "keep");
  for (const auto& name : stale) WriteBytes(dir / name, "stale");
  // Names of ours that are no regular file stay too (a link, a FIFO).
  ASSERT_EQ(symlink("/nonexistent", (dir / (".tovanta-" + d + "-5.part")).c_str()), 0);
  ASSERT_EQ(mkfifo((dir / (".tovanta-" + d + "-6.part")).c_str(), 0600), 0);

  auto job = MakeJob({{SmallSource(), dir / "out.mp4", 0, 1}}, Mp4Defaults(160, 120));
  job->m_namedTemporaryForTest.force = true;  // the clean-up is for folders of named temporaries
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  for (const auto& name : stale) EXPECT_FALSE(FileExists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(ReadBytes(dir / name), "keep") << name;
  struct stat st;
  EXPECT_EQ(lstat((dir / (".tovanta-" + d + "-5.part")).c_str(), &st), 0);
  EXPECT_EQ(lstat((dir / (".tovanta-" + d + "-6.part")).c_str(), &st), 0);
  EXPECT_TRUE(FileExists(dir / "out.mp4"));
}

// An output name over what the folder's file system takes (255 bytes) is cut before the
// file is converted, its stem at a character boundary, its number and extension kept.
TEST(PublishedOutput, ANameTooLongForTheFolderIsCutKeepingItsNumberAndExtension) {
  TempDir dir;
  std::string stem;
  for (int i = 0; i < 84; ++i) stem += "猫";  // 252 bytes
  const std::string requested = dir / (stem + ".mp4");
  auto job = MakeJob({{SmallSource(), requested, 0, 1}, {SmallSource(), requested, 0, 1}}, Mp4Defaults(160, 120));
  RunJob(*job);
  const std::string cut83 = stem.substr(0, 83 * 3), cut82 = stem.substr(0, 82 * 3);
  const std::vector<std::string> expected = {dir / (cut83 + ".mp4"), dir / (cut82 + "(0).mp4")};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(job->m_byFileStatus[i], kStatusConverted) << job->m_failReasons[i];
    EXPECT_EQ(job->m_outputFiles[i], expected[static_cast<size_t>(i)]);
    ExpectPlayable(expected[static_cast<size_t>(i)]);
  }
}

TEST(PublishedOutput, AStopTakesEffectWithinASecondAndTheShorterOutputIsPublished) {
  TempDir dir;
  auto job = MakeJob({{MinuteSource(), dir / "out.mp4", 0, -1}}, Mp4Defaults(320, 240));
  job->StartWorker();
  ASSERT_TRUE(WaitUntil([&] { return job->m_nFileProgress.load() >= 5; }, 60s));
  ASSERT_TRUE(job->IsWorkerRunning());
  job->m_bStop = true;
  EXPECT_TRUE(job->WaitForWorkerFor(1000)) << "the worker was still running a second after the stop";
  job->WaitForWorker();

  // Published under the partial name, the real one left free.
  EXPECT_EQ(job->m_byFileStatus[0], kStatusPending);
  EXPECT_EQ(job->m_outputFiles[0], dir / "out.partial.mp4");
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"out.partial.mp4"});
  MediaInfo info = Probe(dir / "out.partial.mp4");
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  ASSERT_NE(info.Audio(), nullptr);
  EXPECT_GT(info.Video()->Span(), 1.0);
  EXPECT_LT(info.Video()->Span(), 59.0);
  EXPECT_EQ(DecodeErrors(dir / "out.partial.mp4"), "");
}

TEST(PublishedOutput, AStopBeforeAnythingWasWrittenLeavesNoOutput) {
  TempDir dir;
  auto job = MakeJob({{MinuteSource(), dir / "out.mp4", 0, -1}}, Mp4Defaults(320, 240));
  job->StartWorker();
  // Stop as soon as the file is taken up: at most a picture or two reach the output.
  ASSERT_TRUE(WaitUntil([&] { return job->m_nCurrentFile.load() == 0; }, 10s));
  job->m_bStop = true;
  job->WaitForWorker();
  EXPECT_EQ(job->m_byFileStatus[0], kStatusPending);
  const std::vector<std::string> left = FolderNames(dir.path());
  if (left.empty()) {
    EXPECT_EQ(job->m_outputFiles[0], "");
  } else {
    // The stop came late enough for something of both streams: then it is a whole file.
    ASSERT_EQ(left, std::vector<std::string>{"out.mp4"});
    EXPECT_EQ(job->m_outputFiles[0], dir / "out.mp4");
    ExpectPlayable(dir / "out.mp4");
  }
}

TEST(PublishedOutput, AnOutputWhoseHeaderFailsIsRemoved) {
  // The MP4 muxer refuses MP3 below 16 kHz when it writes the header: the file was
  // created by then.
  TempDir dir;
  OutputSettings s = Mp4Defaults(160, 120);
  s.audioCodec = codec::kMP3;
  s.sampleRate = 8000;
  s.channels = 1;
  auto job = MakeJob({{SmallSource(), dir / "out.mp4", 0, 1}, {SmallSource(), dir / "good.mp4", 0, 1}}, s);
  RunJob(*job);
  EXPECT_EQ(job->m_byFileStatus[0], kStatusFailed);
  EXPECT_NE(job->m_failReasons[0].find("header"), std::string::npos) << job->m_failReasons[0];
  EXPECT_EQ(job->m_outputFiles[0], "");
  // The second file fails alike; nothing of either is left.
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{});
}

// Writes past that many bytes of a file fail (EFBIG) while it lives, as on a disk that
// fills up; the signal that would end the process is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  bool Set() const { return m_set; }

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int) = SIG_DFL;
  bool m_set = false;
};

TEST(PublishedOutput, AnOutputWhoseTrailerFailsIsFailedAndLeavesNothing) {
  // MP4 writes its index last, in the trailer: a size limit one byte short of the whole
  // output lets every packet through and stops the trailer. Named temporaries too, as in
  // folders that cannot hold an unnamed file.
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed file");
    TempDir dir;
    const std::string src = SmallSource();
    auto whole = MakeJob({{src, dir / "whole.mp4", 0, 1}}, Mp4Defaults(160, 120));
    RunJob(*whole);
    ASSERT_EQ(whole->m_byFileStatus[0], kStatusConverted) << whole->m_failReasons[0];
    const auto size = fs::file_size(dir / "whole.mp4");
    fs::remove(dir / "whole.mp4");

    auto job = MakeJob({{src, dir / "out.mp4", 0, 1}}, Mp4Defaults(160, 120));
    job->m_namedTemporaryForTest.force = named;
    {
      FileSizeLimit limit(size - 1);
      ASSERT_TRUE(limit.Set());
      RunJob(*job);
    }
    EXPECT_EQ(job->m_byFileStatus[0], kStatusFailed);
    EXPECT_EQ(job->m_failReasons[0].rfind("writing the output trailer", 0), 0u) << job->m_failReasons[0];
    EXPECT_EQ(job->m_failCodes[0], AVERROR(EFBIG));
    EXPECT_EQ(job->m_outputFiles[0], "");
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{}) << "a temporary or a half output was left";
    EXPECT_EQ(job->TakeProgressSnapshot().files[0].state, FileState::kFailed);
  }
}

// ---- converted means something of every stream -----------------------------------------------

std::string ShortClip() {
  return Fixture("clip_0_4s.mp4",
                 VideoSource(160, 120, 25, 0.4) + " " + ToneSource(440, 44100, 2, 0.4) + " -c:v mpeg4 -c:a aac");
}

struct ContentCase {
  const char* name;
  std::string (*source)();
  double start, end;
  double videoSpan, audioSpan;  // -1: no such stream expected
  int minVideoPackets;
};

std::string OneFrame() {
  return Fixture("one_frame_160x120.mp4", VideoSource(160, 120, 25, 1) + " -frames:v 1 -c:v mpeg4");
}
std::string OneFrameWithSound() {
  return Fixture("one_frame_with_sound.mp4", VideoSource(160, 120, 25, 0.04) + " " + ToneSource(440, 44100, 2, 1) +
                                                 " -c:v mpeg4 -c:a aac");
}

class ShortSourceTest : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ShortSourceTest, ConvertsWhateverItHas) {
  const ContentCase& c = GetParam();
  TempDir dir;
  auto job = MakeJob({{c.source(), dir / "out.mp4", c.start, c.end}}, Mp4Defaults(160, 120));
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(job->m_outputFiles[0], dir / "out.mp4");
  MediaInfo info = Probe(dir / "out.mp4");
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  EXPECT_GE(info.Video()->packets, c.minVideoPackets);
  EXPECT_NEAR(info.Video()->Span(), c.videoSpan, 0.05);
  if (c.audioSpan < 0) {
    EXPECT_EQ(info.Audio(), nullptr);
  } else {
    ASSERT_NE(info.Audio(), nullptr);
    EXPECT_NEAR(info.Audio()->Span(), c.audioSpan, 0.05);
  }
  EXPECT_EQ(DecodeErrors(dir / "out.mp4"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Content, ShortSourceTest,
    ::testing::Values(
        // End -1: to the end of the input, however short it is.
        ContentCase{"clip_0_4s_to_the_end", &ShortClip, 0, -1, 0.4, 0.4, 10},
        ContentCase{"clip_0_4s_to_its_length", &ShortClip, 0, 0.4, 0.4, 0.4, 10},
        ContentCase{"one_frame_video", &OneFrame, 0, -1, 0.04, -1, 1},
        ContentCase{"one_frame_video_with_a_second_of_sound", &OneFrameWithSound, 0, -1, 0.04, 1.0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The first part of a Matroska file up to its first cluster: streams, but no packets.
std::string HeaderOnlyCopy(const TempDir& dir) {
  std::string mkv = ReadBytes(Fixture("header_cut_160x120_1s.mkv", VideoSource(160, 120, 25, 1) + " " +
                                                                        ToneSource(440, 44100, 2, 1) +
                                                                        " -c:v mpeg4 -c:a aac"));
  const size_t cluster = mkv.find("\x1f\x43\xb6\x75");
  if (cluster == std::string::npos) return "";
  const std::string path = dir / "header_only.mkv";
  WriteBytes(path, mkv.substr(0, cluster));
  return path;
}

struct NothingCase {
  const char* name;
  double start, end;
  bool headerOnly;  // the source is cut right after its header
  const char* reasonPart;
};

class NothingToConvertTest : public ::testing::TestWithParam<NothingCase> {};

TEST_P(NothingToConvertTest, FailsTheFileAndLeavesNoOutput) {
  const NothingCase& c = GetParam();
  TempDir dir;
  const std::string src = c.headerOnly ? HeaderOnlyCopy(dir) : SmallSource();
  ASSERT_FALSE(src.empty()) << "no cluster in the Matroska fixture";
  TempDir out;
  auto job = MakeJob({{src, out / "out.mp4", c.start, c.end}, {SmallSource(), out / "next.mp4", 0, 1}},
                     Mp4Defaults(160, 120));
  RunJob(*job);
  EXPECT_EQ(job->m_byFileStatus[0], kStatusFailed) << StatusText(job->m_byFileStatus[0]);
  EXPECT_NE(job->m_failReasons[0].find(c.reasonPart), std::string::npos) << job->m_failReasons[0];
  EXPECT_EQ(job->m_outputFiles[0], "");
  // The job goes on; only the next file's output is there.
  EXPECT_EQ(job->m_byFileStatus[1], kStatusConverted) << job->m_failReasons[1];
  EXPECT_EQ(FolderNames(out.path()), std::vector<std::string>{"next.mp4"});
}

INSTANTIATE_TEST_SUITE_P(
    Content, NothingToConvertTest,
    ::testing::Values(NothingCase{"start_past_the_end", 5, 6, false, "nothing to convert"},
                      NothingCase{"start_past_the_end_to_the_end", 5, -1, false, "nothing to convert"},
                      NothingCase{"end_zero", 0, 0, false, "nothing to convert"},
                      // Either its stream information or its packets are missing.
                      NothingCase{"truncated_after_its_header", 0, -1, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- failures inside the loop ----------------------------------------------------------------

TEST(LoopFailure, AReadErrorFailsTheFileWithTheLibrarysReason) {
  // Raw YUV4MPEG pictures, one frame header broken in the middle: the library reports
  // invalid data there, not the end of the input.
  TempDir dir;
  std::string y4m = ReadBytes(Fixture("frames_64x48_2s.y4m", VideoSource(64, 48, 25, 2) + " -pix_fmt yuv420p"));
  size_t at = 0;
  for (int i = 0; i < 26; ++i) at = y4m.find("FRAME", at + 1);
  ASSERT_NE(at, std::string::npos);
  y4m[at] = 'X';
  const std::string src = dir / "broken.y4m";
  WriteBytes(src, y4m);
  TempDir out;
  auto job = MakeJob({{src, out / "out.mp4", 0, -1}}, Mp4Defaults(160, 120));
  RunJob(*job);
  EXPECT_EQ(job->m_byFileStatus[0], kStatusFailed) << StatusText(job->m_byFileStatus[0]);
  EXPECT_NE(job->m_failReasons[0].find("reading the input"), std::string::npos) << job->m_failReasons[0];
  EXPECT_NE(job->m_failReasons[0].find(AvErrorText(AVERROR_INVALIDDATA)), std::string::npos)
      << job->m_failReasons[0];
  EXPECT_EQ(job->m_outputFiles[0], "");
  EXPECT_EQ(FolderNames(out.path()), std::vector<std::string>{});
}

// The luma of this ramp grows with time (16 + 60 per second): a picture's mean luma tells
// which moment of the source it shows.
std::vector<double> RampLuma() {
  return FrameLuma(Fixture("ramp_160x120_3s_gop12.mp4",
                           "-f lavfi -i " +
                               Quote("color=c=black:s=160x120:r=25:d=3,format=yuv420p,geq=lum=16+60*T:cb=128:cr=128") +
                               " " + ToneSource(440, 44100, 2, 3) +
                               " -c:v libx264 -g 12 -keyint_min 12 -sc_threshold 0 -bf 0 -crf 10 -c:a aac"));
}

TEST(LoopFailure, WhereTheTrimSeekFailsTheRangeIsStillRight) {
  // SWF cannot be sought in: the input is read from its beginning and what lies before the
  // trim start is dropped.
  const std::string src = Fixture("ramp_160x120_3s.swf", "-f lavfi -i " +
                                                             Quote("color=c=black:s=160x120:r=25:d=3,format=yuv420p,"
                                                                   "geq=lum=16+60*T:cb=128:cr=128") +
                                                             " " + ToneSource(440, 44100, 2, 3) +
                                                             " -c:v flv -q:v 2 -g 12 -c:a libmp3lame");
  const std::string tool = test::Run(std::string(FFMPEG_EXE) + " -nostdin -v warning -ss 1 -i " + Quote(src) +
                               " -f null - 2>&1");
  ASSERT_NE(tool.find("could not seek"), std::string::npos) << "the fixture can be sought in after all: " << tool;

  TempDir dir;
  OutputSettings s = Mp4Defaults(160, 120);
  s.videoBitRate = 900000;
  auto job = MakeJob({{src, dir / "cut.mp4", 1, 2}}, s);
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  MediaInfo info = Probe(dir / "cut.mp4");
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  ASSERT_NE(info.Audio(), nullptr);
  EXPECT_NEAR(info.Video()->Span(), 1.0, 0.1);
  EXPECT_NEAR(info.Audio()->Span(), 1.0, 0.1);

  const std::vector<double> source = RampLuma();
  const std::vector<double> luma = FrameLuma(dir / "cut.mp4");
  ASSERT_FALSE(luma.empty());
  auto timeOf = [&](double y) {
    size_t best = 0;
    for (size_t i = 1; i < source.size(); ++i)
      if (std::fabs(source[i] - y) < std::fabs(source[best] - y)) best = i;
    return best / 25.0;
  };
  EXPECT_NEAR(timeOf(luma.front()), 1.0, 0.041) << "the first picture is not the one at the trim start";
  EXPECT_NEAR(timeOf(luma.back()), 1.96, 0.081);
}

// ---- inputs that are refused -----------------------------------------------------------------

// A FIFO held open by a writer that never writes: reading it would wait for ever.
class HeldFifo {
 public:
  explicit HeldFifo(const std::string& path) : m_path(path) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    m_writer = fork();
    if (m_writer == 0) {
      int fd = open(path.c_str(), O_RDWR);  // does not wait for a reader
      (void)fd;
      pause();
      _exit(0);
    }
  }
  ~HeldFifo() { Release(); }
  // Ends the writer, which lets any reader see the end of the FIFO.
  void Release() {
    if (m_writer > 0) {
      kill(m_writer, SIGKILL);
      waitpid(m_writer, nullptr, 0);
      m_writer = -1;
    }
  }
  bool ok() const { return m_writer > 0; }

 private:
  std::string m_path;
  pid_t m_writer = -1;
};

struct RefusedInput {
  std::string path;
  std::string reason;  // a part of the reason that must be given
};

// Every kind of input that must be refused, made in dir.
std::vector<RefusedInput> MakeRefusedInputs(const TempDir& dir, std::unique_ptr<HeldFifo>* fifo, int* socketFd) {
  std::vector<RefusedInput> inputs;
  const std::string fifoPath = dir / "held.fifo";
  *fifo = std::make_unique<HeldFifo>(fifoPath);
  if ((*fifo)->ok()) inputs.push_back({fifoPath, "not a regular file"});
  inputs.push_back({"/dev/zero", "not a regular file"});
  const std::string socketPath = dir / "s.sock";
  *socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  if (socketPath.size() < sizeof addr.sun_path &&
      bind(*socketFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
    inputs.push_back({socketPath, "not a regular file"});
  inputs.push_back({dir.path(), std::strerror(EISDIR)});
  inputs.push_back({dir / "missing.mp4", std::strerror(ENOENT)});
  return inputs;
}

TEST(RefusedInput, TheProbeRefusesAtOnceWithTheReason) {
  TempDir dir;
  std::unique_ptr<HeldFifo> fifo;
  int socketFd = -1;
  const std::vector<RefusedInput> inputs = MakeRefusedInputs(dir, &fifo, &socketFd);
  ASSERT_TRUE(fifo->ok()) << "no FIFO could be made";
  for (const RefusedInput& in : inputs) {
    SCOPED_TRACE(in.path);
    auto probe = std::async(std::launch::async, [&] {
      auto job = std::make_unique<ConversionJob>();
      job->m_probeFile = in.path;
      const int code = ProbeMediaFile(*job);
      return std::make_pair(code, job->m_probeFailReason);
    });
    if (probe.wait_for(10s) != std::future_status::ready) {
      fifo->Release();  // let the hung probe end, then fail
      ADD_FAILURE() << "the probe waited on the input";
      probe.wait();
      continue;
    }
    const auto [code, reason] = probe.get();
    EXPECT_EQ(code, kProbeCannotOpen);
    EXPECT_NE(reason.find(in.reason), std::string::npos) << reason;
  }
  close(socketFd);
}

TEST(RefusedInput, TheConversionFailsTheFileAtOnceWithTheReason) {
  TempDir dir;
  std::unique_ptr<HeldFifo> fifo;
  int socketFd = -1;
  const std::vector<RefusedInput> inputs = MakeRefusedInputs(dir, &fifo, &socketFd);
  ASSERT_TRUE(fifo->ok()) << "no FIFO could be made";
  std::vector<JobFile> files;
  TempDir out;
  for (size_t i = 0; i < inputs.size(); ++i) files.push_back({inputs[i].path, out / ("o" + std::to_string(i) + ".mp4"), 0, -1});
  files.push_back({SmallSource(), out / "good.mp4", 0, 1});
  auto job = MakeJob(files, Mp4Defaults(160, 120));
  job->StartWorker();
  if (!job->WaitForWorkerFor(30000)) {
    fifo->Release();
    job->WaitForWorker();
    FAIL() << "the conversion waited on an input";
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i].path);
    EXPECT_EQ(job->m_byFileStatus[i], kStatusFailed);
    EXPECT_NE(job->m_failReasons[i].find(inputs[i].reason), std::string::npos) << job->m_failReasons[i];
    EXPECT_EQ(job->m_outputFiles[i], "");
  }
  EXPECT_EQ(job->m_byFileStatus[inputs.size()], kStatusConverted);
  EXPECT_EQ(FolderNames(out.path()), std::vector<std::string>{"good.mp4"});
  close(socketFd);
}

TEST(RefusedInput, AnUnreadableFileGivesPermissionDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const std::string src = dir / "locked.mp4";
  fs::copy_file(SmallSource(), src);
  chmod(src.c_str(), 0);
  ConversionJob probe;
  probe.m_probeFile = src;
  EXPECT_EQ(ProbeMediaFile(probe), kProbeCannotOpen);
  EXPECT_NE(probe.m_probeFailReason.find(std::strerror(EACCES)), std::string::npos) << probe.m_probeFailReason;
  auto job = MakeJob({{src, dir / "out.mp4", 0, 1}}, Mp4Defaults(160, 120));
  RunJob(*job);
  EXPECT_EQ(job->m_byFileStatus[0], kStatusFailed);
  EXPECT_NE(job->m_failReasons[0].find(std::strerror(EACCES)), std::string::npos) << job->m_failReasons[0];
}

}  // namespace
}  // namespace tovanta::test
