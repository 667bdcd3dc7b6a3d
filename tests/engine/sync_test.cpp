// Pictures and sound stay together: a source flashes white and beeps at each whole
// second; in the output every flash must come with its beep, at the start and at the end.
// Also: the last, short audio frame reaches the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

using namespace tovanta::codec;

constexpr double kSyncSeconds = 5.5;  // flashes and beeps at 0, 1, ..., 5 s
constexpr double kSyncFps = 25.0;

std::string SyncSource() {
  // One white picture at each whole second (the small offset keeps T = k.0 inside the
  // test despite rounding), a 50 ms tone of 1 kHz at each whole second, silence between.
  // Key frames every 12 pictures (0, 0.48, 0.96, 1.44 s ...), so a trim start at 1.5 s
  // begins the output at 1.44 s, between two beeps.
  return Fixture("flash_beep_160x120_5s.mp4",
                 "-f lavfi -i " +
                     Quote("color=c=black:s=160x120:r=25:d=5.5,format=yuv420p,"
                           "geq=lum='if(lt(mod(T+0.001,1),0.04),235,16)':cb=128:cr=128") +
                     " -f lavfi -i " +
                     Quote("aevalsrc='if(lt(mod(t,1),0.05),0.8*sin(2*PI*1000*t),0)':s=44100:d=5.5") +
                     " -c:v libx264 -g 12 -keyint_min 12 -sc_threshold 0 -bf 0 -crf 18 -c:a aac -b:a 128k");
}

std::string Times(const std::vector<double>& t) {
  std::ostringstream s;
  for (double v : t) s << v << " ";
  return s.str();
}

struct SyncCase {
  const char* name;
  const char* ext;
  OutputSettings settings;
  double start = 0.0;
};

class SyncTest : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncTest, EachFlashComesWithItsBeep) {
  const SyncCase& c = GetParam();
  const std::string src = SyncSource();
  // The fixture itself must show what we measure.
  ASSERT_EQ(FlashTimes(src).size(), 6u) << Times(FlashTimes(src));
  ASSERT_EQ(BeepTimes(src).size(), 6u) << Times(BeepTimes(src));

