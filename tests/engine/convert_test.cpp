// Every conversion type's codec pair and container, and every other encoder row, driven
// through the engine with the job fields set as the parameter mapping sets them; ffprobe
// then confirms codecs, frame sizes, sample rates, channels and lengths.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

using namespace tovanta::codec;

struct EncodeCase {
  const char* name;
  const char* ext;  // output extension: picks the container
  OutputSettings settings;
  const char* videoCodec;  // ffprobe's name; null: the output must have no video stream
  const char* audioCodec;
  // Audio-only types leave the video fields as an earlier probe or job left them.
  int32_t staleVideoCodec = 0;
  int32_t staleWidth = 0, staleHeight = 0;
};

// Types 0 to 10 with their default entries and, where a type offers several codecs, each of them.
const EncodeCase kTypeCases[] = {
    {"type0_mp4_mpeg4_aac", ".mp4", VideoSettings(kMPEG4, 512000, 480, 320, kAAC, 80000, 2, 44100), "mpeg4", "aac"},
    {"type1_3gp_h263_amrnb", ".3gp", VideoSettings(kH263, 120000, 352, 288, kAMR_NB, 6700, 1, 8000), "h263",
     "amr_nb"},
    {"type2_flv_flv1_mp3", ".flv", VideoSettings(kFLV1, 512000, 480, 320, kMP3, 80000, 2, 44100), "flv1", "mp3"},
    {"type3_wmv_wmv1_wmav1", ".wmv", VideoSettings(kWMV1, 512000, 480, 320, kWMAV1, 80000, 2, 44100), "wmv1",
     "wmav1"},
    {"type3_wmv_wmv2_wmav2", ".wmv", VideoSettings(kWMV2, 512000, 480, 320, kWMAV2, 80000, 2, 44100), "wmv2",
     "wmav2"},
    {"type4_asf_wmv1_wmav2", ".asf", VideoSettings(kWMV1, 512000, 480, 320, kWMAV2, 80000, 2, 44100), "wmv1",
     "wmav2"},
    {"type4_asf_wmv2_wmav1", ".asf", VideoSettings(kWMV2, 384000, 640, 480, kWMAV1, 64000, 2, 48000), "wmv2",
     "wmav1"},
    // Stale, valid H.264 settings: a video stream would be made from them if the engine ignored
    // the audio-only setting.
    {"type5_mp3_audio_only", ".mp3", AudioOnlySettings(kMP3, 80000, 2, 44100), nullptr, "mp3", kH264, 1280, 720},
    // Stale settings no video encoder takes: the file would fail if a video stream were made.
    {"type6_wma_audio_only", ".wma", AudioOnlySettings(kWMAV2, 80000, 2, 44100), nullptr, "wmav2", 0x7777, 3, 3},
    {"type7_swf_flv1_mp3", ".swf", VideoSettings(kFLV1, 512000, 480, 320, kMP3, 80000, 2, 44100), "flv1", "mp3"},
    {"type8_flv_h264_aac", ".flv", VideoSettings(kH264, 512000, 480, 320, kAAC, 80000, 2, 44100), "h264", "aac"},
    {"type9_avi_mpeg4_mp3", ".avi", VideoSettings(kMPEG4, 512000, 480, 320, kMP3, 80000, 2, 44100), "mpeg4", "mp3"},
    {"type9_avi_h264_mp2", ".avi", VideoSettings(kH264, 512000, 480, 320, kMP2, 192000, 2, 48000), "h264", "mp2"},
    {"type9_avi_xvid_pcm", ".avi", VideoSettings(kXVID, 512000, 480, 320, kPCM_S16LE, 80000, 2, 44100), "mpeg4",
     "pcm_s16le"},
    {"type10_mp4_h264_aac", ".mp4", VideoSettings(kH264, 512000, 720, 576, kAAC, 80000, 2, 44100), "h264", "aac"},
    {"type10_mp4_mpeg4_aac_48k", ".mp4", VideoSettings(kMPEG4, 900000, 720, 576, kAAC, 128000, 2, 48000), "mpeg4",
     "aac"},
};

