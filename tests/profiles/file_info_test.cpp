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
  const char* rateLine;
  const char* sizeLine;
};

class FileInfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(FileInfoTest, LinesFollowTheProbeResults) {
  const InfoCase& c = GetParam();
  ConversionJob job;
  job.m_nVideoStream = c.videoStream;
  job.m_nFrameRateNum = c.rateNum;
  job.m_nFrameRateDen = c.rateDen;
  job.m_nSourceWidth = c.width;
  job.m_nSourceHeight = c.height;
  job.m_nDuration = c.durationUs;
  const FileInfoLines lines = DescribeProbedFile(job);
  EXPECT_EQ(lines.rateAndDuration, c.rateLine);
  EXPECT_EQ(lines.frameSize, c.sizeLine);
}

// The audio-only row keeps stale video figures in the record on purpose: a file probed
// earlier must not lend its frame rate or size to an audio-only one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileInfoTest,
    ::testing::Values(
        InfoCase{"Pal", 0, 25, 1, 720, 576, 65'000'000, "帧率:25.00  时长:00:01:05", "宽度:720      高度:576"},
        InfoCase{"Ntsc", 0, 30000, 1001, 640, 480, 3'999'999, "帧率:29.97  时长:00:00:03", "宽度:640      高度:480"},
        InfoCase{"AudioOnlyAfterVideo", -1, 25, 1, 720, 576, 7'200'000'000, "帧率: 0.00  时长:02:00:00", "宽度:0      高度:0"},
        InfoCase{"ZeroDenominator", 0, 25, 0, 320, 240, 0, "帧率: 0.00  时长:00:00:00", "宽度:320      高度:240"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanta
