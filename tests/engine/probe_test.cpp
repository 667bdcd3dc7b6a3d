// The media probe: what it reports for real files and which code it gives bad ones.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/av_util.h"
#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

using namespace tovanta::codec;

// Puts recognisable values into every probe result field, to see which ones a probe writes.
void FillSentinels(ConversionJob& job) {
  job.m_nSourceWidth = 1111;
  job.m_nSourceHeight = 2222;
  job.m_nVideoCodecId = 3333;
  job.m_nVideoBitRate = 4444;
  job.m_nFrameRateNum = 7;
  job.m_nFrameRateDen = 3;
  job.m_nAudioCodecId = 5555;
  job.m_nChannels = 66;
  job.m_nSampleRate = 7777;
  job.m_nAudioBitRate = 8888;
  job.m_nDuration = 9999;
  job.m_nDurationSeconds = 99;
  job.m_nStartSeconds = 42;
}

void ExpectSentinels(const ConversionJob& job) {
  EXPECT_EQ(job.m_nSourceWidth, 1111);
  EXPECT_EQ(job.m_nSourceHeight, 2222);
  EXPECT_EQ(job.m_nVideoCodecId, 3333);
  EXPECT_EQ(job.m_nVideoBitRate, 4444);
  EXPECT_EQ(job.m_nFrameRateNum, 7);
  EXPECT_EQ(job.m_nFrameRateDen, 3);
  EXPECT_EQ(job.m_nAudioCodecId, 5555);
  EXPECT_EQ(job.m_nChannels, 66);
  EXPECT_EQ(job.m_nSampleRate, 7777);
  EXPECT_EQ(job.m_nAudioBitRate, 8888);
  EXPECT_EQ(job.m_nDuration, 9999);
  EXPECT_EQ(job.m_nDurationSeconds, 99);
  EXPECT_EQ(job.m_nStartSeconds, 42);
}

int ProbeFile(ConversionJob& job, const std::string& path) {
  job.m_probeFile = path;
  return ProbeMediaFile(job);
}

TEST(Probe, ReportsAVideoFileWithSound) {
  const std::string src = Fixture("probe_10_7s.mp4", VideoSource(320, 240, 25, 10.7) + " " +
                                                         ToneSource(440, 44100, 2, 10.7) +
                                                         " -c:v mpeg4 -b:v 300k -c:a aac -b:a 96k");
  ConversionJob job;
  FillSentinels(job);
  ASSERT_EQ(ProbeFile(job, src), kProbeOk);

  EXPECT_EQ(job.m_nSourceWidth, 320);
  EXPECT_EQ(job.m_nSourceHeight, 240);
  EXPECT_EQ(job.m_nVideoCodecId, kMPEG4);
  EXPECT_GT(job.m_nVideoBitRate, 100000);
  EXPECT_EQ(job.m_nFrameRateNum, 25);
  EXPECT_EQ(job.m_nFrameRateDen, 1);
  EXPECT_EQ(job.m_nAudioCodecId, kAAC);
  EXPECT_EQ(job.m_nChannels, 2);
  EXPECT_EQ(job.m_nSampleRate, 44100);
  EXPECT_GT(job.m_nAudioBitRate, 50000);
  // 10.7 s of pictures; the sound ends with its last whole 1024-sample frame, a few ms later.
  EXPECT_NEAR(static_cast<double>(job.m_nDuration), 10700000.0, 50000.0);
  EXPECT_EQ(job.m_nDurationSeconds, 10);
  EXPECT_EQ(job.m_nStartSeconds, 0);
  EXPECT_EQ(job.m_nVideoStream, 0);
  EXPECT_EQ(job.m_nAudioStream, 1);
}

struct RateCase {
  const char* name;
  const char* rate;  // as ffmpeg takes it
  int num, den;
};

class ProbeFrameRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(ProbeFrameRateTest, ReportsTheBaseFrameRateAsAFraction) {
  const RateCase& c = GetParam();
  const std::string src = Fixture(std::string("probe_rate_") + c.name + ".mp4",
                                  std::string("-f lavfi -i testsrc2=s=160x120:r=") + c.rate + ":d=1 -c:v mpeg4");
  ConversionJob job;
  ASSERT_EQ(ProbeFile(job, src), kProbeOk);
  EXPECT_EQ(job.m_nFrameRateNum, c.num);
  EXPECT_EQ(job.m_nFrameRateDen, c.den);
}