// The remaining encoder rows, each in a container that carries it (tried with the ffmpeg tool:
// MPEG-1/2 and MJPEG go into avi, asf and mp4; DV and MS-MPEG-4 v3 into avi and asf, not mp4;
// AC-3 into all three). RealVideo 2.0 has a codec tag in none of the eleven types' containers
// (avi stores it untagged, as raw video), so it is checked in RealMedia, the one container the
// library muxes it into.
const EncodeCase kEncoderCases[] = {
    {"mpeg1video_avi_mp3", ".avi", VideoSettings(kMPEG1VIDEO, 900000, 480, 320, kMP3, 128000, 2, 44100),
     "mpeg1video", "mp3"},
    {"mpeg2video_mp4_ac3", ".mp4", VideoSettings(kMPEG2VIDEO, 900000, 640, 480, kAC3, 128000, 2, 48000),
     "mpeg2video", "ac3"},
    {"dvvideo_avi_720x576_25fps_mp2", ".avi",
     VideoSettings(kDVVIDEO, 1500000, 720, 576, kMP2, 128000, 2, 48000, 25.0), "dvvideo", "mp2"},
    {"mjpeg_avi_ac3", ".avi", VideoSettings(kMJPEG, 1500000, 320, 240, kAC3, 96000, 2, 44100), "mjpeg", "ac3"},
    {"msmpeg4v3_asf_wmav2", ".asf", VideoSettings(kMSMPEG4V3, 512000, 480, 320, kWMAV2, 80000, 2, 44100),
     "msmpeg4v3", "wmav2"},
    {"rv20_rm_ac3", ".rm", VideoSettings(kRV20, 512000, 320, 240, kAC3, 96000, 2, 44100), "rv20", "ac3"},
};

constexpr double kSourceSeconds = 3.0;
constexpr int kSourceFrames = 75;  // 3 s at 25 fps
constexpr int kToneHz = 440;

std::string Source() {
  // 25 fps pictures with motion and a 48 kHz stereo tone, so every type resamples.
  return Fixture("src_320x240_25fps_48k.mp4",
                 VideoSource(320, 240, 25, kSourceSeconds) + " " + ToneSource(kToneHz, 48000, 2, kSourceSeconds) +
                     " -c:v mpeg4 -q:v 3 -c:a aac -b:a 128k");
}

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, ConvertsWithTheChosenCodecsAndSettings) {
  const EncodeCase& c = GetParam();
  const OutputSettings& s = c.settings;
  TempDir dir;
  const std::string out = dir / (std::string("out") + c.ext);
  auto job = MakeJob({{Source(), out, 0.0, kSourceSeconds}}, s);
  if (s.audioOnly) {
    job->m_nVideoCodecId = c.staleVideoCodec;
    job->m_nVideoBitRate = 700000;
    job->m_nWidth = c.staleWidth;
    job->m_nHeight = c.staleHeight;
    job->m_dFrameRate = 25.0;
  }
  ReadBackExpectation expected;
  ReadBackResult checked;
  job->m_readBackExpectationForTest = [&expected](int, ReadBackExpectation& e) { expected = e; };
  job->m_readBackResultForTest = [&checked](int, const ReadBackResult& r) { checked = r; };
  // The plan asks for the sound to be decoded as it is written whatever the cores: the
  // outputs without pictures are then compared, the others still decoded whole.
  job->m_plan.checkAsWritten = true;
  RunJob(*job);

  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted)
      << StatusText(job->m_byFileStatus[0]) << ": " << job->m_failReasons[0];
  // The verdict, by comparison or by decoding, is the one decoding the file whole gives,
  // to the lengths.
  EXPECT_TRUE(checked.ok) << checked.reason;
  EXPECT_EQ(checked.compared, s.audioOnly);
  const ReadBackResult whole = ReadBackFile(out, expected, 1);
  EXPECT_TRUE(whole.ok) << whole.reason;
  EXPECT_FALSE(whole.compared);
  EXPECT_NEAR(checked.videoSeconds, whole.videoSeconds, 1e-3);
  EXPECT_NEAR(checked.audioSeconds, whole.audioSeconds, 1e-3);
  EXPECT_EQ(job->m_failReasons[0], "");
  EXPECT_EQ(job->m_nCurrentFile.load(), 1);
  EXPECT_EQ(job->m_nFileProgress.load(), 100);
  EXPECT_EQ(job->m_outputFiles[0], out);

  MediaInfo info = Probe(out, /*countFrames=*/true);
  ASSERT_TRUE(info.ok) << info.error;
  EXPECT_EQ(info.Count("video"), c.videoCodec ? 1 : 0);
  EXPECT_EQ(info.Count("audio"), 1);
  EXPECT_EQ(info.streams.size(), c.videoCodec ? 2u : 1u);

  if (c.videoCodec) {
    const StreamInfo* v = info.Video();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, c.videoCodec);
    EXPECT_EQ(v->width, s.width);
    EXPECT_EQ(v->height, s.height);
    // The source's rate is kept (or chosen equal): every picture, none invented, none held
    // back in an encoder at the end.
    EXPECT_GE(v->frames, kSourceFrames - 1);
    EXPECT_LE(v->frames, kSourceFrames);
    EXPECT_NEAR(v->Span(), kSourceSeconds, 0.2);
  }
  const StreamInfo* a = info.Audio();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->codec, c.audioCodec);
  EXPECT_EQ(a->sampleRate, s.sampleRate);
  EXPECT_EQ(a->channels, s.channels);
  EXPECT_NEAR(a->Span(), kSourceSeconds, 0.2);
  // Resampled, not sped up or slowed down.
  EXPECT_NEAR(ToneFrequency(out), kToneHz, kToneHz * 0.05);
  if (s.audioCodec != kAMR_NB && s.audioCodec != kPCM_S16LE) {
    // The chosen audio bit rate, which these encoders hold closely.
    EXPECT_NEAR(a->bytes * 8.0 / a->Span(), s.audioBitRate, s.audioBitRate * 0.15) << "audio bit rate";
  }
  if (s.audioCodec == kAMR_NB) {
    // Mode 6.7 kbit/s: 17 bytes of speech plus one header byte per 20 ms frame, 7200 bit/s
    // as stored; the neighbouring modes give 6400 and 8000.
    EXPECT_NEAR(a->bytes * 8.0 / a->Span(), 7200.0, 300.0);
  }

  EXPECT_EQ(DecodeErrors(out), "");
}

