// Time rules of the worker: trim ranges, chosen frame rates, draining at the end, and inputs
// whose container states no duration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

// ---- trim ----------------------------------------------------------------------------------

// Brightness grows with time (16 + 60 per second), so a picture's mean luma tells which
// moment of the source it shows. Key frames every 12 pictures: 0, 0.48, 0.96, 1.44, 1.92 s ...
constexpr double kRampFps = 25.0;
// Neighbouring pictures differ by 2.4 in luma (60 / 25), and the last one, at 2.96 s, reaches
// about 194, so the ramp never clips. Scene-cut key frames are switched off and the key frame
// distance is fixed at 12, because the bounds in the trim cases are computed from those positions.
std::string RampSource() {
  return Fixture("ramp_160x120_3s_gop12.mp4",
                 "-f lavfi -i " + Quote("color=c=black:s=160x120:r=25:d=3,format=yuv420p,geq=lum=16+60*T:cb=128:cr=128") +
                     " " + ToneSource(440, 44100, 2, 3) + " -c:v libx264 -g 12 -keyint_min 12 -sc_threshold 0 -bf 0 -crf 10 -c:a aac");
}

// The source time of a picture with this luma.
double SourceTimeOf(const std::vector<double>& sourceLuma, double luma) {
  // A linear search for the nearest luma; on a tie the earlier picture wins, since only a strictly
  // smaller distance replaces it. The result is a meaningful time only if the list rises steadily
  // and holds one entry per source picture.
  size_t best = 0;
  for (size_t i = 1; i < sourceLuma.size(); ++i)
    if (std::fabs(sourceLuma[i] - luma) < std::fabs(sourceLuma[best] - luma)) best = i;
  // The index is the picture number, so picture 24 (luma about 73.6) gives 24 / 25 = 0.96 s.
  return best / kRampFps;
}

