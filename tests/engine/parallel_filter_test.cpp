// Pictures filtered by several graphs at once: each case is converted with one graph and
// with three, and the decoded pictures of the two outputs must be the same, picture for
// picture, in number, order and content (one encoder in both, so equal pictures in give
// equal packets out).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "engine/parallel/parallel_filter.h"
#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

// A source whose pictures change size half-way: two MPEG-2 transport streams, the second
// timed after the first, one after the other in one file.
std::string SizeChangingSource(const TempDir& dir) {
  const std::string first = Fixture("first_640x360_2s.ts", VideoSource(640, 360, 25, 2) + " " +
                                                               ToneSource(440, 48000, 2, 2) + " -c:v mpeg2video -q:v 3");
  const std::string second =
      Fixture("second_800x600_2s.ts", VideoSource(800, 600, 25, 2) + " " + ToneSource(660, 48000, 2, 2) +
                                          " -c:v mpeg2video -q:v 3 -output_ts_offset 2");
  const std::string joined = dir / "joined.ts";
  WriteBytes(joined, ReadBytes(first) + ReadBytes(second));
  return joined;
}

std::string WideSource() {
  return Fixture("wide_1280x720_25fps_4s.mp4", VideoSource(1280, 720, 25, 4) + " " + ToneSource(440, 48000, 2, 4) +
                                                   " -c:v libx264 -preset veryfast -c:a aac");
}

struct FilterCase {
  const char* name;
  PictureShape shape;
  double start, end;
  bool sizeChange;
};

const FilterCase kCases[] = {
    {"fit_pads", PictureShape::kFit, 0.0, -1.0, false},
    {"fill_crops", PictureShape::kFill, 0.0, -1.0, false},
    {"stretch_trimmed", PictureShape::kStretch, 1.0, 3.0, false},
    {"size_changes_midway", PictureShape::kFit, 0.0, -1.0, true},
};

// One line per decoded picture: its time and the hash of its pixels.
std::vector<std::string> PictureHashes(const std::string& path) {
  std::istringstream in(Run(std::string(FFMPEG_EXE) + " -nostdin -v error -i " + Quote(path) +
                            " -map 0:v -f framemd5 -"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

class ParallelFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ParallelFilterTest, GivesThePicturesOfOneGraph) {
  const FilterCase& c = GetParam();
  TempDir dir;
  const std::string source = c.sizeChange ? SizeChangingSource(dir) : WideSource();
  std::vector<std::string> hashes[2];
  for (int graphs : {1, 3}) {
    const std::string out = dir / ("out" + std::to_string(graphs) + ".mp4");
    auto job = MakeJob({{source, out, c.start, c.end}}, Mp4Defaults(480, 320));
    job->m_shape = c.shape;
    job->m_plan.encodersPerOutput = 1;
    job->m_plan.filterGraphs = graphs;
    RunJob(*job);
    ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted)
        << StatusText(job->m_byFileStatus[0]) << ": " << job->m_failReasons[0];
    hashes[graphs == 1 ? 0 : 1] = PictureHashes(out);
  }
  const size_t expected = c.end > 0 ? size_t((c.end - c.start) * 25) : size_t(4 * 25);
  EXPECT_NEAR(double(hashes[0].size()), double(expected), 1.0);
  ASSERT_EQ(hashes[1].size(), hashes[0].size());
  for (size_t i = 0; i < hashes[0].size(); ++i) EXPECT_EQ(hashes[1][i], hashes[0][i]) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Shapes, ParallelFilterTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tovanta::test