std::string CaseName(const ::testing::TestParamInfo<EncodeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(ConversionTypes, EncodeTest, ::testing::ValuesIn(kTypeCases), CaseName);
INSTANTIATE_TEST_SUITE_P(OtherEncoders, EncodeTest, ::testing::ValuesIn(kEncoderCases), CaseName);

// ---- frame sizes ----------------------------------------------------------------------------

// The frame-size entries that are not whole macroblocks, and the H.263 sizes, through the
// codecs of the types that offer them.
struct SizeCase {
  const char* ext;
  int32_t videoCodec, audioCodec;
  int width, height;
};

class FrameSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FrameSizeTest, TheOutputHasTheChosenSize) {
  const SizeCase& c = GetParam();
  const std::string src = Fixture("size_src_1s.mp4", VideoSource(320, 240, 25, 1) + " " +
                                                         ToneSource(440, 44100, 2, 1) + " -c:v mpeg4 -c:a aac");
  TempDir dir;
  OutputSettings s = VideoSettings(c.videoCodec, 512000, c.width, c.height, c.audioCodec, 80000, 2, 44100);
  if (c.audioCodec == kAMR_NB) s = VideoSettings(c.videoCodec, 120000, c.width, c.height, kAMR_NB, 6700, 1, 8000);
  const std::string out = dir / (std::string("out") + c.ext);
  auto job = MakeJob({{src, out, 0, 1}}, s);
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  MediaInfo info = Probe(out, /*countFrames=*/true);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  EXPECT_EQ(info.Video()->width, c.width);
  EXPECT_EQ(info.Video()->height, c.height);
  EXPECT_GE(info.Video()->frames, 24);
  EXPECT_EQ(DecodeErrors(out), "");
}

INSTANTIATE_TEST_SUITE_P(
    ConversionTypes, FrameSizeTest,
    ::testing::Values(SizeCase{".mp4", kMPEG4, kAAC, 320, 176}, SizeCase{".mp4", kMPEG4, kAAC, 720, 306},
                      SizeCase{".flv", kFLV1, kMP3, 640, 360}, SizeCase{".flv", kFLV1, kMP3, 720, 306},
                      SizeCase{".wmv", kWMV1, kWMAV2, 720, 306}, SizeCase{".asf", kWMV2, kWMAV2, 640, 360},
                      SizeCase{".swf", kFLV1, kMP3, 160, 120}, SizeCase{".flv", kH264, kAAC, 720, 306},
                      SizeCase{".avi", kXVID, kMP3, 640, 360}, SizeCase{".avi", kH264, kMP3, 640, 272},
                      SizeCase{".mp4", kH264, kAAC, 1280, 720}, SizeCase{".mp4", kMPEG4, kAAC, 960, 540},
                      SizeCase{".mp4", kH264, kAAC, 720, 480}, SizeCase{".3gp", kH263, kAMR_NB, 128, 96},
                      SizeCase{".3gp", kH263, kAMR_NB, 176, 144}, SizeCase{".3gp", kH263, kAMR_NB, 704, 576},
                      SizeCase{".3gp", kH263, kAMR_NB, 1408, 1152}),
    [](const auto& info) {
      std::string codec = info.param.videoCodec == kMPEG4   ? "mpeg4"
                          : info.param.videoCodec == kFLV1  ? "flv1"
                          : info.param.videoCodec == kWMV1  ? "wmv1"
                          : info.param.videoCodec == kWMV2  ? "wmv2"
                          : info.param.videoCodec == kXVID  ? "xvid"
                          : info.param.videoCodec == kH264  ? "h264"
                                                            : "h263";
      return codec + "_" + std::string(info.param.ext + 1) + "_" + std::to_string(info.param.width) + "x" +
             std::to_string(info.param.height);
    });

