// Sources as cameras, phones and broadcasts make them: streams that start at different
// times, a display matrix that turns or mirrors the picture, pixels that are not square,
// interlaced pictures and HDR. Fixtures are made with the ffmpeg tool, outputs read back
// with ffmpeg and ffprobe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>

#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

using namespace tovanta::codec;

std::string Times(const std::vector<double>& t) {
  std::ostringstream s;
  for (double v : t) s << v << " ";
  return s.str();
}

std::string Probed(const std::string& path, const std::string& entries) {
  return Run(std::string(FFPROBE_EXE) + " -v error -select_streams v:0 -show_entries " + entries +
             " -of default=nw=1 " + Quote(path));
}

// ---- one timeline for both streams ------------------------------------------------------

// A picture flashes at each whole second and a tone beeps with it, on the presentation
// clock; one stream starts 'gap' seconds after the other, its content shifted to match.
struct TimelineSource {
  const char* name;
  const char* fixture;
  std::string args;
};

std::string FlashFilter(double videoDelay, const char* rate = "25", const char* select = nullptr) {
  std::string f = std::string("color=c=black:s=160x120:r=") + rate + ":d=" + std::to_string(5.5 - videoDelay) +
                  ",format=yuv420p";
  if (select) f += std::string(",select='") + select + "'";
  char geq[160];
  std::snprintf(geq, sizeof geq, ",geq=lum='if(lt(mod(T+%.3f+0.001,1),0.04),235,16)':cb=128:cr=128", videoDelay);
  return f + geq;
}

std::string BeepSource(double audioDelay) {
  char expr[200];
  std::snprintf(expr, sizeof expr, "aevalsrc='if(lt(mod(t+%.3f,1),0.05),0.8*sin(2*PI*1000*t),0)':s=44100:d=%.3f",
                audioDelay, 5.5 - audioDelay);
  return expr;
}

std::string Timed(double videoDelay, double audioDelay, const std::string& video, const std::string& codecs) {
  char v[32], a[32];
  std::snprintf(v, sizeof v, "%.3f", videoDelay);
  std::snprintf(a, sizeof a, "%.3f", audioDelay);
  return std::string("-itsoffset ") + v + " -f lavfi -i " + Quote(video) + " -itsoffset " + a + " -f lavfi -i " +
         Quote(BeepSource(audioDelay)) + " -map 0:v -map 1:a " + codecs;
}

// Pictures keep their own times (no copies fill a late start).
const std::string kMovCodecs = "-c:v libx264 -g 12 -bf 0 -crf 18 -c:a aac -b:a 128k -fps_mode passthrough";
const std::string kTsCodecs = "-c:v mpeg2video -q:v 3 -g 12 -c:a mp2 -b:a 192k -fps_mode passthrough";

const TimelineSource kTimelineSources[] = {
    {"in_sync_mov", "tl_in_sync.mov", Timed(0, 0, FlashFilter(0), kMovCodecs)},
    {"audio_late_mov", "tl_audio_late_278ms.mov", Timed(0, 0.278, FlashFilter(0), kMovCodecs)},
    {"audio_late_ts", "tl_audio_late_500ms.ts", Timed(0, 0.5, FlashFilter(0), kTsCodecs)},
    {"video_late_mov", "tl_video_late_048.mov", Timed(0.48, 0, FlashFilter(0.48), kMovCodecs)},
    {"video_late_ts", "tl_video_late_048.ts", Timed(0.48, 0, FlashFilter(0.48), kTsCodecs)},
    // Pictures 20 and 40 ms apart (every third of 50 per second left out, the one at each
    // whole second kept), stored with their own times.
    {"variable_rate_mp4", "tl_vfr.mp4",
     Timed(0, 0, FlashFilter(0, "50", "eq(mod(n,50),0)+not(eq(mod(n,3),1))"), "-c:v libx264 -g 12 -bf 0 -crf 18 -c:a aac -b:a 128k -fps_mode vfr")},
};

struct OutputType {
  const char* name;
  const char* ext;
  OutputSettings settings;
  double fastest = 0.0;  // the fastest picture rate the container holds (0: no limit of its own)
};

const OutputType kTimelineOutputs[] = {
    {"mp4", ".mp4", VideoSettings(kMPEG4, 512000, 160, 120, kAAC, 80000, 2, 44100)},
    {"avi", ".avi", VideoSettings(kMPEG4, 512000, 160, 120, kMP3, 80000, 2, 44100)},
    {"flv", ".flv", VideoSettings(kFLV1, 512000, 160, 120, kMP3, 80000, 2, 44100)},
    {"wmv", ".wmv", VideoSettings(kWMV2, 512000, 160, 120, kWMAV2, 80000, 2, 44100)},
    {"3gp", ".3gp", VideoSettings(kH263, 120000, 176, 144, kAMR_NB, 12200, 1, 8000)},
    {"mp4_h264", ".mp4", VideoSettings(kH264, 512000, 160, 120, kAAC, 80000, 2, 44100)},
    // Each picture one period, whatever its time.
    {"swf", ".swf", VideoSettings(kFLV1, 512000, 160, 120, kMP3, 80000, 2, 44100)},
};

// The nearest value of 'in' to v.
double Nearest(const std::vector<double>& in, double v) {
  double best = 1e9;
  for (double x : in)
    if (std::abs(x - v) < std::abs(best - v)) best = x;
  return best;
}

// Converts the whole of src into type in dir: the output's path, or "" after a failure
// that names the file's reason.
template <class Type>  // an OutputType or a MixOutput: its ext and settings
std::string ConvertWhole(const std::string& src, const Type& type, const TempDir& dir) {
  const std::string out = dir / (std::string("out") + type.ext);
  auto job = MakeJob({{src, out, 0, -1}}, type.settings);
  RunJob(*job);
  if (job->m_byFileStatus[0] == kStatusConverted) return out;
  ADD_FAILURE() << "not converted: " << job->m_failReasons[0];
  return "";
}

class TimelineTest : public ::testing::TestWithParam<std::tuple<TimelineSource, OutputType>> {};

TEST_P(TimelineTest, FlashesAndBeepsStayTogetherFromStartToEnd) {
  const auto& [source, type] = GetParam();
  const std::string src = Fixture(source.fixture, source.args);
  // The fixture itself: flashes and beeps at the whole seconds of the presentation clock.
  // (On the source's own timestamps: both streams on one clock whatever the file's start.)
  const std::vector<double> srcFlashes = FlashTimes(src, true), srcBeeps = BeepTimes(src, true);
  ASSERT_GE(srcFlashes.size(), 5u) << Times(srcFlashes);
  ASSERT_GE(srcBeeps.size(), 5u) << Times(srcBeeps);
  // Beeps before the first picture (video that starts late) have no flash to go with.
  auto paired = [](const std::vector<double>& beeps, const std::vector<double>& flashes) {
    std::vector<double> p;
    for (double b : beeps)
      if (b > flashes.front() - 0.5) p.push_back(b);
    return p;
  };
  for (double b : paired(srcBeeps, srcFlashes))
    ASSERT_NEAR(Nearest(srcFlashes, b) - b, 0.0, 0.025) << Times(srcFlashes) << "; " << Times(srcBeeps);

  TempDir dir;
  const std::string out = ConvertWhole(src, type, dir);
  ASSERT_FALSE(out.empty());

  const std::vector<double> flashes = FlashTimes(out), beeps = BeepTimes(out);
  ASSERT_EQ(flashes.size(), srcFlashes.size()) << "flashes at " << Times(flashes);
  ASSERT_EQ(beeps.size(), srcBeeps.size()) << "beeps at " << Times(beeps);
  // Each beep with its flash, the first and the last too; and each stream where the
  // source has it relative to the other (the later one keeps its distance).
  ASSERT_FALSE(flashes.empty());
  for (double b : paired(beeps, flashes)) {
    SCOPED_TRACE("beep at " + std::to_string(b));
    EXPECT_NEAR(Nearest(flashes, b) - b, 0.0, 0.040)
        << "flashes " << Times(flashes) << "; beeps " << Times(beeps);
  }
  EXPECT_NEAR(beeps.front() - flashes.front(), srcBeeps.front() - srcFlashes.front(), 0.040);
  EXPECT_NEAR(beeps.back() - flashes.back(), srcBeeps.back() - srcFlashes.back(), 0.040);
}