  TempDir dir;
  const std::string out = dir / (std::string("out") + c.ext);
  auto job = MakeJob({{src, out, c.start, kSyncSeconds}}, c.settings);
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];

  const std::vector<double> flashes = FlashTimes(out), beeps = BeepTimes(out);
  const size_t expected = c.start == 0.0 ? 6 : static_cast<size_t>(kSyncSeconds - std::ceil(c.start)) + 1;
  ASSERT_EQ(flashes.size(), expected) << "flashes at " << Times(flashes);
  ASSERT_EQ(beeps.size(), expected) << "beeps at " << Times(beeps);

  const double tolerance = std::max(0.040, 1.0 / kSyncFps + 0.020);
  for (size_t k = 0; k < expected; ++k) {
    SCOPED_TRACE("flash and beep " + std::to_string(k));
    EXPECT_NEAR(flashes[k], beeps[k], tolerance) << "flashes " << Times(flashes) << "; beeps " << Times(beeps);
    // A second apart throughout: no drift between the start and the end.
    EXPECT_NEAR(flashes[k] - flashes[0], double(k), tolerance);
    EXPECT_NEAR(beeps[k] - beeps[0], double(k), tolerance);
  }
  // Without a trim the first flash opens the output's pictures (the sound may begin before
  // them by an encoder's delay, which the pairs above allow for).
  if (c.start == 0.0) {
    const MediaInfo info = Probe(out);
    ASSERT_TRUE(info.Video() && info.Audio());
    const double lead = std::max(0.0, info.Video()->firstPts - info.Audio()->firstPts);
    EXPECT_LT(lead, 0.1);
    EXPECT_NEAR(flashes[0], lead, tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    AvSync, SyncTest,
    ::testing::Values(
        SyncCase{"mp4_mpeg4_aac", ".mp4", VideoSettings(kMPEG4, 512000, 160, 120, kAAC, 80000, 2, 44100)},
        SyncCase{"avi_mpeg4_mp3", ".avi", VideoSettings(kMPEG4, 512000, 160, 120, kMP3, 80000, 2, 44100)},
        SyncCase{"avi_xvid_mp3", ".avi", VideoSettings(kXVID, 512000, 160, 120, kMP3, 80000, 2, 44100)},
        SyncCase{"flv_flv1_mp3", ".flv", VideoSettings(kFLV1, 512000, 160, 120, kMP3, 80000, 2, 44100)},
        SyncCase{"wmv_wmv2_wmav2", ".wmv", VideoSettings(kWMV2, 512000, 160, 120, kWMAV2, 80000, 2, 44100)},
        SyncCase{"3gp_h263_amrnb", ".3gp", VideoSettings(kH263, 120000, 176, 144, kAMR_NB, 12200, 1, 8000)},
        // A trim start between two key frames: the output begins at the earlier one.
        SyncCase{"mp4_mpeg4_aac_from_1_5s", ".mp4", VideoSettings(kMPEG4, 512000, 160, 120, kAAC, 80000, 2, 44100),
                 1.5},
        SyncCase{"avi_mpeg4_mp3_from_1_5s", ".avi", VideoSettings(kMPEG4, 512000, 160, 120, kMP3, 80000, 2, 44100),
                 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the sound encoder's delay at the start ------------------------------------------------

// Where the container cannot tell the player of the sound encoder's delay (AVI, SWF), or
// the decoder gives out less of the start than the encoder declares (WMA), the first beep
// and the later ones still come with their flashes, as close as a stream's steady state.
struct DelayCase {
  const char* name;
  const char* ext;
  OutputSettings settings;
  double firstTolerance;  // the beep at the very start of the sound
};

class EncoderDelayTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(EncoderDelayTest, TheFirstAndTheLastBeepComeWithTheirFlashes) {
  const DelayCase& c = GetParam();
  const std::string src = SyncSource();
  TempDir dir;
  const std::string out = dir / (std::string("out") + c.ext);
  auto job = MakeJob({{src, out, 0, kSyncSeconds}}, c.settings);
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];

  const std::vector<double> flashes = FlashTimes(out), beeps = BeepTimes(out);
  ASSERT_EQ(flashes.size(), 6u) << "flashes at " << Times(flashes);
  ASSERT_EQ(beeps.size(), 6u) << "beeps at " << Times(beeps);
  EXPECT_NEAR(beeps.front() - flashes.front(), 0.0, c.firstTolerance)
      << "flashes " << Times(flashes) << "; beeps " << Times(beeps);
  for (size_t k = 1; k < beeps.size(); ++k) {
    SCOPED_TRACE("flash and beep " + std::to_string(k));
    EXPECT_NEAR(beeps[k] - flashes[k], 0.0, 0.005) << "flashes " << Times(flashes) << "; beeps " << Times(beeps);
  }
}

INSTANTIATE_TEST_SUITE_P(
    StartDelay, EncoderDelayTest,
    ::testing::Values(
        DelayCase{"wmv_wmav2", ".wmv", VideoSettings(kWMV2, 512000, 160, 120, kWMAV2, 80000, 2, 44100), 0.010},
        DelayCase{"asf_wmav1", ".asf", VideoSettings(kWMV1, 512000, 160, 120, kWMAV1, 80000, 2, 44100), 0.010},
        // The MP3 encoder's delay (25 ms) is dropped from the start of the sound.
        DelayCase{"avi_mp3", ".avi", VideoSettings(kMPEG4, 512000, 160, 120, kMP3, 80000, 2, 44100), 0.030},
        DelayCase{"swf_mp3", ".swf", VideoSettings(kFLV1, 512000, 160, 120, kMP3, 80000, 2, 44100), 0.030},
        DelayCase{"mp4_aac", ".mp4", VideoSettings(kMPEG4, 512000, 160, 120, kAAC, 80000, 2, 44100), 0.005},
        DelayCase{"flv_mp3", ".flv", VideoSettings(kFLV1, 512000, 160, 120, kMP3, 80000, 2, 44100), 0.005}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the last, short audio frame -----------------------------------------------------------

// Decoded samples of the first audio stream at its own rate.
int64_t DecodedSamples(const std::string& path, int rate) {
  const std::string pcm = Run(std::string(FFMPEG_EXE) + " -nostdin -v error -i " + Quote(path) +
                              " -map 0:a:0 -ac 1 -ar " + std::to_string(rate) + " -f s16le - 2>/dev/null");
  return static_cast<int64_t>(pcm.size() / 2);
}

struct TailCase {
  const char* name;
  const char* ext;
  int32_t audioCodec;
  int frameSamples;  // the encoder's frame
};

class AudioTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(AudioTailTest, TheShortLastFrameIsKept) {
  const TailCase& c = GetParam();
  // 1 s and 100 samples: neither 1024 nor 1152 divides it, and the short rest (168 and
  // 424 samples) is what a dropped last frame would lose.
  constexpr int kRate = 44100, kSamples = 44100 + 100;
  const std::string src = Fixture("tone_44200_samples.wav", "-f lavfi -i sine=f=440:r=44100:d=2 -af atrim=end_sample=" +
                                                                std::to_string(kSamples) + " -c:a pcm_s16le");
  ASSERT_EQ(DecodedSamples(src, kRate), kSamples);

  TempDir dir;
  const std::string out = dir / (std::string("out") + c.ext);
  auto job = MakeJob({{src, out, 0, -1}}, AudioOnlySettings(c.audioCodec, 128000, 1, kRate));
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];

  // Encoder delay and padding are told to the player; what remains may exceed the source by
  // less than one frame but never fall short of it.
  const int64_t samples = DecodedSamples(out, kRate);
  EXPECT_GE(samples, kSamples - 8) << "the tail of the audio is missing";
  EXPECT_LT(samples, kSamples + c.frameSamples);
  const MediaInfo info = Probe(out);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Audio(), nullptr);
  EXPECT_GE(info.Audio()->Span(), double(kSamples - 8) / kRate) << "packets end before the source does";
}

INSTANTIATE_TEST_SUITE_P(AudioTail, AudioTailTest,
                         ::testing::Values(TailCase{"aac_mp4", ".mp4", kAAC, 1024},
                                           TailCase{"mp3", ".mp3", kMP3, 1152}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanta::test