// ---- bit rates ----------------------------------------------------------------------------

// The AMR-NB mode follows the chosen bit rate: each 20 ms frame is one header byte plus the
// mode's speech bits.
struct AmrCase {
  int32_t bitRate;
  int frameBytes;
};

class AmrModeTest : public ::testing::TestWithParam<AmrCase> {};

TEST_P(AmrModeTest, FramesHaveTheModesSize) {
  const AmrCase& c = GetParam();
  const std::string src = Fixture("speechlike_2s.wav", ToneSource(440, 44100, 2, 2));
  TempDir dir;
  OutputSettings s = VideoSettings(kH263, 120000, 176, 144, kAMR_NB, c.bitRate, 1, 8000);
  auto job = MakeJob({{src, dir / "out.3gp", 0, 2}}, s);
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  MediaInfo info = Probe(dir / "out.3gp");
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Audio(), nullptr);
  EXPECT_EQ(info.Audio()->codec, "amr_nb");
  const double frames = info.Audio()->Span() / 0.020;
  ASSERT_GT(frames, 90);
  EXPECT_NEAR(info.Audio()->bytes / frames, c.frameBytes, 0.5);
}

INSTANTIATE_TEST_SUITE_P(ConversionTypes, AmrModeTest,
                         ::testing::Values(AmrCase{4750, 13}, AmrCase{5150, 14}, AmrCase{5900, 16},
                                           AmrCase{6700, 18}, AmrCase{7400, 20}, AmrCase{7950, 21},
                                           AmrCase{10200, 27}, AmrCase{12200, 32}),
                         [](const auto& info) { return "amr_" + std::to_string(info.param.bitRate); });

// A higher chosen video bit rate gives a clearly larger stream. (On clips this short the
// encoders' rate control overshoots, as it does in the ffmpeg tool, so only the ratio is held.)
struct VideoRateCase {
  const char* name;
  const char* ext;
  int32_t videoCodec;
  int32_t audioCodec;
  int width, height;
  int32_t low, high;
};

class VideoBitRateTest : public ::testing::TestWithParam<VideoRateCase> {};

TEST_P(VideoBitRateTest, FollowsTheChosenBitRate) {
  const VideoRateCase& c = GetParam();
  TempDir dir;
  int64_t bytes[2] = {0, 0};
  const int32_t rates[2] = {c.low, c.high};
  for (int i = 0; i < 2; ++i) {
    const std::string out = dir / (std::to_string(rates[i]) + c.ext);
    OutputSettings s = VideoSettings(c.videoCodec, rates[i], c.width, c.height, c.audioCodec, 64000, 2, 44100);
    if (c.audioCodec == kAMR_NB) {
      s.audioBitRate = 12200;
      s.channels = 1;
      s.sampleRate = 8000;
    }
    auto job = MakeJob({{Source(), out, 0, kSourceSeconds}}, s);
    RunJob(*job);
    ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
    MediaInfo info = Probe(out);
    ASSERT_TRUE(info.ok) << info.error;
    ASSERT_NE(info.Video(), nullptr);
    bytes[i] = info.Video()->bytes;
  }
  EXPECT_GT(double(bytes[1]), 2.0 * double(bytes[0]))
      << c.high << " bit/s gave " << bytes[1] << " bytes, " << c.low << " bit/s " << bytes[0];
}

INSTANTIATE_TEST_SUITE_P(
    ConversionTypes, VideoBitRateTest,
    ::testing::Values(VideoRateCase{"mpeg4_mp4", ".mp4", kMPEG4, kAAC, 480, 320, 128000, 1500000},
                      VideoRateCase{"h263_3gp", ".3gp", kH263, kAMR_NB, 352, 288, 40000, 512000},
                      VideoRateCase{"flv1_flv", ".flv", kFLV1, kMP3, 480, 320, 128000, 1500000},
                      VideoRateCase{"wmv2_wmv", ".wmv", kWMV2, kWMAV2, 480, 320, 128000, 1500000},
                      VideoRateCase{"h264_mp4", ".mp4", kH264, kAAC, 480, 320, 128000, 1500000},
                      VideoRateCase{"xvid_avi", ".avi", kXVID, kMP3, 480, 320, 128000, 1500000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanta::test