struct TrimCase {
  const char* name;
  double start, end;
  // Both ends are inclusive. They differ where a seek may land either on the key frame before the
  // start or exactly on the start.
  double earliestFirst, latestFirst;  // source time of the first output picture
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

// The output's pictures are traced back to source times by their luma, so the test sees which part
// of the source was converted and not just how long the result is.
TEST_P(TrimTest, CoversTheSpanFromTheKeyFrameAtOrBeforeTheStart) {
  const TrimCase& c = GetParam();
  const std::string src = RampSource();
  const std::vector<double> sourceLuma = FrameLuma(src);
  // 3 s at 25 fps. A missing or extra entry would shift the times that SourceTimeOf derives from
  // the index.
  ASSERT_EQ(sourceLuma.size(), 75u);
  // Two pictures of equal luma could not be told apart, so a flat spot in the ramp would make the
  // time lookup below meaningless.
  for (size_t i = 1; i < sourceLuma.size(); ++i) ASSERT_GT(sourceLuma[i], sourceLuma[i - 1]) << "ramp fixture";

  TempDir dir;
  OutputSettings s = Mp4Defaults(160, 120);
  s.videoBitRate = 900000;
  // The last two values are start and end times in the source, not a start and a length.
  auto job = MakeJob({{src, dir / "cut.mp4", c.start, c.end}}, s);
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  // Progress has to finish at 100 even when the span is only one of the source's three seconds.
  EXPECT_EQ(job->m_nFileProgress.load(), 100);

  const double span = c.end - c.start;
  MediaInfo info = Probe(dir / "cut.mp4");
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  ASSERT_NE(info.Audio(), nullptr);
  // 0.15 s is just under four pictures at 25 fps, and leaves room for sound being coded in whole
  // frames (1024 samples of AAC are about 23 ms at 44100 Hz).
  EXPECT_NEAR(info.Video()->Span(), span, 0.15);
  EXPECT_NEAR(info.Audio()->Span(), span, 0.15);

  const std::vector<double> luma = FrameLuma(dir / "cut.mp4");
  ASSERT_FALSE(luma.empty());
  const double first = SourceTimeOf(sourceLuma, luma.front());
  // The last picture begins one period before the span ends. For 1 to 2 s with a first picture at
  // 0.96 s, the last is expected near 0.96 + 0.96 = 1.92 s.
  const double last = SourceTimeOf(sourceLuma, luma.back());
  // The 1e-9 covers float rounding only; being off by a single picture moves the time by 0.04 s
  // and fails.
  EXPECT_GE(first, c.earliestFirst - 1e-9);
  EXPECT_LE(first, c.latestFirst + 1e-9);
  // What follows is the source in order, at its own speed.
  EXPECT_NEAR(last - first, span - 1 / kRampFps, 0.15);
  EXPECT_EQ(DecodeErrors(dir / "cut.mp4"), "");
}

// Pictures 24 and 48 are key frames, at 0.96 s and 1.92 s, which gives the lower bounds for starts
// of 1 s and 2 s. Changing the fixture's key frame distance means recomputing them.
INSTANTIATE_TEST_SUITE_P(
    Trim, TrimTest,
    ::testing::Values(
        // Start 0: no seek, the very first picture comes first.
        TrimCase{"from_the_start", 0, 2, 0.0, 0.0},
        // A seek to 1 s lands on the key frame at 0.96 s (or exactly on 1 s).
        TrimCase{"middle_second", 1, 2, 0.96, 1.0},
        TrimCase{"last_second", 2, 3, 1.92, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });

// An MPEG-TS source's clock begins at 1.4 s, not at 0: the trim start counts from the
// beginning of the source all the same. (Seeking in MPEG-TS does not land on key frames,
// so the first picture is the key frame at or after where the seek landed.)
TEST(Trim, CountsFromTheBeginningOfASourceWhoseClockDoesNotStartAtZero) {
  const std::string src = Fixture("ramp_160x120_3s_gop12.ts",
                                  "-f lavfi -i " + Quote("color=c=black:s=160x120:r=25:d=3,format=yuv420p,geq=lum=16+60*T:cb=128:cr=128") +
                                      " " + ToneSource(440, 44100, 2, 3) +
                                      " -c:v libx264 -g 12 -keyint_min 12 -sc_threshold 0 -bf 0 -crf 10 -c:a mp2 -f mpegts");
  const MediaInfo source = Probe(src);
  ASSERT_TRUE(source.ok) << source.error;
  // The reference lumas come from the MP4 ramp, made with the same brightness formula, so the
  // lookup gives times from the beginning of the source whatever clock the transport stream
  // carries.
  const std::vector<double> sourceLuma = FrameLuma(RampSource());

  TempDir dir;
  OutputSettings s = Mp4Defaults(160, 120);
  s.videoBitRate = 900000;
  auto job = MakeJob({{src, dir / "cut.mp4", 1, 2}}, s);
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  const std::vector<double> luma = FrameLuma(dir / "cut.mp4");
  ASSERT_FALSE(luma.empty());
  const double first = SourceTimeOf(sourceLuma, luma.front());
  // The bounds are the key frames on either side of 1 s, at pictures 24 and 36. A start taken as a
  // raw timestamp would lie before the clock's first value, and the output would open near 0 s,
  // below the lower bound.
  EXPECT_GE(first, 0.96 - 1e-9);
  EXPECT_LE(first, 1.44 + 1e-9);
  EXPECT_EQ(DecodeErrors(dir / "cut.mp4"), "");
}

class EmptySpanTest : public ::testing::TestWithParam<std::pair<double, double>> {};

// An end not after the start leaves nothing to convert: the file fails and no output
// (not even one with header and trailer only) is left.
TEST_P(EmptySpanTest, FailsTheFileAndLeavesNoOutput) {
  const auto [start, end] = GetParam();
  TempDir dir;
  OutputSettings s = Mp4Defaults(160, 120);
  s.audioCodec = codec::kMP3;
  auto job = MakeJob({{RampSource(), dir / "empty.avi", start, end}}, s);
  RunJob(*job);

  EXPECT_EQ(job->m_byFileStatus[0], kStatusFailed) << StatusText(job->m_byFileStatus[0]);
  // Only part of the reason is matched, so text around it may change without breaking the test.
  EXPECT_NE(job->m_failReasons[0].find("nothing to convert in the chosen range"), std::string::npos)
      << job->m_failReasons[0];
  // The job's own record and the folder are checked separately: one catches a name still listed
  // for a file that is gone, the other a file left behind under whatever name.
  EXPECT_EQ(job->m_outputFiles[0], "");
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{});
}

// An empty span at the very beginning, an empty one inside the source, and an end that lies before
// the start.
INSTANTIATE_TEST_SUITE_P(Trim, EmptySpanTest,
                         ::testing::Values(std::make_pair(0.0, 0.0), std::make_pair(2.0, 2.0),
                                           std::make_pair(2.0, 1.0)));

// Sources with one kind of stream end when that stream has covered the span.
struct OneKindCase {
  const char* name;
  const char* fixture;
  const char* args;
  const char* ext;
  bool audioOnly;
};

class OneKindTrimTest : public ::testing::TestWithParam<OneKindCase> {};

TEST_P(OneKindTrimTest, CoversTheSpan) {
  const OneKindCase& c = GetParam();
  const std::string src = Fixture(c.fixture, c.args);
  TempDir dir;
  OutputSettings s = Mp4Defaults();
  if (c.audioOnly) {
    s.audioOnly = true;
    s.audioCodec = codec::kMP3;
  }
  const std::string out = dir / (std::string("out") + c.ext);
  // The range stops a second before the 4 s source does, so the conversion has to end by the range
  // and not by running out of input.
  auto job = MakeJob({{src, out, 1, 3}}, s);
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(job->m_nFileProgress.load(), 100);
  MediaInfo info = Probe(out);
  ASSERT_TRUE(info.ok) << info.error;
  // Exactly one stream: the kind the source lacks must not appear as an empty companion. This also
  // makes it right to read streams[0] below without asking for its kind.
  ASSERT_EQ(info.streams.size(), 1u);
  EXPECT_NEAR(info.streams[0].Span(), 2.0, 0.15);
  EXPECT_EQ(DecodeErrors(out), "");
}

INSTANTIATE_TEST_SUITE_P(
    Trim, OneKindTrimTest,
    ::testing::Values(OneKindCase{"audio_only_to_mp3", "tone_4s.m4a", "-f lavfi -i sine=f=440:r=44100:d=4 -c:a aac",
                                  ".mp3", true},
                      OneKindCase{"video_only_to_mp4", "pictures_4s_gop25.mp4",
                                  "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -c:v mpeg4 -g 25", ".mp4", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- chosen frame rate -------------------------------------------------------------------

struct RateCase {
  const char* name;
  double sourceFps;
  bool withAudio;
  double chosen;  // 0.0: keep the source's rate
  // Cases that leave this out convert from the beginning.
  double start = 0.0;
};

class FrameRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(FrameRateTest, PlaysAtNormalSpeedForTheWholeSpan) {
  const RateCase& c = GetParam();
  constexpr double kSeconds = 4.0;
  std::string args = VideoSource(320, 240, c.sourceFps, kSeconds);
  if (c.withAudio) args += " " + ToneSource(440, 44100, 2, kSeconds) + " -c:a aac";
  // The name holds everything that changes the arguments, the source rate and whether there is
  // sound, so cases with the same source share one fixture. The cast keeps whole numbers only;
  // rates differing just in their fraction would get the same name.
  const std::string name = "rate_" + std::to_string(int(c.sourceFps)) + (c.withAudio ? "_av" : "_v") + ".mp4";
  const std::string src = Fixture(name, args + " -c:v mpeg4 -q:v 3");

  TempDir dir;
  OutputSettings s = Mp4Defaults(320, 240);
  s.frameRate = c.chosen;
  // The end equals the source's length, so a later start shortens the span: from 2 s, two seconds
  // remain.
  auto job = MakeJob({{src, dir / "out.mp4", c.start, kSeconds}}, s);
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];

  const double span = kSeconds - c.start;
  MediaInfo info = Probe(dir / "out.mp4", /*countFrames=*/true);
  ASSERT_TRUE(info.ok) << info.error;
  const StreamInfo* v = info.Video();
  ASSERT_NE(v, nullptr);
  EXPECT_NEAR(v->Span(), span, 0.15) << "video length";
  const int sourceFrames = static_cast<int>(std::lround(c.sourceFps * span));
  // Only a chosen rate below the source's thins out pictures: 30 to 15 fps over 4 s should average
  // 14.25 to 15.75 fps. With a higher rate, or 0, the source's pictures are kept without repeats,
  // so 15 to 30 fps over 4 s still gives 58 to 60 pictures.
  if (c.chosen > 0.0 && c.chosen < c.sourceFps) {
    EXPECT_NEAR(v->frames / v->Span(), c.chosen, c.chosen * 0.05) << "average frame rate";
  } else {
    EXPECT_LE(v->frames, sourceFrames) << "pictures were invented";
    EXPECT_GE(v->frames, sourceFrames - 2) << "pictures were lost";
  }
  if (c.withAudio) {
    ASSERT_NE(info.Audio(), nullptr);
    EXPECT_NEAR(info.Audio()->Span(), span, 0.15) << "audio length";
    // Each length may be 0.15 s off by itself, which could leave the two 0.3 s apart; this tighter
    // check keeps them together.
    EXPECT_NEAR(v->Span(), info.Audio()->Span(), 0.1) << "video and audio lengths differ";
  } else {
    EXPECT_EQ(info.Count("audio"), 0);
  }
  EXPECT_EQ(DecodeErrors(dir / "out.mp4"), "");
}

INSTANTIATE_TEST_SUITE_P(
    FrameRate, FrameRateTest,
    ::testing::Values(RateCase{"src30_to_15", 30, true, 15.0}, RateCase{"src30_to_25", 30, true, 25.0},
                      RateCase{"src30_keep", 30, true, 0.0}, RateCase{"src15_to_30", 15, true, 30.0},
                      RateCase{"src30_to_12", 30, true, 12.0},
                      RateCase{"video_only_src30_to_15", 30, false, 15.0},
                      RateCase{"video_only_src15_to_25", 15, false, 25.0},
                      RateCase{"video_only_src30_keep", 30, false, 0.0},
                      // After a seek the clock counts from where conversion began.
                      RateCase{"src30_to_15_from_1s", 30, true, 15.0, 1.0},
                      RateCase{"video_only_src30_to_15_from_1s", 30, false, 15.0, 1.0},
                      RateCase{"video_only_src15_to_30_from_2s", 15, false, 30.0, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- draining at the end -----------------------------------------------------------------

struct DrainCase {
  const char* name;
  const char* ext;
  int32_t videoCodec;
  int32_t audioCodec;
  double end;  // 3: the input ends first; 2: the range ends first
};

class DrainTest : public ::testing::TestWithParam<DrainCase> {};

// Encoders may hold back pictures and samples until they are flushed. Counting the output's
// pictures and measuring its sound shows whether that remainder was written, both when the input
// runs out and when the range stops the reading.
TEST_P(DrainTest, EveryPictureAndSampleOfTheSpanIsWritten) {
  const DrainCase& c = GetParam();
  const std::string src = Fixture("drain_320x240_25fps_3s.mp4", VideoSource(320, 240, 25, 3) + " " +
                                                                    ToneSource(440, 48000, 2, 3) +
                                                                    " -c:v mpeg4 -q:v 3 -c:a aac");
  TempDir dir;
  OutputSettings s = Mp4Defaults();
  s.videoCodec = c.videoCodec;
  s.audioCodec = c.audioCodec;
  const std::string out = dir / (std::string("out") + c.ext);
  auto job = MakeJob({{src, out, 0, c.end}}, s);
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];

  MediaInfo info = Probe(out, /*countFrames=*/true);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  ASSERT_NE(info.Audio(), nullptr);
  // 75 pictures for an end of 3 and 50 for an end of 2. One either way is accepted, so losing two
  // at the end already fails.
  const int frames = static_cast<int>(std::lround(25 * c.end));
  EXPECT_GE(info.Video()->frames, frames - 1);
  EXPECT_LE(info.Video()->frames, frames + 1);
  // At 48000 Hz a frame of 1024 AAC samples lasts about 21 ms, so five lost frames are already too
  // many.
  EXPECT_NEAR(info.Audio()->Span(), c.end, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Flush, DrainTest,
    ::testing::Values(DrainCase{"h264_mp4_input_ends", ".mp4", codec::kH264, codec::kAAC, 3},
                      DrainCase{"h264_mp4_range_ends", ".mp4", codec::kH264, codec::kAAC, 2},
                      DrainCase{"h264_flv_input_ends", ".flv", codec::kH264, codec::kAAC, 3},
                      DrainCase{"h264_avi_range_ends", ".avi", codec::kH264, codec::kMP3, 2},
                      DrainCase{"mpeg4_avi_range_ends", ".avi", codec::kMPEG4, codec::kMP3, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- inputs without a stated duration ------------------------------------------------------

struct NoDurationCase {
  const char* name;
  const char* fixture;
  const char* args;
  double end;
};

class NoDurationTest : public ::testing::TestWithParam<NoDurationCase> {};

TEST_P(NoDurationTest, ConvertsTheWholeInput) {
  const NoDurationCase& c = GetParam();
  const std::string src = Fixture(c.fixture, VideoSource(160, 120, 25, 2) + " " + c.args);
  // A negative duration means none is stated. Without this guard a fixture that did state one
  // would let the test pass without trying the case it is for.
  ASSERT_LT(Probe(src).formatDuration, 0.0) << "the fixture states a duration";

  TempDir dir;
  OutputSettings s = Mp4Defaults(160, 120);
  auto job = MakeJob({{src, dir / "out.mp4", 0, c.end}}, s);
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];

  MediaInfo info = Probe(dir / "out.mp4", /*countFrames=*/true);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  // The source has 50 pictures (2 s at 25 fps), and one may be missing. Stopping early because the
  // length is unknown would fall well short of this.
  EXPECT_GE(info.Video()->frames, 49);
  EXPECT_NEAR(info.Video()->Span(), 2.0, 0.15);
}

// The end the Convert command writes for such a file: "to the end" (-1), or the missing-time
// marker's whole seconds.
INSTANTIATE_TEST_SUITE_P(
    NoDuration, NoDurationTest,
    ::testing::Values(
        NoDurationCase{"raw_h264_to_the_end", "raw_160x120_2s.h264", "-c:v libx264 -f h264", -1.0},
        NoDurationCase{"raw_h264_missing_time_marker", "raw_160x120_2s.h264", "-c:v libx264 -f h264",
                       static_cast<double>(kNoTime / 1000000)},
        NoDurationCase{"raw_mpeg4_to_the_end", "raw_160x120_2s.m4v", "-c:v mpeg4 -f m4v", -1.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanta::test
