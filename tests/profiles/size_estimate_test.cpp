// The estimated output size against real conversions: every type (and the entries that
// change how its encoders spend bits) on short sources made here, converted through the
// job assembly and the engine, the real file size compared with the estimate.
#include "profiles/size_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "profiles/catalogue.h"
#include "profiles/job_assembly.h"
#include "profiles/mapping.h"
#include "profiles/time_text.h"
#include "tests/engine/media_helpers.h"

namespace tovanta {
namespace {

using test::Fixture;

// Busy pictures (moving bars with a little grain, at another size and rate than any
// output) and noise-like sound, as a camera's clip would give the encoders.
std::string CameraLikeSource(double seconds) {
  const std::string d = std::to_string(seconds);
  return "-f lavfi -i testsrc2=s=720x540:r=30:d=" + d + ",noise=alls=6:allf=t -f lavfi -i anoisesrc=d=" + d +
         ":c=pink:r=48000:a=0.25 -ac 2 -c:v libx264 -preset ultrafast -qp 14 -c:a pcm_s16le";
}

struct Case {
  int type;
  // Entries other than the type's defaults: list and entry text.
  std::vector<std::pair<ParamList, std::string>> entries;
};

std::string Describe(const Case& c) {
  std::string text = "type " + std::to_string(c.type);
  for (const auto& [list, entry] : c.entries) text += " " + entry;
  return text;
}

std::array<int, kListCount> PositionsOf(const Case& c) {
  std::array<int, kListCount> positions = DefaultPositions(c.type);
  for (const auto& [list, entry] : c.entries) {
    const auto& entries = GetConversionType(c.type).lists[list].entries;
    const auto found = std::find(entries.begin(), entries.end(), entry);
    EXPECT_NE(found, entries.end()) << entry;
    positions[list] = static_cast<int>(found - entries.begin());
  }
  return positions;
}

// Converts the source with the case's settings; the estimate and the real size.
std::pair<int64_t, int64_t> EstimateAndConvert(const Case& c, const std::string& source, double seconds,
                                               const test::TempDir& out) {
  ConversionJob job;
  const ProbeResult probe = ProbeMediaPath(source);
  EXPECT_EQ(probe.code, kProbeOk);
  ApplyProbeResult(probe, job);
  const std::string duration = FormatTimeText(probe.durationSeconds);
  JobRequest request;
  request.rows.push_back({source, FormatTimeText(0), duration, duration});
  request.outputFolder = out.path();
  request.type = c.type;
  request.positions = PositionsOf(c);
  EXPECT_EQ(AssembleJob(job, request), AssembleResult::kReady);
  job.m_nParallelFiles = 1;

  const double sourceRate = double(probe.frameRateNum) / probe.frameRateDen;
  const int64_t estimate = EstimateOutputBytes(OutputSizeSettingsOf(job, c.type, sourceRate), seconds);
  job.StartWorker();
  job.WaitForWorker();
  EXPECT_EQ(job.m_byFileStatus[0], kStatusConverted) << job.m_failReasons[0];
  return {estimate, test::FileSize(job.m_outputFiles[0])};
}

const std::vector<Case> kCases = {
    {0, {}},
    {1, {}},
    {2, {}},
    {3, {}},
    {4, {}},
    {5, {}},
    {6, {}},
    {7, {}},
    {8, {}},
    {9, {}},
    {10, {}},
    // Rates the encoders cannot spend on the frame, both ways.
    {0, {{kListVideoBitRate, "1500"}, {kListFrameSize, "160x120"}}},
    {10, {{kListVideoBitRate, "128"}}},
    // The other codecs of a type, and a sound encoder that caps the rate.
    {9, {{kListVideoCodec, "XVID"}, {kListAudioCodec, "PCM_S16LE"}}},
    {9, {{kListVideoCodec, "H.264"}, {kListAudioCodec, "MP2"}}},
    {3, {{kListVideoCodec, "wmv2"}, {kListAudioCodec, "wmav1"}, {kListVideoBitRate, "1500"}}},
    {1, {{kListAudioBitRate, "12.2"}}},
    {5, {{kListAudioBitRate, "192"}, {kListSampleRate, "22050"}}},
    {6, {{kListAudioBitRate, "32"}}},
    {6, {{kListAudioBitRate, "192"}, {kListSampleRate, "24000"}}},
    {2, {{kListFrameRate, "12"}, {kListAudioBitRate, "32"}}},
};

// Within 10% from 5 s on, within 20% below. The error of each case is printed, for the
// record of how close the estimate comes.
TEST(SizeEstimate, ComesWithinTenPercentOfTheRealSizeAndTwentyBelowFiveSeconds) {
  const struct {
    double seconds;
    double tolerance;
  } kLengths[] = {{8.0, 0.10}, {3.0, 0.20}};
  for (const auto& length : kLengths) {
    const std::string source = Fixture("camera_like_" + std::to_string(int(length.seconds)) + "s.mkv",
                                       CameraLikeSource(length.seconds));
    for (const Case& c : kCases) {
      test::TempDir out;
      const auto [estimate, real] = EstimateAndConvert(c, source, length.seconds, out);
      ASSERT_GT(real, 0) << Describe(c);
      const double error = double(estimate - real) / double(real);
      std::printf("%-40s %4.0f s  estimate %9lld  real %9lld  %+6.1f%%\n", Describe(c).c_str(), length.seconds,
                  static_cast<long long>(estimate), static_cast<long long>(real), 100.0 * error);
      EXPECT_LE(std::abs(error), length.tolerance)
          << Describe(c) << ", " << length.seconds << " s: estimate " << estimate << ", real " << real;
    }
  }
}

// The parts of the estimate that need no conversion: no length, no streams.
TEST(SizeEstimate, IsZeroForNothingAndGrowsWithTheRangeAndTheRates) {
  OutputSizeSettings s;
  s.type = 0;
  s.videoCodecId = codec::kMPEG4;
  s.videoBitRate = 512000;
  s.width = 480;
  s.height = 320;
  s.frameRate = 25.0;
  s.audioCodecId = codec::kAAC;
  s.audioBitRate = 80000;
  s.sampleRate = 44100;
  s.channels = 2;
  EXPECT_EQ(EstimateOutputBytes(s, 0.0), 0);
  EXPECT_EQ(EstimateOutputBytes(s, -1.0), 0);
  EXPECT_EQ(EstimateOutputBytes(s, std::nan("")), 0);
  const int64_t ten = EstimateOutputBytes(s, 10.0);
  EXPECT_GT(EstimateOutputBytes(s, 20.0), ten);
  // An hour at 512 + 80 kbit/s is about 266 MB.
  EXPECT_NEAR(double(EstimateOutputBytes(s, 3600.0)), 3600.0 * 592000 / 8, 0.01 * 3600.0 * 592000 / 8);

  OutputSizeSettings soundOnly = s;
  soundOnly.video = false;
  EXPECT_LT(EstimateOutputBytes(soundOnly, 10.0), ten / 5);
  soundOnly.audio = false;
  EXPECT_EQ(EstimateOutputBytes(soundOnly, 10.0), 0);
}

}  // namespace
}  // namespace tovanta
