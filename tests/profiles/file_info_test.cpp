#include "profiles/file_info.h"

#include <gtest/gtest.h>

namespace tovanta {
namespace {

struct InfoCase {
  const char* name;
  int videoStream;
  int rateNum, rateDen;
  int width, height;
  int64_t durationUs;
  double fps;
  int64_t seconds;
  int shownWidth, shownHeight;
};

class FileInfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(FileInfoTest, FiguresFollowTheProbeResults) {
  const InfoCase& c = GetParam();
  ConversionJob job;
  job.m_nVideoStream = c.videoStream;
  job.m_nFrameRateNum = c.rateNum;
  job.m_nFrameRateDen = c.rateDen;
  job.m_nSourceWidth = c.width;
  job.m_nSourceHeight = c.height;
  job.m_nDuration = c.durationUs;
  const FileInfo info = DescribeProbedFile(job);
  EXPECT_DOUBLE_EQ(info.frameRate, c.fps);
  EXPECT_EQ(info.durationSeconds, c.seconds);
  EXPECT_EQ(info.width, c.shownWidth);
  EXPECT_EQ(info.height, c.shownHeight);
}

// The audio-only row keeps stale video figures in the record on purpose: a file probed
// earlier must not lend its frame rate or size to an audio-only one. The seconds are
// truncated (3.999999 s is 3), and a missing time stays negative.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileInfoTest,
    ::testing::Values(InfoCase{"Pal", 0, 25, 1, 720, 576, 65'000'000, 25.0, 65, 720, 576},
                      InfoCase{"Ntsc", 0, 30000, 1001, 640, 480, 3'999'999, 30000.0 / 1001, 3, 640, 480},
                      InfoCase{"AudioOnlyAfterVideo", -1, 25, 1, 720, 576, 7'200'000'000, 0.0, 7200, 0, 0},
                      InfoCase{"ZeroDenominator", 0, 25, 0, 320, 240, 0, 0.0, 0, 320, 240},
                      InfoCase{"UnknownLength", 0, 25, 1, 320, 240, kNoTime, 25.0, kNoTime / 1000000, 320, 240}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameRateText, FiveCharactersAtLeastWithTwoDecimals) {
  const struct {
    double fps;
    const char* text;
  } cases[] = {{25.0, "25.00"}, {30000.0 / 1001, "29.97"}, {8.0, " 8.00"}, {0.0, " 0.00"}, {120.0, "120.00"}};
  for (const auto& c : cases) EXPECT_EQ(FrameRateText(c.fps), c.text) << c.fps;
}

}  // namespace
}  // namespace tovanta