INSTANTIATE_TEST_SUITE_P(Probe, ProbeFrameRateTest,
                         ::testing::Values(RateCase{"ntsc", "30000/1001", 30000, 1001}, RateCase{"fps15", "15", 15, 1},
                                           RateCase{"film", "24000/1001", 24000, 1001}),
                         [](const auto& info) { return std::string(info.param.name); });

// The probe reports the stream the conversion takes: the one flagged default, else the first.
struct TrackCase {
  const char* name;
  const char* fixture;
  std::string args;
  int audioStream, videoStream;
  int32_t audioCodec, sampleRate, channels;
  int32_t videoCodec, width, height, rateNum;
};

const std::string kTwoAudio = VideoSource(160, 120, 25, 1) + " " + ToneSource(440, 22050, 1, 1) + " " +
                              ToneSource(1000, 48000, 2, 1) +
                              " -map 0 -map 1 -map 2 -c:v mpeg4 -c:a:0 libmp3lame -c:a:1 aac";
const std::string kTwoVideo = VideoSource(320, 240, 25, 1) + " " + VideoSource(176, 144, 15, 1) +
                              " -map 0 -map 1 -c:v:0 mpeg4 -c:v:1 libx264";

const TrackCase kTrackCases[] = {
    {"audio_default_second", "probe_two_audio_default_2nd.mkv",
     kTwoAudio + " -disposition:v:0 default -disposition:a:0 0 -disposition:a:1 default", 2, 0, kAAC, 48000, 2,
     kMPEG4, 160, 120, 25},
    {"audio_none_default", "probe_two_audio_no_default.mkv",
     kTwoAudio + " -disposition:v:0 default -disposition:a:0 0 -disposition:a:1 0", 1, 0, kMP3, 22050, 1, kMPEG4,
     160, 120, 25},
    {"audio_first_default", "probe_two_audio_default_1st.mkv",
     kTwoAudio + " -disposition:v:0 default -disposition:a:0 default -disposition:a:1 0", 1, 0, kMP3, 22050, 1,
     kMPEG4, 160, 120, 25},
    {"video_default_second", "probe_two_video_default_2nd.mkv",
     kTwoVideo + " -disposition:v:0 0 -disposition:v:1 default", -1, 1, 0, 0, 0, kH264, 176, 144, 15},
    {"video_none_default", "probe_two_video_no_default.mkv", kTwoVideo + " -disposition:v:0 0 -disposition:v:1 0",
     -1, 0, 0, 0, 0, kMPEG4, 320, 240, 25},
};

class ProbeTrackTest : public ::testing::TestWithParam<TrackCase> {};

TEST_P(ProbeTrackTest, ReportsTheDefaultElseTheFirstStream) {
  const TrackCase& c = GetParam();
  const std::string src = Fixture(c.fixture, c.args);
  // The fixture carries the flags the case is about.
  const std::string flags = test::Run(std::string(FFPROBE_EXE) + " -v error -show_entries stream=index:disposition=default"
                                " -of csv=p=0 " + Quote(src));
  const int flagged = c.audioStream >= 0 ? c.audioStream : c.videoStream;
  if (std::string(c.name).find("none") != std::string::npos)
    EXPECT_EQ(flags.find(std::to_string(flagged) + ",1"), std::string::npos) << flags;
  else
    EXPECT_NE(flags.find(std::to_string(flagged) + ",1"), std::string::npos) << flags;

  ConversionJob job;
  ASSERT_EQ(ProbeFile(job, src), kProbeOk);
  EXPECT_EQ(job.m_nVideoStream, c.videoStream);
  EXPECT_EQ(job.m_nVideoCodecId, c.videoCodec);
  EXPECT_EQ(job.m_nSourceWidth, c.width);
  EXPECT_EQ(job.m_nSourceHeight, c.height);
  EXPECT_EQ(job.m_nFrameRateNum, c.rateNum);
  if (c.audioStream >= 0) {
    EXPECT_EQ(job.m_nAudioStream, c.audioStream);
    EXPECT_EQ(job.m_nAudioCodecId, c.audioCodec);
    EXPECT_EQ(job.m_nSampleRate, c.sampleRate);
    EXPECT_EQ(job.m_nChannels, c.channels);
  }
}

