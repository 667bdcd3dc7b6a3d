// A source that ends well before the end it stated (cut after the probe, or while it
// converts) fails the file and says where it ended; one that holds what it states, or
// whose unread streams are the longer ones, converts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/job_record.h"
#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Ten seconds whose container states its length up front (the index before the pictures).
std::string TenSeconds(const std::string& ext) {
  const std::string extra = ext == ".mp4" ? " -movflags +faststart" : "";
  return Fixture("ten_seconds_160x120" + ext, VideoSource(160, 120, 25, 10) + " " + ToneSource(440, 44100, 2, 10) +
                                                  " -c:v mpeg4 -q:v 3 -c:a aac" + extra);
}

struct CutCase {
  const char* name;
  const char* ext;
  double keep;  // the part of the file left after the probe
  double end;   // the job's end (-1: to the end)
  bool fails;
};

class CutSourceTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutSourceTest, ACutAfterTheProbeFailsTheFileWithWhereItEnded) {
  const CutCase& c = GetParam();
  TempDir dir;
  const std::string src = dir / (std::string("clip") + c.ext);
  fs::copy_file(TenSeconds(c.ext), src);
  ConversionJob probe;
  probe.m_probeFile = src;
  ASSERT_EQ(ProbeMediaFile(probe), kProbeOk) << probe.m_probeFailReason;
  ASSERT_EQ(probe.m_nDurationSeconds, 10);
  // Cut between the probe and the conversion, as a download that went wrong is replaced.
  fs::resize_file(src, static_cast<uintmax_t>(fs::file_size(src) * c.keep));

  TempDir out;
  auto job = MakeJob({{src, out / "out.mp4", 0, c.end}, {TenSeconds(".mkv"), out / "next.mp4", 0, 1}},
                     Mp4Defaults(160, 120));
  job->m_dListedDuration[0] = probe.m_nDurationSeconds;  // as the list showed it
  RunJob(*job);
  EXPECT_EQ(job->m_byFileStatus[1], kStatusConverted) << job->m_failReasons[1];
  if (!c.fails) {
    EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
    return;
  }
  EXPECT_EQ(job->m_byFileStatus[0], kStatusFailed) << StatusText(job->m_byFileStatus[0]);
  const std::string& reason = job->m_failReasons[0];
  EXPECT_EQ(reason.rfind("the source ended at 00:00:0", 0), 0u) << reason;
  const std::string of = c.end < 0 ? " of 00:00:10" : " of 00:00:0" + std::to_string(int(c.end));
  EXPECT_NE(reason.find(of), std::string::npos) << reason;
  EXPECT_EQ(job->m_outputFiles[0], "");
  EXPECT_EQ(FolderNames(out.path()), std::vector<std::string>{"next.mp4"});
}

INSTANTIATE_TEST_SUITE_P(
    Endings, CutSourceTest,
    ::testing::Values(CutCase{"mp4_cut_to_a_third", ".mp4", 0.33, -1, true},
                      CutCase{"mkv_cut_to_a_third", ".mkv", 0.33, -1, true},
                      CutCase{"mp4_cut_before_the_end_of_the_range", ".mp4", 0.33, 8, true},
                      // The range ends before the cut: nothing is missing.
                      CutCase{"mp4_cut_after_the_end_of_the_range", ".mp4", 0.6, 3, false},
                      // Within a second of its end: a rounding, not a cut.
                      CutCase{"mkv_whole", ".mkv", 1.0, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CutSource, ACutWhileItConvertsFailsTheFile) {
  TempDir dir;
  const std::string src = dir / "minute.mkv";
  fs::copy_file(Fixture("minute_320x240_60s.mkv", VideoSource(320, 240, 25, 60) + " " + ToneSource(440, 44100, 2, 60) +
                                                       " -c:v mpeg4 -q:v 5 -c:a aac"),
                src);
  const auto size = fs::file_size(src);
  auto job = MakeJob({{src, dir / "out.mp4", 0, -1}}, Mp4Defaults(320, 240));
  job->m_dListedDuration[0] = 60;
  job->StartWorker();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (job->FileProgress(0) < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_LT(job->FileProgress(0), 50) << "the conversion ended before the cut";
  fs::resize_file(src, size / 2);
  job->WaitForWorker();
  EXPECT_EQ(job->m_byFileStatus[0], kStatusFailed) << StatusText(job->m_byFileStatus[0]);
  EXPECT_EQ(job->m_failReasons[0].rfind("the source ended at 00:00:", 0), 0u) << job->m_failReasons[0];
  EXPECT_NE(job->m_failReasons[0].find(" of 00:01:00"), std::string::npos) << job->m_failReasons[0];
  EXPECT_EQ(job->m_outputFiles[0], "");
}

// Sound that ends before the pictures, converted by an audio-only type: the pictures
// are not read, and the sound's own end is no cut.
TEST(CutSource, ShorterSoundIntoAnAudioOnlyTypeConverts) {
  const std::string src = Fixture("long_pictures_short_sound.mkv", VideoSource(160, 120, 25, 6) + " " +
                                                                      ToneSource(440, 44100, 2, 2) +
                                                                      " -c:v mpeg4 -c:a aac");
  TempDir out;
  auto job = MakeJob({{src, out / "out.mp3", 0, -1}}, AudioOnlySettings(codec::kMP3, 128000, 2, 44100));
  job->m_dListedDuration[0] = 6;
  RunJob(*job);
  EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
}

}  // namespace
}  // namespace tovanta::test