INSTANTIATE_TEST_SUITE_P(Timeline, TimelineTest,
                         ::testing::Combine(::testing::ValuesIn(kTimelineSources), ::testing::ValuesIn(kTimelineOutputs)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_to_" + std::get<1>(info.param).name;
                         });

// ---- recordings joined end to end --------------------------------------------------------

// Two 3 s TS recordings, flashing and beeping at each whole second, joined byte for byte:
// the second one's timestamps start again where the first one's started, as joined TV
// recordings have them.
std::string JoinedRecordings() {
  const std::string part = Fixture(
      "joined_part_3s.ts",
      "-f lavfi -i " +
          Quote("color=c=black:s=160x120:r=25:d=3,format=yuv420p,geq=lum='if(lt(mod(T+0.001,1),0.04),235,16)':cb=128:cr=128") +
          " -f lavfi -i " + Quote("aevalsrc='if(lt(mod(t,1),0.05),0.8*sin(2*PI*1000*t),0)':s=44100:d=3") + " " +
          kTsCodecs);
  const std::string path = std::string(TOVANTA_TEST_FIXTURE_DIR) + "/joined_2x3s.ts";
  if (FileExists(path)) return path;
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  WriteBytes(tmp, ReadBytes(part) + ReadBytes(part));
  std::rename(tmp.c_str(), path.c_str());
  return path;
}

class JoinedTest : public ::testing::TestWithParam<OutputType> {};

TEST_P(JoinedTest, BothRecordingsFollowOnOneTimeline) {
  const OutputType& type = GetParam();
  const std::string src = JoinedRecordings();
  TempDir dir;
  const std::string out = ConvertWhole(src, type, dir);
  ASSERT_FALSE(out.empty());

  const MediaInfo info = Probe(out);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  ASSERT_NE(info.Audio(), nullptr);
  EXPECT_NEAR(info.Video()->Span(), 6.0, 0.1) << "pictures of the second recording dropped";
  EXPECT_NEAR(info.Audio()->Span(), 6.0, 0.1);
  // Each beep with its flash, in the second recording too.
  const std::vector<double> flashes = FlashTimes(out), beeps = BeepTimes(out);
  ASSERT_EQ(flashes.size(), 6u) << "flashes at " << Times(flashes);
  ASSERT_EQ(beeps.size(), 6u) << "beeps at " << Times(beeps);
  for (size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE("flash and beep " + std::to_string(k));
    EXPECT_NEAR(flashes[k], double(k) + flashes[0], 0.045);
    EXPECT_NEAR(flashes[k] - beeps[k], 0.0, 0.040) << Times(flashes) << "; " << Times(beeps);
  }
}