INSTANTIATE_TEST_SUITE_P(Probe, ProbeTrackTest, ::testing::ValuesIn(kTrackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Probe, AudioOnlyFileWritesZeroVideoFieldsAndKeepsTheFrameRate) {
  const std::string src = Fixture("probe_tone.mp3", ToneSource(440, 44100, 2, 2) + " -c:a libmp3lame -b:a 128k");
  ConversionJob job;
  FillSentinels(job);
  ASSERT_EQ(ProbeFile(job, src), kProbeOk);
  EXPECT_EQ(job.m_nSourceWidth, 0);
  EXPECT_EQ(job.m_nSourceHeight, 0);
  EXPECT_EQ(job.m_nVideoCodecId, 0);
  EXPECT_EQ(job.m_nVideoBitRate, 0);
  EXPECT_EQ(job.m_nFrameRateNum, 7);
  EXPECT_EQ(job.m_nFrameRateDen, 3);
  EXPECT_EQ(job.m_nAudioCodecId, kMP3);
  EXPECT_EQ(job.m_nSampleRate, 44100);
  EXPECT_EQ(job.m_nChannels, 2);
  EXPECT_NEAR(job.m_nAudioBitRate, 128000, 1000);
  EXPECT_NEAR(static_cast<double>(job.m_nDuration), 2000000.0, 60000.0);
  EXPECT_EQ(job.m_nDurationSeconds, job.m_nDuration / 1000000);
  EXPECT_EQ(job.m_nVideoStream, -1);
}

TEST(Probe, VideoOnlyFileWritesZeroAudioFields) {
  const std::string src = Fixture("probe_pictures.mp4", VideoSource(160, 120, 25, 2) + " -c:v mpeg4");
  ConversionJob job;
  FillSentinels(job);
  ASSERT_EQ(ProbeFile(job, src), kProbeOk);
  EXPECT_EQ(job.m_nSourceWidth, 160);
  EXPECT_EQ(job.m_nAudioCodecId, 0);
  EXPECT_EQ(job.m_nSampleRate, 0);
  EXPECT_EQ(job.m_nChannels, 0);
  EXPECT_EQ(job.m_nAudioBitRate, 0);
  EXPECT_EQ(job.m_nAudioStream, -1);
}

TEST(Probe, ContainerWithoutADurationStillProbes) {
  const std::string src =
      Fixture("probe_raw_2s.h264", VideoSource(160, 120, 25, 2) + " -c:v libx264 -f h264");
  ASSERT_LT(Probe(src).formatDuration, 0.0) << "the fixture states a duration";
  ConversionJob job;
  ASSERT_EQ(ProbeFile(job, src), kProbeOk);
  EXPECT_EQ(job.m_nSourceWidth, 160);
  EXPECT_EQ(job.m_nVideoCodecId, kH264);
  // Either the library's missing-time marker, or a duration found from the stream itself.
  if (job.m_nDuration != kNoTime) {
    EXPECT_NEAR(static_cast<double>(job.m_nDuration), 2000000.0, 500000.0);
  }
  EXPECT_EQ(job.m_nDurationSeconds, job.m_nDuration / 1000000);
}

TEST(Probe, AnAudioStreamWithoutDecoderIsNoError) {
  TempDir dir;
  const BadFiles bad = MakeBadFiles(dir);
  ConversionJob job;
  ASSERT_EQ(ProbeFile(job, bad.unknownAudio), kProbeOk);
  EXPECT_EQ(job.m_nSourceWidth, 160);
  EXPECT_EQ(job.m_nVideoCodecId, kMPEG4);
  EXPECT_EQ(job.m_nAudioStream, 1);
}

struct BadCase {
  const char* name;
  std::string BadFiles::*file;
  int lowest, highest;  // the code must lie in [lowest, highest]
  const char* reason;   // a part of m_probeFailReason
};

class ProbeBadFileTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(ProbeBadFileTest, ReturnsItsCodeAndWritesNoResult) {
  const BadCase& c = GetParam();
  TempDir dir;
  const BadFiles bad = MakeBadFiles(dir);
  ConversionJob job;
  FillSentinels(job);
  const int code = ProbeFile(job, bad.*c.file);
  EXPECT_GE(code, c.lowest);
  EXPECT_LE(code, c.highest);
  ExpectSentinels(job);
  EXPECT_NE(job.m_probeFailReason.find(c.reason), std::string::npos) << job.m_probeFailReason;
  // The probe let go of everything: the next, good file probes normally.
  ASSERT_EQ(ProbeFile(job, Fixture("probe_pictures.mp4", VideoSource(160, 120, 25, 2) + " -c:v mpeg4")), kProbeOk);
  EXPECT_EQ(job.m_nSourceWidth, 160);
  EXPECT_EQ(job.m_probeFailReason, "");
}

INSTANTIATE_TEST_SUITE_P(
    Probe, ProbeBadFileTest,
    ::testing::Values(BadCase{"text_named_avi", &BadFiles::text, kProbeCannotOpen, kProbeCannotOpen, "not a media file"},
                      BadCase{"zero_bytes", &BadFiles::empty, kProbeCannotOpen, kProbeCannotOpen, "not a media file"},
                      BadCase{"truncated_mp4", &BadFiles::truncated, kProbeCannotOpen, kProbeCannotOpen, "not a media file"},
                      BadCase{"missing", &BadFiles::missing, kProbeCannotOpen, kProbeCannotOpen, "No such file or directory"},
                      // Noise may be taken for some raw format whose stream info then fails.
                      BadCase{"random_bytes", &BadFiles::random, kProbeNoStreamInfo, kProbeCannotOpen, ""},
                      BadCase{"unknown_video_codec", &BadFiles::unknownCodec, kProbeNoVideoDecoder,
                              kProbeNoVideoDecoder, "no decoder for the video codec"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanta::test

namespace tovanta::test {
namespace {

// Probing many files at once gives, in the order asked, what probing each one into the
// record gives, and leaves every record alone.
TEST(ProbeMany, GivesEachFilesResultInTheOrderAsked) {
  TempDir dir;
  const BadFiles bad = MakeBadFiles(dir);
  const std::string video = Fixture("probe_10_7s.mp4", VideoSource(320, 240, 25, 10.7) + " " +
                                                           ToneSource(440, 44100, 2, 10.7) +
                                                           " -c:v mpeg4 -b:v 300k -c:a aac -b:a 96k");
  const std::string tone = Fixture("probe_tone.mp3", ToneSource(440, 44100, 2, 2) + " -c:a libmp3lame -b:a 128k");
  const std::string pictures = Fixture("probe_pictures.mp4", VideoSource(160, 120, 25, 2) + " -c:v mpeg4");
  std::vector<std::string> paths = {video, bad.missing, tone, bad.text, pictures, bad.unknownCodec, bad.truncated};
  // Enough copies that the threads take the files in turn, not one each.
  for (int i = 0; i < 4; ++i) paths.insert(paths.end(), {pictures, video, bad.empty});

  for (int threads : {1, 4, 0}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const std::vector<ProbeResult> results = ProbeMediaFiles(paths, threads);
    ASSERT_EQ(results.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(paths[i]);
      ConversionJob one;
      FillSentinels(one);
      const int code = ProbeFile(one, paths[i]);
      const ProbeResult& r = results[i];
      EXPECT_EQ(r.code, code);
      EXPECT_EQ(r.failReason, one.m_probeFailReason);
      EXPECT_EQ(r.videoStream, one.m_nVideoStream);
      EXPECT_EQ(r.audioStream, one.m_nAudioStream);
      if (code != kProbeOk) {
        EXPECT_NE(r.failReason, "");
        continue;
      }
      EXPECT_EQ(r.sourceWidth, one.m_nSourceWidth);
      EXPECT_EQ(r.sourceHeight, one.m_nSourceHeight);
      EXPECT_EQ(r.videoCodecId, one.m_nVideoCodecId);
      EXPECT_EQ(r.videoBitRate, one.m_nVideoBitRate);
      EXPECT_EQ(r.audioCodecId, one.m_nAudioCodecId);
      EXPECT_EQ(r.channels, one.m_nChannels);
      EXPECT_EQ(r.sampleRate, one.m_nSampleRate);
      EXPECT_EQ(r.audioBitRate, one.m_nAudioBitRate);
      EXPECT_EQ(r.duration, one.m_nDuration);
      EXPECT_EQ(r.durationSeconds, one.m_nDurationSeconds);
      if (r.videoStream >= 0) {
        EXPECT_EQ(r.frameRateNum, one.m_nFrameRateNum);
        EXPECT_EQ(r.frameRateDen, one.m_nFrameRateDen);
      }
    }
    // Known facts, so that two equally wrong probes do not pass.
    EXPECT_EQ(results[0].sourceWidth, 320);
    EXPECT_EQ(results[0].durationSeconds, 10);
    EXPECT_EQ(results[1].code, kProbeCannotOpen);
    EXPECT_EQ(results[2].videoStream, -1);
    EXPECT_EQ(results[2].audioCodecId, kMP3);
    EXPECT_EQ(results[4].sourceWidth, 160);
    EXPECT_EQ(results[5].code, kProbeNoVideoDecoder);
  }
  EXPECT_TRUE(ProbeMediaFiles({}, 4).empty());
}

// The threads of this process.
int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A stand-in probe that counts the calls under way and the threads of the process. Each
// call waits until 'atOnce' calls are under way (or every file left is), so that the most
// under way at once is known exactly.
class CrowdedProbe {
 public:
  CrowdedProbe(int atOnce, int files) : m_atOnce(atOnce), m_files(files) {}

  ProbeResult operator()(const std::string& path) {
    const int threads = ThreadCount();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_mostThreads = std::max(m_mostThreads, threads);
    m_most = std::max(m_most, ++m_underWay);
    ++m_calls[path];
    m_changed.notify_all();
    // The wait has a bound only so that a pool smaller than expected fails instead of
    // hanging; after one such wait the others no longer wait.
    if (!m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
          return m_stalled || m_underWay >= std::min(m_atOnce, m_files - m_finished);
        }))
      m_stalled = true;
    --m_underWay;
    ++m_finished;
    m_changed.notify_all();
    ProbeResult r;
    r.code = kProbeOk;
    r.failReason = path;  // tells which file this result is for
    return r;
  }

  int most() const { return m_most; }
  int mostThreads() const { return m_mostThreads; }
  bool stalled() const { return m_stalled; }
  int calls(const std::string& path) const {
    const auto it = m_calls.find(path);
    return it == m_calls.end() ? 0 : it->second;
  }

 private:
  const int m_atOnce, m_files;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_underWay = 0, m_most = 0, m_mostThreads = 0, m_finished = 0;
  bool m_stalled = false;
  std::map<std::string, int> m_calls;
};

// However many threads are asked for, no more than kMaxProbesAtOnce files are probed at
// once, on no more threads than that, and as many at once as asked up to that; each file
// is probed once and the results are in the order of the paths.
TEST(ProbeMany, ProbesAtMostTheLimitAtOnceAndKeepsTheOrder) {
  struct Case {
    int threads;   // asked for
    int expected;  // files probed at once
  };
  const Case cases[] = {{1, 1},
                        {2, 2},
                        {kMaxProbesAtOnce, kMaxProbesAtOnce},
                        {kMaxProbesAtOnce + 1, kMaxProbesAtOnce},
                        {64, kMaxProbesAtOnce},
                        {0, std::min(UsableCores(), kMaxProbesAtOnce)}};
  std::vector<std::string> paths;
  for (int i = 0; i < 3 * kMaxProbesAtOnce + 1; ++i) paths.push_back("file" + std::to_string(i));
  for (const Case& c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads));
    CrowdedProbe probe(c.expected, static_cast<int>(paths.size()));
    const int threadsBefore = ThreadCount();
    const std::vector<ProbeResult> results =
        ProbeMediaFiles(paths, c.threads, [&](const std::string& path) { return probe(path); });
    EXPECT_FALSE(probe.stalled()) << "fewer files probed at once than expected";
    EXPECT_EQ(probe.most(), c.expected);
    // The calling thread may probe too, so the pool adds at most 'expected' threads.
    EXPECT_LE(probe.mostThreads() - threadsBefore, c.expected);
    ASSERT_EQ(results.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(results[i].failReason, paths[i]);
      EXPECT_EQ(probe.calls(paths[i]), 1) << paths[i];
    }
  }
}

}  // namespace
}  // namespace tovanta::test

namespace tovanta {
namespace {

// The automatic thread counts follow the cores the process may use, as taskset sets
// them, not the machine's.
TEST(UsableCores, FollowTheAffinityMask) {
  EXPECT_GE(UsableCores(), 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(2);
    _exit(UsableCores() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: more than the one allowed core counted; 2: no affinity set";
}

}  // namespace
}  // namespace tovanta