INSTANTIATE_TEST_SUITE_P(Joined, JoinedTest, ::testing::ValuesIn(kTimelineOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- long sound under few pictures, into SWF ------------------------------------------------

// SWF gives each picture one period and plays the sound queued with it: where pictures are
// far apart or end before the sound, the last one stays on screen for as long as the sound.
struct StillCase {
  const char* name;
  const char* fixture;
  std::string args;
  double seconds;  // the sound's length
};

const StillCase kStillCases[] = {
    // One picture a second: a threaded decoder holds ten of them back.
    {"one_per_second", "still_1fps_30s.mp4",
     "-f lavfi -i color=c=gray:s=64x48:r=1:d=30 -f lavfi -i sine=f=440:r=44100:d=30 -c:v libx264 -c:a aac -b:a 64k",
     30.0},
    {"sound_outlasts_pictures", "pictures_2s_sound_20s.mp4",
     "-f lavfi -i color=c=gray:s=64x48:r=25:d=2 -f lavfi -i sine=f=440:r=44100:d=20 -c:v libx264 -c:a aac -b:a 64k",
     20.0},
    // A camera's MJPEG AVI whose sound (16-bit PCM, 22050 Hz mono) runs on past its pictures.
    {"mjpeg_camera_avi", "camera_mjpeg_6s_sound_13s.avi",
     "-f lavfi -i testsrc2=s=640x480:r=25:d=6 -f lavfi -i sine=f=440:r=22050:d=13 -c:v mjpeg -q:v 4 "
     "-c:a pcm_s16le -ac 1",
     13.0},
};

class StillTest : public ::testing::TestWithParam<StillCase> {};

TEST_P(StillTest, TheLastPictureStaysForAsLongAsTheSound) {
  const StillCase& c = GetParam();
  const std::string src = Fixture(c.fixture, c.args);
  TempDir dir;
  const std::string out = dir / "out.swf";
  auto job = MakeJob({{src, out, 0, -1}}, VideoSettings(kFLV1, 256000, 160, 120, kMP3, 192000, 2, 44100));
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  const MediaInfo info = Probe(out);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  ASSERT_NE(info.Audio(), nullptr);
  EXPECT_NEAR(info.Audio()->Span(), c.seconds, 0.1);
  // (One picture follows the last sound: the container writes the sound before each picture.)
  EXPECT_GE(info.Video()->Span(), c.seconds - 0.05);
  EXPECT_LE(info.Video()->Span(), c.seconds + 1.0 / info.Video()->PacketRate() + 0.1);
  EXPECT_EQ(DecodeErrors(out), "");
}

INSTANTIATE_TEST_SUITE_P(Swf, StillTest, ::testing::ValuesIn(kStillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a declared stream without data ------------------------------------------------------

// A Matroska file whose sound track is declared but holds no packet: the pictures convert
// as from a source without sound.
class EmptyTrackTest : public ::testing::TestWithParam<OutputType> {};

TEST_P(EmptyTrackTest, ThePictureConvertsWithoutTheEmptySoundTrack) {
  const OutputType& type = GetParam();
  const std::string src =
      Fixture("empty_sound_track.mkv", "-f lavfi -i testsrc=s=160x120:r=25:d=3 -f lavfi -i " +
                                           Quote("sine=r=44100:d=3,atrim=end_sample=0") +
                                           " -map 0:v -map 1:a -c:v libx264 -c:a aac");
  const MediaInfo srcInfo = Probe(src);
  ASSERT_TRUE(srcInfo.ok) << srcInfo.error;
  ASSERT_NE(srcInfo.Audio(), nullptr) << "the fixture declares a sound track";
  ASSERT_EQ(srcInfo.Audio()->packets, 0);

  TempDir dir;
  const std::string out = ConvertWhole(src, type, dir);
  ASSERT_FALSE(out.empty());
  const MediaInfo info = Probe(out);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  EXPECT_NEAR(info.Video()->Span(), 3.0, 0.1);
  EXPECT_EQ(DecodeErrors(out), "");
}

INSTANTIATE_TEST_SUITE_P(EmptyTrack, EmptyTrackTest, ::testing::ValuesIn(kTimelineOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- loud surround mixed down ------------------------------------------------------------

// A tone in the centre alone for 2 s (the speech), then every channel loud for 2 s: mixed
// down with the usual levels, the loud part goes far past full scale.
std::string SurroundExpr(int channels) {
  const char* loud = "if(lt(t,2),0,0.7)";
  const int freqs[] = {300, 350, 1000, 60, 450, 500, 550, 600};
  std::string e;
  for (int c = 0; c < channels; ++c) {
    if (c) e += "|";
    e += c == 2 ? std::string("0.5*sin(2*PI*1000*t)") : std::string(loud) + "*sin(2*PI*" + std::to_string(freqs[c]) + "*t)";
  }
  return "aevalsrc='" + e + "':s=48000:d=4:c=" + (channels == 8 ? "7.1" : "5.1(side)");
}

struct SurroundSource {
  const char* name;
  const char* fixture;
  std::string args;
};

const SurroundSource kSurroundSources[] = {
    {"aac_5_1", "loud_5_1.m4a", "-f lavfi -i " + Quote(SurroundExpr(6)) + " -c:a aac -b:a 384k"},
    {"ac3_5_1", "loud_5_1.ac3", "-f lavfi -i " + Quote(SurroundExpr(6)) + " -c:a ac3 -b:a 448k"},
    {"eac3_5_1", "loud_5_1.eac3", "-f lavfi -i " + Quote(SurroundExpr(6)) + " -c:a eac3 -b:a 384k"},
    {"opus_7_1", "loud_7_1.mka", "-f lavfi -i " + Quote(SurroundExpr(8)) + " -c:a libopus -b:a 256k"},
};

struct MixOutput {
  const char* name;
  const char* ext;
  OutputSettings settings;
  const char* ffmpegCodec;  // the ffmpeg tool's encoder with the same settings
};

const MixOutput kMixOutputs[] = {
    {"aac_stereo", ".mp4", AudioOnlySettings(kAAC, 80000, 2, 44100), "aac"},
    {"mp3_stereo", ".mp3", AudioOnlySettings(kMP3, 80000, 2, 44100), "libmp3lame"},
    {"wma_stereo", ".wma", AudioOnlySettings(kWMAV2, 80000, 2, 44100), "wmav2"},
    {"mp3_mono", ".mp3", AudioOnlySettings(kMP3, 80000, 1, 44100), "libmp3lame"},
    {"mp2_stereo", ".avi", AudioOnlySettings(kMP2, 128000, 2, 44100), "mp2"},
};

// The first audio stream decoded to float, every channel; from 'from' for 'length' seconds.
std::vector<float> FloatSamples(const std::string& path, double from = 0, double length = 1e9) {
  char trim[64];
  std::snprintf(trim, sizeof trim, "atrim=%.3f:%.3f", from, from + length);
  const std::string raw = Run(std::string(FFMPEG_EXE) + " -nostdin -v error -i " + Quote(path) + " -map 0:a:0 -af " +
                              trim + " -f f32le - 2>/dev/null");
  std::vector<float> s(raw.size() / sizeof(float));
  std::memcpy(s.data(), raw.data(), s.size() * sizeof(float));
  return s;
}

double PeakDb(const std::vector<float>& s) {
  float peak = 0;
  for (float v : s) peak = std::max(peak, std::fabs(v));
  return 20 * std::log10(std::max(peak, 1e-9f));
}

double RmsDb(const std::vector<float>& s) {
  double sum = 0;
  for (float v : s) sum += double(v) * v;
  return 10 * std::log10(std::max(sum / std::max<size_t>(s.size(), 1), 1e-18));
}

class DownmixTest : public ::testing::TestWithParam<std::tuple<SurroundSource, MixOutput>> {};

TEST_P(DownmixTest, LoudSurroundMixesDownWithoutClippingAndKeepsTheSpeechLevel) {
  const auto& [source, type] = GetParam();
  const std::string src = Fixture(source.fixture, source.args);
  TempDir dir;
  const std::string out = ConvertWhole(src, type, dir);
  ASSERT_FALSE(out.empty());

  // The ffmpeg tool with the same settings: its speech level is the reference.
  const std::string reference = dir / (std::string("reference") + type.ext);
  test::Run(std::string(FFMPEG_EXE) + " -nostdin -v error -i " + Quote(src) + " -c:a " + type.ffmpegCodec + " -ac " +
      std::to_string(type.settings.channels) + " -ar 44100 -b:a " + std::to_string(type.settings.audioBitRate) + " " +
      Quote(reference));
  const double speech = RmsDb(FloatSamples(out, 0.2, 1.6)), referenceSpeech = RmsDb(FloatSamples(reference, 0.2, 1.6));
  ASSERT_GT(referenceSpeech, -40) << "no reference";
  EXPECT_NEAR(speech, referenceSpeech, 3.0);
  EXPECT_LE(PeakDb(FloatSamples(out)), 0.0) << "clipped (the ffmpeg tool's peak: " << PeakDb(FloatSamples(reference))
                                             << " dB)";
  // The loud part is there, not muted.
  EXPECT_GT(RmsDb(FloatSamples(out, 2.2, 1.6)), speech - 6.0);
}

INSTANTIATE_TEST_SUITE_P(Downmix, DownmixTest,
                         ::testing::Combine(::testing::ValuesIn(kSurroundSources), ::testing::ValuesIn(kMixOutputs)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_to_" + std::get<1>(info.param).name;
                         });

// ---- orientation -------------------------------------------------------------------------

// Quadrant means (TL, TR, BL, BR) of the picture at 0.5 s, each from its inner half.
std::vector<double> Quadrants(const std::string& path) {
  int w = 0, h = 0;
  const std::vector<uint8_t> g = GrayPicture(path, 0.5, &w, &h);
  if (g.empty()) return {};
  std::vector<double> q;
  for (int qy = 0; qy < 2; ++qy)
    for (int qx = 0; qx < 2; ++qx) {
      double sum = 0;
      int n = 0;
      for (int y = qy * h / 2 + h / 8; y < qy * h / 2 + 3 * h / 8; ++y)
        for (int x = qx * w / 2 + w / 8; x < qx * w / 2 + 3 * w / 8; ++x, ++n) sum += g[size_t(y) * w + x];
      q.push_back(sum / n);
    }
  return q;
}

// 'W' for a white quadrant, 'G' for grey, '.' for black, in the order TL TR BL BR.
std::string Layout(const std::vector<double>& q) {
  std::string s;
  for (double v : q) s += v > 180 ? 'W' : v > 90 ? 'G' : v < 40 ? '.' : '?';
  return s;
}

// A 320x240 picture: white top left, grey top right, black below.
const std::string kMarkers =
    "-f lavfi -i " + Quote("color=c=black:s=320x240:r=25:d=1,drawbox=x=0:y=0:w=160:h=120:color=white:t=fill,"
                           "drawbox=x=160:y=0:w=160:h=120:color=0x808080:t=fill,format=yuv420p") +
    " -c:v mpeg4 -q:v 2";

// The 36 bytes of a track's matrix (16.16 entries a b c d, offsets tx ty).
std::string MatrixBytes(int a, int b, int c, int d, int tx, int ty) {
  std::string m;
  auto put = [&m](uint32_t v) {
    for (int i = 3; i >= 0; --i) m += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(uint32_t(a * 65536));
  put(uint32_t(b * 65536));
  put(0);
  put(uint32_t(c * 65536));
  put(uint32_t(d * 65536));
  put(0);
  put(uint32_t(tx * 65536));
  put(uint32_t(ty * 65536));
  put(0x40000000);
  return m;
}

// An MP4 of the markers whose track matrix is replaced by that one (the ffmpeg tool of
// this release writes quarter turns only).
std::string MatrixFixture(const std::string& name, const std::string& matrix) {
  const std::string plain = Fixture("markers_plain.mp4", kMarkers);
  const std::string path = std::string(TOVANTA_TEST_FIXTURE_DIR) + "/" + name;
  if (FileExists(path)) return path;
  std::string bytes = ReadBytes(plain);
  const std::string identity = MatrixBytes(1, 0, 0, 1, 0, 0);
  // The last identity matrix is the track's (the movie's comes first).
  const size_t at = bytes.rfind(identity);
  if (at == std::string::npos || at == bytes.find(identity)) {
    ADD_FAILURE() << "no track matrix in " << plain;
    return path;
  }
  bytes.replace(at, identity.size(), matrix);
  // Written under a private name and renamed, as the other fixtures.
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  WriteBytes(tmp, bytes);
  std::rename(tmp.c_str(), path.c_str());
  return path;
}

std::string Rotated(int degrees) {
  const std::string plain = Fixture("markers_plain.mp4", kMarkers);
  return Fixture("markers_rotate" + std::to_string(degrees) + ".mp4",
                 "-i " + Quote(plain) + " -c copy -metadata:s:v rotate=" + std::to_string(degrees));
}

struct TurnCase {
  const char* name;
  std::string (*source)();
  const char* sideData;  // what ffprobe says of the fixture's display matrix ("" for none)
  int outWidth, outHeight;
  const char* layout;  // where white and grey end up: TL TR BL BR
};

const TurnCase kTurnCases[] = {
    {"upright", [] { return Fixture("markers_plain.mp4", kMarkers); }, "", 320, 240, "WG.."},
    // rotate=N (written as a display matrix when the stream is copied): a quarter turn
    // counter-clockwise for 90, as players show it.
    {"rotate_90", [] { return Rotated(90); }, "rotation=90", 240, 320, "G.W."},
    {"rotate_180", [] { return Rotated(180); }, "rotation=-180", 320, 240, "..GW"},
    {"rotate_270", [] { return Rotated(270); }, "rotation=-90", 240, 320, ".W.G"},
    {"mirrored", [] { return MatrixFixture("markers_mirror.mp4", MatrixBytes(-1, 0, 0, 1, 320, 0)); },
     "rotation=-180", 320, 240, "GW.."},
    {"flipped", [] { return MatrixFixture("markers_flip.mp4", MatrixBytes(1, 0, 0, -1, 0, 240)); }, "Display Matrix",
     320, 240, "..WG"},
    {"transposed", [] { return MatrixFixture("markers_transpose.mp4", MatrixBytes(0, 1, 1, 0, 0, 0)); },
     "rotation=-90", 240, 320, "W.G."},
    {"anti_transposed", [] { return MatrixFixture("markers_antitranspose.mp4", MatrixBytes(0, -1, -1, 0, 240, 320)); },
     "rotation=90", 240, 320, ".G.W"},
};

class TurnTest : public ::testing::TestWithParam<TurnCase> {};

TEST_P(TurnTest, ThePictureComesOutUprightWithoutARotationOfItsOwn) {
  const TurnCase& c = GetParam();
  const std::string src = c.source();
  const std::string side = Probed(src, "stream_side_data");
  if (*c.sideData) {
    EXPECT_NE(side.find("Display Matrix"), std::string::npos) << side;
    EXPECT_NE(side.find(c.sideData), std::string::npos) << side;
  } else {
    EXPECT_EQ(side.find("Display Matrix"), std::string::npos) << side;
  }
  ASSERT_EQ(Layout(Quadrants(src)), "WG..") << "the stored picture";

  TempDir dir;
  const std::string out = dir / "out.mp4";
  auto job = MakeJob({{src, out, 0, -1}}, Mp4Defaults(c.outWidth, c.outHeight));
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(Layout(Quadrants(out)), c.layout);
  EXPECT_EQ(Probed(out, "stream_side_data"), "") << "the output turns the picture again";
  EXPECT_EQ(Probed(out, "stream=width,height"), "width=" + std::to_string(c.outWidth) +
                                                    "\nheight=" + std::to_string(c.outHeight) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Orientation, TurnTest, ::testing::ValuesIn(kTurnCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- picture shape -----------------------------------------------------------------------

// A white circle (round as displayed) of 0.7 of the height on grey, w x h pixels of
// shape sarN:sarD.
std::string CircleFilter(int w, int h, int sarN, int sarD) {
  char f[300];
  std::snprintf(f, sizeof f,
                "color=c=black:s=%dx%d:r=25:d=1,format=yuv420p,"
                "geq=lum='if(lt(hypot((X-W/2)*%d/%d,Y-H/2),H*0.35),235,128)':cb=128:cr=128,setsar=%d/%d",
                w, h, sarN, sarD, sarN, sarD);
  return f;
}

struct ShapeSource {
  const char* name;
  const char* fixture;
  std::string args;
  double aspect;  // display width : height
};

const ShapeSource kShapeSources[] = {
    {"anamorphic_mpeg2", "circle_720x576_sar64_45.mpg",
     "-f lavfi -i " + Quote(CircleFilter(720, 576, 64, 45)) + " -c:v mpeg2video -q:v 2 -aspect 16:9", 16.0 / 9.0},
    {"anamorphic_mp4", "circle_360x288_sar64_45.mp4",
     "-f lavfi -i " + Quote(CircleFilter(360, 288, 64, 45)) + " -c:v libx264 -crf 16", 16.0 / 9.0},
    {"square_4_3", "circle_320x240.mp4", "-f lavfi -i " + Quote(CircleFilter(320, 240, 1, 1)) + " -c:v libx264 -crf 16",
     4.0 / 3.0},
};

// The bright region's size, and the mean luma of the outer rows and columns.
struct Drawn {
  int width = 0, height = 0;
  double top = 0, left = 0;  // mean of the first 4 rows / columns
};

Drawn Measure(const std::string& path) {
  int w = 0, h = 0;
  const std::vector<uint8_t> g = GrayPicture(path, 0.5, &w, &h);
  Drawn d;
  if (g.empty()) return d;
  int x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (g[size_t(y) * w + x] > 180) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  d.width = x1 - x0 + 1;
  d.height = y1 - y0 + 1;
  double top = 0, left = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < w; ++x) top += g[size_t(y) * w + x];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 4; ++x) left += g[size_t(y) * w + x];
  d.top = top / (4.0 * w);
  d.left = left / (4.0 * h);
  return d;
}

class ShapeTest : public ::testing::TestWithParam<std::tuple<ShapeSource, PictureShape>> {};

TEST_P(ShapeTest, TheCircleKeepsItsShapeInTheChosenFrame) {
  const auto& [source, shape] = GetParam();
  const std::string src = Fixture(source.fixture, source.args);
  EXPECT_NE(Probed(src, "stream=sample_aspect_ratio").find(source.aspect > 1.5 ? "64:45" : "1:1"), std::string::npos);

  constexpr int kW = 480, kH = 320;  // 3:2, neither source's shape
  TempDir dir;
  const std::string out = dir / "out.mp4";
  auto job = MakeJob({{src, out, 0, -1}}, Mp4Defaults(kW, kH));
  job->m_shape = shape;
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(Probed(out, "stream=width,height,sample_aspect_ratio"),
            "width=480\nheight=320\nsample_aspect_ratio=1:1\n");

  // Where the whole picture lies in the frame, from its true shape (the circle's
  // diameter is 0.7 of the picture's height).
  const bool wider = source.aspect > double(kW) / kH;
  double pictureH = kH;  // the whole picture's height in the frame
  if (shape == PictureShape::kFit && wider) pictureH = kW / source.aspect;
  if (shape == PictureShape::kFill && !wider) pictureH = kW / source.aspect;
  const double expectH = 0.7 * pictureH;
  // Stretched, the circle is as wide as 0.7 of the picture's height is of its width.
  const double expectW = shape == PictureShape::kStretch ? 0.7 / source.aspect * kW : expectH;

  const Drawn d = Measure(out);
  EXPECT_NEAR(d.height, expectH, 4.0);
  EXPECT_NEAR(d.width, expectW, 4.0);
  if (shape != PictureShape::kStretch) {
    EXPECT_NEAR(double(d.width) / d.height, 1.0, 0.03) << "not round";
  }
  // Bars (black) only with fit, on the sides the picture does not fill; else the grey
  // picture reaches every edge.
  const bool barsTop = shape == PictureShape::kFit && wider, barsSide = shape == PictureShape::kFit && !wider;
  EXPECT_EQ(d.top < 40, barsTop) << "top rows " << d.top;
  EXPECT_EQ(d.left < 40, barsSide) << "left columns " << d.left;
  if (!barsTop) {
    EXPECT_NEAR(d.top, 128, 20);
  }
  if (!barsSide) {
    EXPECT_NEAR(d.left, 128, 20);
  }
}

INSTANTIATE_TEST_SUITE_P(Shape, ShapeTest,
                         ::testing::Combine(::testing::ValuesIn(kShapeSources),
                                            ::testing::Values(PictureShape::kFit, PictureShape::kFill,
                                                              PictureShape::kStretch)),
                         [](const auto& info) {
                           const PictureShape s = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) +
                                  (s == PictureShape::kFit ? "_fit" : s == PictureShape::kFill ? "_fill" : "_stretch");
                         });

TEST(Shape, FitIsTheDefault) {
  ConversionJob job;
  EXPECT_EQ(job.m_shape, PictureShape::kFit);
}

// ---- interlaced pictures -----------------------------------------------------------------

// idet's counts over the whole file: {tff, bff, progressive, undetermined} (multi-frame).
std::vector<int> FieldCounts(const std::string& path) {
  const std::string log = Run(std::string(FFMPEG_EXE) + " -nostdin -i " + Quote(path) +
                              " -map 0:v:0 -vf idet -f null - 2>&1 | grep 'Multi frame detection'");
  std::vector<int> n(4, -1);
  const char* keys[] = {"TFF:", "BFF:", "Progressive:", "Undetermined:"};
  for (int i = 0; i < 4; ++i) {
    const size_t at = log.find(keys[i]);
    if (at != std::string::npos) n[i] = std::atoi(log.c_str() + at + std::strlen(keys[i]));
  }
  return n;
}

TEST(Interlaced, FieldsAreWovenIntoWholePicturesWithoutCombs) {
  // Moving pictures at 50 per second woven two by two into 25 interlaced frames, top field first.
  const std::string src = Fixture(
      "interlaced_tff_320x240.mpg",
      "-f lavfi -i " + Quote("testsrc2=s=320x240:r=50:d=3,tinterlace=mode=interleave_top,setfield=tff") +
          " -c:v mpeg2video -q:v 2 -flags +ildct+ilme -top 1");
  EXPECT_NE(Probed(src, "stream=field_order").find("tt"), std::string::npos);
  const std::vector<int> before = FieldCounts(src);
  ASSERT_GT(before[0], 50) << "the fixture shows no combs";

  TempDir dir;
  const std::string out = dir / "out.mp4";
  auto job = MakeJob({{src, out, 0, -1}}, Mp4Defaults(320, 240));
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  const MediaInfo info = Probe(out, /*countFrames=*/true);
  ASSERT_TRUE(info.ok) << info.error;
  EXPECT_GE(info.Video()->frames, 74) << "one picture per frame";
  EXPECT_LE(info.Video()->frames, 76);
  const std::vector<int> after = FieldCounts(out);
  ASSERT_GE(after[2], 0);
  const int total = after[0] + after[1] + after[2] + after[3];
  EXPECT_LE(after[0] + after[1], total / 10) << "TFF " << after[0] << " BFF " << after[1] << " of " << total;
}

// ---- every type: both streams' length and sync ----------------------------------------

// Sources whose timing went wrong in some types, each converted with every type at its
// defaults (smaller frames): both streams as long as the source's, each beep with its flash
// at the start and at the end.
struct LengthSource {
  const char* name;
  const char* fixture;
  std::string args;
  const char* fieldOrder;  // what ffprobe says of the fixture's field order ("" for any)
  double rate;             // the source's picture rate, kept up to the container's limit
};

// Flashes and beeps at the whole seconds, 50 fields per second woven into 25 interlaced
// frames, top field first.
std::string InterlacedFlashes() { return FlashFilter(0, "50") + ",tinterlace=mode=interleave_top,setfield=tff"; }

const LengthSource kLengthSources[] = {
    {"interlaced_mpeg2_ts", "len_interlaced_mpeg2.ts",
     Timed(0, 0, InterlacedFlashes(),
           "-c:v mpeg2video -q:v 3 -g 12 -flags +ilme+ildct -top 1 -c:a mp2 -b:a 192k"),
     "tt", 25.0},
    {"interlaced_h264_ts", "len_interlaced_h264.ts",
     Timed(0, 0, InterlacedFlashes(), "-c:v libx264 -crf 20 -g 12 -flags +ildct -x264opts tff=1 -c:a aac -b:a 128k"),
     "tt", 25.0},
    // Fast cameras: the rate is kept as far as the container holds it.
    {"slow_motion_240fps_mp4", "len_240fps.mp4", Timed(0, 0, FlashFilter(0, "240"), kMovCodecs + " -t 3.5"), "", 240.0},
    {"fast_1000fps_mp4", "len_1000fps.mp4", Timed(0, 0, FlashFilter(0, "1000"), kMovCodecs + " -t 2.5"), "", 1000.0},
    // One picture a second, bright and dark in turn, a beep with each bright one.
    {"one_fps_mp4", "len_1fps.mp4",
     "-f lavfi -i " +
         Quote("color=c=black:s=160x120:r=1:d=10,format=yuv420p,geq=lum='if(mod(N,2),16,235)':cb=128:cr=128") +
         " -f lavfi -i " + Quote("aevalsrc='if(lt(mod(t,2),0.05),0.8*sin(2*PI*1000*t),0)':s=44100:d=10") +
         " -c:v libx264 -crf 18 -c:a aac -b:a 128k",
     "", 1.0},
};

// Every conversion type at its defaults, frames small where the list has a small one.
const OutputType kEveryType[] = {
    {"t0_mp4", ".mp4", VideoSettings(kMPEG4, 512000, 160, 120, kAAC, 80000, 2, 44100)},
    {"t1_3gp", ".3gp", VideoSettings(kH263, 120000, 176, 144, kAMR_NB, 6700, 1, 8000)},
    // Millisecond timestamps in FLV and ASF; SWF states its rate in 8.8 fixed point.
    {"t2_flv", ".flv", VideoSettings(kFLV1, 512000, 160, 120, kMP3, 80000, 2, 44100), 1000.0},
    {"t3_wmv", ".wmv", VideoSettings(kWMV1, 512000, 160, 120, kWMAV1, 80000, 2, 44100), 1000.0},
    {"t4_asf", ".asf", VideoSettings(kWMV1, 512000, 160, 120, kWMAV1, 80000, 2, 44100), 1000.0},
    {"t5_mp3", ".mp3", AudioOnlySettings(kMP3, 80000, 2, 44100)},
    {"t6_wma", ".wma", AudioOnlySettings(kWMAV1, 80000, 2, 44100)},
    {"t7_swf", ".swf", VideoSettings(kFLV1, 512000, 160, 120, kMP3, 80000, 2, 44100), 255.0},
    {"t8_f4v", ".flv", VideoSettings(kH264, 512000, 160, 120, kAAC, 80000, 2, 44100), 1000.0},
    {"t9_avi", ".avi", VideoSettings(kMPEG4, 512000, 160, 120, kMP3, 80000, 2, 44100)},
    {"t10_mp4_h264", ".mp4", VideoSettings(kH264, 512000, 720, 576, kAAC, 80000, 2, 44100)},
};

void PrintTo(const LengthSource& s, std::ostream* os) { *os << s.name; }
void PrintTo(const OutputType& t, std::ostream* os) { *os << t.name; }

class LengthTest : public ::testing::TestWithParam<std::tuple<LengthSource, OutputType>> {};

TEST_P(LengthTest, BothStreamsKeepTheirLengthAndStayTogether) {
  const auto& [source, type] = GetParam();
  const std::string src = Fixture(source.fixture, source.args);
  if (*source.fieldOrder) {
    EXPECT_NE(Probed(src, "stream=field_order").find(source.fieldOrder), std::string::npos);
  }
  const MediaInfo in = Probe(src);
  ASSERT_TRUE(in.ok && in.Video() && in.Audio()) << in.error;
  const std::vector<double> srcFlashes = FlashTimes(src), srcBeeps = BeepTimes(src);
  ASSERT_GE(srcFlashes.size(), 3u) << Times(srcFlashes);
  ASSERT_EQ(srcBeeps.size(), srcFlashes.size()) << Times(srcBeeps);

  TempDir dir;
  const std::string out = ConvertWhole(src, type, dir);
  ASSERT_FALSE(out.empty());
  const MediaInfo info = Probe(out);
  ASSERT_TRUE(info.ok) << info.error;
  const bool withVideo = !type.settings.audioOnly;
  ASSERT_EQ(info.Count("video"), withVideo ? 1 : 0);
  ASSERT_EQ(info.Count("audio"), 1);
  // Lengths within a picture and an audio frame or two of the source's.
  const double rate = source.rate / (type.fastest > 0 && source.rate > type.fastest
                                         ? std::ceil(source.rate / type.fastest) : 1.0);
  EXPECT_NEAR(info.Audio()->Span(), in.Audio()->Span(), 0.1) << "sound";
  const std::vector<double> beeps = BeepTimes(out);
  ASSERT_EQ(beeps.size(), srcBeeps.size()) << "beeps at " << Times(beeps);
  if (!withVideo) return;
  // (A container without packet durations ends at the last picture's start.)
  const StreamInfo& picture = *info.Video();
  EXPECT_NEAR(std::max(picture.Span(), picture.packets / rate), in.Video()->Span(), 0.1) << "picture";
  // The source's rate, every n-th picture where the container holds fewer.
  EXPECT_NEAR(picture.packets / in.Video()->Span(), rate, rate * 0.02) << "pictures per second";
  const std::vector<double> flashes = FlashTimes(out);
  ASSERT_EQ(flashes.size(), srcFlashes.size()) << "flashes at " << Times(flashes);
  // The first and the last beep with their flashes.
  EXPECT_NEAR(beeps.front() - flashes.front(), srcBeeps.front() - srcFlashes.front(), 0.040)
      << "flashes " << Times(flashes) << "; beeps " << Times(beeps);
  EXPECT_NEAR(beeps.back() - flashes.back(), srcBeeps.back() - srcFlashes.back(), 0.040)
      << "flashes " << Times(flashes) << "; beeps " << Times(beeps);
}

INSTANTIATE_TEST_SUITE_P(Length, LengthTest,
                         ::testing::Combine(::testing::ValuesIn(kLengthSources), ::testing::ValuesIn(kEveryType)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_to_" + std::get<1>(info.param).name;
                         });

// ---- HLG HEVC with pixels that are not square, in every type -----------------------------

class HlgShapeTest : public ::testing::TestWithParam<OutputType> {};

TEST_P(HlgShapeTest, TheCircleStaysRound) {
  const OutputType& type = GetParam();
  if (type.settings.audioOnly) GTEST_SKIP() << "no picture";
  // A round circle as displayed, 360x288 pixels of 64:45, 10-bit HLG BT.2020.
  const std::string src =
      Fixture("hlg_circle_360x288_sar64_45.mp4",
              "-f lavfi -i " + Quote(CircleFilter(360, 288, 64, 45) + ",format=yuv420p10le") +
                  " -c:v libx265 -x265-params log-level=error -color_trc arib-std-b67 -color_primaries bt2020 "
                  "-colorspace bt2020nc");
  EXPECT_EQ(Probed(src, "stream=sample_aspect_ratio,color_transfer"),
            "sample_aspect_ratio=64:45\ncolor_transfer=arib-std-b67\n");
  TempDir dir;
  const std::string out = ConvertWhole(src, type, dir);
  ASSERT_FALSE(out.empty());
  // The first picture, read from the start (SWF cannot be entered elsewhere).
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(Probed(out, "stream=width,height").c_str(), "width=%d\nheight=%d", &w, &h), 2);
  const std::string g = test::Run(std::string(FFMPEG_EXE) + " -nostdin -v error -i " + Quote(out) +
                                  " -map 0:v:0 -frames:v 1 -vf format=gray -f rawvideo - 2>/dev/null");
  ASSERT_EQ(g.size(), size_t(w) * h);
  int x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (uint8_t(g[size_t(y) * w + x]) > 180)
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  ASSERT_GT(x1, x0);
  EXPECT_NEAR(double(x1 - x0 + 1) / (y1 - y0 + 1), 1.0, 0.04) << (x1 - x0 + 1) << "x" << (y1 - y0 + 1);
}

INSTANTIATE_TEST_SUITE_P(Hlg, HlgShapeTest, ::testing::ValuesIn(kEveryType),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- fragmented MP4 with B-frames ------------------------------------------------------

// The first packets' times of one stream of a file, in seconds.
std::vector<double> FirstPacketTimes(const std::string& path, const char* stream, int count) {
  const std::string text = Run(std::string(FFPROBE_EXE) + " -v error -select_streams " + stream +
                               " -show_entries packet=pts_time -of csv=p=0 " + Quote(path));
  std::vector<double> times;
  std::istringstream in(text);
  std::string line;
  while (static_cast<int>(times.size()) < count && std::getline(in, line)) times.push_back(std::atof(line.c_str()));
  std::sort(times.begin(), times.end());
  return times;
}

// Fragments from the first key frame on, without an edit list: the pictures start two
// B-frames late (libx264 at its defaults, B-pyramid) and the first sound frame, AAC's
// priming, is stretched to reach the first picture's time. Flashes and beeps at 0.52 s,
// 1.52 s, ...
std::string FragmentedMp4() {
  return Fixture("frag_bframes_052.mp4", "-f lavfi -i " + Quote(FlashFilter(0.48)) + " -f lavfi -i " +
                                         Quote(BeepSource(0.48)) +
                                         " -c:v libx264 -c:a aac -b:a 128k -movflags frag_keyframe");
}

class FragmentedTest : public ::testing::TestWithParam<OutputType> {};

TEST_P(FragmentedTest, TheSoundWaitsForThePicturesLikeItsTimestampsSay) {
  const OutputType& type = GetParam();
  const std::string src = FragmentedMp4();
  // The fixture: the second sound frame starts with the first picture, the first one 1024
  // samples long but stretched over the gap before it.
  const std::vector<double> video = FirstPacketTimes(src, "v:0", 4), audio = FirstPacketTimes(src, "a:0", 2);
  ASSERT_EQ(video.size(), 4u);
  ASSERT_EQ(audio.size(), 2u);
  ASSERT_GT(video[0], 0.06) << "the pictures start late";
  ASSERT_NEAR(audio[1], video[0], 0.001);
  ASSERT_GT(audio[1] - audio[0], 1024.0 / 44100 + 0.03);

  TempDir dir;
  const std::string out = ConvertWhole(src, type, dir);
  ASSERT_FALSE(out.empty());
  const std::vector<double> flashes = FlashTimes(out), beeps = BeepTimes(out);
  ASSERT_EQ(flashes.size(), 5u) << "flashes at " << Times(flashes);
  ASSERT_EQ(beeps.size(), 5u) << "beeps at " << Times(beeps);
  // Each beep with its flash, the first and the last too (3GP's AMR: 10 ms late).
  for (size_t k = 0; k < beeps.size(); ++k) {
    SCOPED_TRACE("flash and beep " + std::to_string(k));
    EXPECT_NEAR(beeps[k] - flashes[k], 0.0, 0.015) << "flashes " << Times(flashes) << "; beeps " << Times(beeps);
  }
}

INSTANTIATE_TEST_SUITE_P(Fragmented, FragmentedTest,
                         ::testing::Values(kEveryType[0], kEveryType[1], kEveryType[2], kEveryType[3], kEveryType[4],
                                           kEveryType[7], kEveryType[8], kEveryType[9], kEveryType[10]),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what the probe takes, and the length it tells ------------------------------------

struct ProbeCase {
  const char* name;
  const char* fixture;
  std::string args;
  const char* refusal;  // the probe's reason, or null: taken
  bool video;           // taken with a picture stream
  double seconds;       // the length the probe tells (taken files)
  bool statesTenHours = false;  // the header is made to state 10 hours
};

// A copy of the file whose header states 10 hours (MP4: the movie header; Matroska: the
// segment's duration, in its millisecond ticks).
std::string StatingTenHours(const TempDir& dir, const std::string& path) {
  std::string bytes = ReadBytes(path);
  auto put = [&bytes](size_t at, const std::string& value) { bytes.replace(at, value.size(), value); };
  if (const size_t mvhd = bytes.find("mvhd"); mvhd != std::string::npos && bytes[mvhd + 4] == 0) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + mvhd + 16);
    const uint32_t scale = uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    const uint32_t ticks = scale * 36000u;
    put(mvhd + 20, std::string{char(ticks >> 24), char(ticks >> 16), char(ticks >> 8), char(ticks)});
  } else if (const size_t d = bytes.find("\x44\x89\x88"); d != std::string::npos) {
    const double ms = 36000000.0;
    uint64_t bits;
    std::memcpy(&bits, &ms, sizeof bits);
    std::string big;
    for (int i = 7; i >= 0; --i) big += char(bits >> (8 * i));
    put(d + 3, big);
  } else {
    ADD_FAILURE() << "no stated duration in " << path;
  }
  const std::string out = dir / ("ten_hours_" + path.substr(path.rfind('/') + 1));
  WriteBytes(out, bytes);
  return out;
}

const ProbeCase kProbeCases[] = {
    // A phone folder's photos and drawings are no videos.
    {"photo_jpg", "photo_640x480.jpg", "-f lavfi -i testsrc2=s=640x480:d=1 -frames:v 1", "a still picture, not a video",
     false, 0},
    {"drawing_png", "drawing_320x240.png", "-f lavfi -i testsrc2=s=320x240:d=1 -frames:v 1",
     "a still picture, not a video", false, 0},
    {"one_frame_gif", "one_frame.gif", "-f lavfi -i testsrc2=s=160x120:d=1 -frames:v 1",
     "a still picture, not a video", false, 0},
    // Moving pictures in picture formats are videos.
    {"animated_gif", "animated_2s.gif", "-f lavfi -i testsrc2=s=160x120:r=10:d=2", nullptr, true, 2.0},
    {"animated_png", "animated_2s.apng", "-f lavfi -i testsrc2=s=160x120:r=10:d=2 -plays 0 -f apng", nullptr, true,
     2.0},
    // Songs with a cover picture are songs.
    {"mp3_with_cover", "song_with_cover.mp3",
     "-f lavfi -i sine=d=3 -f lavfi -i testsrc2=s=320x240:d=1 -map 0:a -map 1:v -frames:v 1 -c:a libmp3lame "
     "-c:v mjpeg -id3v2_version 3 -disposition:v attached_pic",
     nullptr, false, 3.0},
    {"m4a_with_cover", "song_with_cover.m4a",
     "-f lavfi -i sine=d=3 -f lavfi -i testsrc2=s=320x240:d=1 -map 0:a -map 1:v -frames:v 1 -c:a aac -c:v mjpeg "
     "-disposition:v attached_pic",
     nullptr, false, 3.0},
    // A header that states 10 hours for 3 s of content: the length is what the file holds.
    {"mp4_stating_10h", "content_3s.mp4", VideoSource(160, 120, 25, 3) + " " + ToneSource(440, 44100, 2, 3) +
     " -c:v libx264 -c:a aac", nullptr, true, 3.0, true},
    {"mkv_stating_10h", "content_3s.mkv", VideoSource(160, 120, 25, 3) + " " + ToneSource(440, 44100, 2, 3) +
     " -c:v libx264 -c:a aac", nullptr, true, 3.0, true},
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProbeCaseTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeCaseTest, TakesWhatConvertsAndTellsItsLength) {
  const ProbeCase& c = GetParam();
  TempDir dir;
  std::string src = Fixture(c.fixture, c.args);
  if (c.statesTenHours) {
    src = StatingTenHours(dir, src);
    EXPECT_NEAR(Probe(src).formatDuration, 36000.0, 1.0) << "the stated length";
  }
  const ProbeResult r = ProbeMediaPath(src);
  if (c.refusal) {
    EXPECT_EQ(r.code, kProbeCannotOpen);
    EXPECT_EQ(r.failReason, c.refusal);
    return;
  }
  ASSERT_EQ(r.code, kProbeOk) << r.failReason;
  EXPECT_EQ(r.videoStream >= 0, c.video);
  if (!c.video) {
    EXPECT_GE(r.audioStream, 0);
  }
  EXPECT_NEAR(r.duration / 1e6, c.seconds, 0.1);
  // And it converts, in its length.
  const std::string out = dir / "out.mp4";
  auto job = MakeJob({{src, out, 0, -1}}, Mp4Defaults(160, 120));
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  const MediaInfo info = Probe(out);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_EQ(info.Count("video"), c.video ? 1 : 0);
  const StreamInfo* longest = c.video ? info.Video() : info.Audio();
  EXPECT_NEAR(longest->Span(), c.seconds, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Probe, ProbeCaseTest, ::testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- HDR and the colour description -----------------------------------------------------

// A grey ramp from black to 1000 cd/m2 in PQ, BT.2020, 10 bits, and what ffprobe says.
std::string PqRamp() {
  return Fixture("pq_ramp_320x180.mkv",
                 "-f lavfi -i " +
                     Quote("color=c=black:s=320x180:r=25:d=1,format=gbrpf32le,"
                           "geq=r='pow(X/W,2.4)*10':g='pow(X/W,2.4)*10':b='pow(X/W,2.4)*10',"
                           "zscale=tin=linear:pin=2020:t=smpte2084:p=2020:m=2020_ncl:r=limited:npl=100,"
                           "format=yuv420p10le") +
                     " -c:v ffv1 -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -color_range tv");
}

// Mean luma of the column band [from, to) of the width at 0.5 s.
double BandLuma(const std::string& path, double from, double to) {
  int w = 0, h = 0;
  const std::vector<uint8_t> g = GrayPicture(path, 0.5, &w, &h);
  if (g.empty()) return -1;
  double sum = 0;
  int n = 0;
  for (int y = h / 4; y < 3 * h / 4; ++y)
    for (int x = int(from * w); x < int(to * w); ++x, ++n) sum += g[size_t(y) * w + x];
  return sum / n;
}

TEST(Hdr, APqSourceIsToneMappedToSdrBt709) {
  const std::string src = PqRamp();
  EXPECT_EQ(Probed(src, "stream=color_range,color_space,color_transfer,color_primaries"),
            "color_range=tv\ncolor_space=bt2020nc\ncolor_transfer=smpte2084\ncolor_primaries=bt2020\n");
  TempDir dir;
  const std::string out = dir / "out.mp4";
  auto job = MakeJob({{src, out, 0, -1}}, VideoSettings(kH264, 1000000, 320, 180, kAAC, 80000, 2, 44100));
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(Probed(out, "stream=color_range,color_space,color_transfer,color_primaries"),
            "color_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709\n");

  // (Levels as read back in grey, 0-255.) Black stays black; the 100 cd/m2 reference white
  // (at 38% of the ramp's width) comes out bright, where the PQ code read as SDR would be a
  // dull mid grey; the highlights keep their gradation instead of clipping to one white.
  const double black = BandLuma(out, 0.0, 0.04), white = BandLuma(out, 0.36, 0.40);
  const double high = BandLuma(out, 0.80, 0.84), top = BandLuma(out, 0.96, 1.0);
  const double asSdr = BandLuma(src, 0.36, 0.40);
  EXPECT_LT(black, 24);
  EXPECT_NEAR(asSdr, 130, 15) << "the fixture's code values";
  EXPECT_GT(white, asSdr + 25) << "washed out";
  EXPECT_GT(top, 200);
  EXPECT_GT(top - high, 4) << "highlights clipped";
  EXPECT_GT(high - white, 10);
}

struct ColourCase {
  const char* name;
  const char* fixture;
  std::string args;
  int width, height;
  const char* expected;  // ffprobe's color_range, color_space, color_transfer, color_primaries
};

const ColourCase kColourCases[] = {
    // HD BT.709 scaled to SD: the pixels keep their BT.709 matrix and are told so.
    {"hd_bt709_to_sd", "hd_bt709_1280x720.mp4",
     VideoSource(1280, 720, 25, 1) +
         " -c:v libx264 -crf 20 -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv",
     480, 320, "color_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709\n"},
    // An SD source that states nothing: BT.601 as every player takes it.
    {"sd_unstated", "sd_unstated_320x240.avi", VideoSource(320, 240, 25, 1) + " -c:v mpeg4", 480, 320,
     "color_range=tv\ncolor_space=smpte170m\ncolor_transfer=smpte170m\ncolor_primaries=smpte170m\n"},
    // Full range (JPEG levels) comes out in limited range, told so.
    {"full_range_bt601", "full_range_320x240.mp4",
     VideoSource(320, 240, 25, 1) +
         " -pix_fmt yuvj420p -c:v libx264 -crf 20 -color_range pc -colorspace bt470bg -color_primaries bt470bg "
         "-color_trc gamma28",
     320, 240, "color_range=tv\ncolor_space=bt470bg\ncolor_transfer=bt470bg\ncolor_primaries=bt470bg\n"},
    // Numbers no standard defines count as unstated, not copied into the output.
    {"numbers_out_of_range", "colour205_320x240.mpg",
     VideoSource(320, 240, 25, 1) + " -c:v mpeg2video -color_primaries 205 -color_trc 205 -colorspace 205",
     480, 320, "color_range=tv\ncolor_space=smpte170m\ncolor_transfer=smpte170m\ncolor_primaries=smpte170m\n"},
};

class ColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourTest, TheOutputTellsTheColourOfItsPixels) {
  const ColourCase& c = GetParam();
  const std::string src = Fixture(c.fixture, c.args);
  TempDir dir;
  const std::string out = dir / "out.mp4";
  auto job = MakeJob({{src, out, 0, -1}}, VideoSettings(kH264, 1000000, c.width, c.height, kAAC, 80000, 2, 44100));
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(Probed(out, "stream=color_range,color_space,color_transfer,color_primaries"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Colour, ColourTest, ::testing::ValuesIn(kColourCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanta::test
