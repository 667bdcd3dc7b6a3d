// Sources the worker must not get wrong: several or unusual audio streams, sources with one
// kind of stream, odd time bases, and a preview that cannot start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

using namespace tovanta::codec;

// ---- audio -------------------------------------------------------------------------------

struct AudioCase {
  // Becomes the test's name suffix through the generator given to INSTANTIATE_TEST_SUITE_P, so it
  // must be unique within the table and hold only letters, digits and underscores.
  const char* name;
  // File name handed to Fixture together with args. Rows that share a name also share the
  // arguments, as the four big-packet rows do; a new recipe needs a new name, so that one name
  // stands for one source.
  const char* fixture;
  std::string args;  // ffmpeg arguments that make the source
  // Output extension, dot included. Besides naming the output it picks the video codec in the test
  // body: ".flv" gives kFLV1, ".wmv" gives kWMV2, the rest kMPEG4.
  const char* ext;
  int32_t audioCodec;
  int sampleRate, channels;
  const char* codecName;
  // In the two-stream rows the pitch is what tells which stream was converted, as codec, rate and
  // length would come out alike for either.
  int toneHz;  // the tone the output must carry
  double seconds;
};

// The streams are mapped in the order video, first tone, second tone, so a:0 and a:1 in the
// disposition strings mean the first and second pair of arguments. With (440, 22050, 1000, 48000)
// the source holds 440 Hz mono at a:0 and 1000 Hz stereo at a:1. Dispositions are left to the
// caller, who appends them.
std::string TwoAudioStreams(int firstHz, int firstRate, int secondHz, int secondRate) {
  // Video, then a mono tone, then a stereo tone of another pitch and rate.
  return VideoSource(160, 120, 25, 2) + " " + ToneSource(firstHz, firstRate, 1, 2) + " " +
         ToneSource(secondHz, secondRate, 2, 2) + " -map 0 -map 1 -map 2 -c:v mpeg4 -c:a aac";
}

// Dispositions set by hand (the ffmpeg tool flags the first stream of each kind otherwise).
const std::string kSecondAudioDefault = " -disposition:v:0 default -disposition:a:0 0 -disposition:a:1 default";
// Both tones lose the flag, so the row that uses this depends on stream order and not on a flag.
const std::string kNoAudioDefault = " -disposition:v:0 default -disposition:a:0 0 -disposition:a:1 0";

// Eight channels at 48 kHz in packets of one second (768000 bytes each).
const std::string kBigPackets = VideoSource(160, 120, 25, 2) +
                                " -f lavfi -i sine=f=440:r=48000:d=2:samples_per_frame=48000,"
                                "aformat=channel_layouts=7.1 -c:v mpeg4 -c:a pcm_s16le";

// The row pairs rule out lucky picks. The default second stream has the higher rate in the first
// row and the lower one in the reversed row, so choosing by rate fails one of them. Choosing by
// channel count would pass both, since the second tone is stereo in either, but fails the rows
// that expect the mono first stream. In the big-packet rows one packet holds 48000 samples a
// channel and has to be cut into many encoder frames: AAC takes 1024 samples a frame, MP2 1152.
const AudioCase kAudioCases[] = {
    // The stream flagged default is taken, else the first.
    {"default_second_of_two_streams", "two_audio_440_1000_default_2nd.mkv",
     TwoAudioStreams(440, 22050, 1000, 48000) + kSecondAudioDefault, ".mp4", kAAC, 44100, 2, "aac", 1000, 2},
    {"default_second_of_two_streams_reversed", "two_audio_1000_440_default_2nd.mkv",
     TwoAudioStreams(1000, 48000, 440, 22050) + kSecondAudioDefault, ".mp4", kAAC, 44100, 2, "aac", 440, 2},
    {"first_of_two_streams_none_default", "two_audio_1000_440_no_default.mkv",
     TwoAudioStreams(1000, 48000, 440, 22050) + kNoAudioDefault, ".mp4", kAAC, 44100, 2, "aac", 1000, 2},
    {"first_of_two_streams_flagged_default_mp4", "two_audio_440_1000_default_1st.mp4",
     TwoAudioStreams(440, 22050, 1000, 48000) + " -disposition:a:0 default -disposition:a:1 0", ".mp4", kAAC, 44100,
     2, "aac", 440, 2},
    {"default_second_of_two_streams_mp4", "two_audio_440_1000_default_2nd.mp4",
     TwoAudioStreams(440, 22050, 1000, 48000) + kSecondAudioDefault, ".mp4", kAAC, 44100, 2, "aac", 1000, 2},
    {"surround_5_1_to_stereo_aac", "surround51_48k.mp4",
     VideoSource(160, 120, 25, 2) + " " + ToneSource(440, 48000, 6, 2) + " -c:v mpeg4 -c:a aac", ".mp4", kAAC,
     44100, 2, "aac", 440, 2},
    {"mono_8k_to_stereo_44k_aac", "mono_8k.avi",
     VideoSource(160, 120, 25, 2) + " " + ToneSource(440, 8000, 1, 2) + " -c:v mpeg4 -c:a pcm_s16le", ".mp4", kAAC,
     44100, 2, "aac", 440, 2},
    {"mono_8k_to_stereo_mp3_flv", "mono_8k.avi",
     VideoSource(160, 120, 25, 2) + " " + ToneSource(440, 8000, 1, 2) + " -c:v mpeg4 -c:a pcm_s16le", ".flv", kMP3,
     44100, 2, "mp3", 440, 2},
    {"big_packets_8ch_to_aac", "pcm_8ch_48k_big_packets.mkv", kBigPackets, ".mp4", kAAC, 44100, 2, "aac", 440, 2},
    {"big_packets_8ch_to_pcm", "pcm_8ch_48k_big_packets.mkv", kBigPackets, ".avi", kPCM_S16LE, 44100, 2,
     "pcm_s16le", 440, 2},
    {"big_packets_8ch_to_mp2", "pcm_8ch_48k_big_packets.mkv", kBigPackets, ".avi", kMP2, 48000, 2, "mp2", 440, 2},
    {"big_packets_8ch_to_wmav2", "pcm_8ch_48k_big_packets.mkv", kBigPackets, ".wmv", kWMAV2, 44100, 2, "wmav2",
     440, 2},
};

class AudioTest : public ::testing::TestWithParam<AudioCase> {};

// Runs one job per row, then judges the written file from outside by probing and decoding it. The
// worker's own status is just the gate before that.
TEST_P(AudioTest, ConvertsTheRightStreamToTheChosenFormat) {
  const AudioCase& c = GetParam();
  const std::string src = Fixture(c.fixture, c.args);
  TempDir dir;
  // The rows name no video codec, so it is derived from the extension. A codec that does not suit
  // the container would fail the row for its pictures, not its sound.
  const int32_t videoCodec = std::string(c.ext) == ".flv" ? kFLV1 : std::string(c.ext) == ".wmv" ? kWMV2 : kMPEG4;
  // MP2 is asked for 192000 bits/s, the other codecs for 80000. For PCM the real rate follows from
  // the format instead: 44100 * 2 * 16 = 1411200 bits/s.
  const OutputSettings s = VideoSettings(videoCodec, Mp4Defaults().videoBitRate, 160, 120, c.audioCodec,
                                         c.audioCodec == kMP2 ? 192000 : 80000, c.channels, c.sampleRate);
  const std::string out = dir / (std::string("out") + c.ext);
  auto job = MakeJob({{src, out, 0, c.seconds}}, s);
  RunJob(*job);
  // Fatal, because without a converted file the checks below would report follow-on errors and
  // bury the reason.
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];

  MediaInfo info = Probe(out);
  ASSERT_TRUE(info.ok) << info.error;
  // A source with two audio streams must still give one. The assertion also comes before the
  // pointer from Audio() is used, so there is a stream for it to point at.
  ASSERT_EQ(info.Count("audio"), 1);
  const StreamInfo* a = info.Audio();
  EXPECT_EQ(a->codec, c.codecName);
  EXPECT_EQ(a->sampleRate, c.sampleRate);
  EXPECT_EQ(a->channels, c.channels);
  EXPECT_NEAR(a->Span(), c.seconds, 0.15);
  // Five percent means 418 to 462 Hz for the 440 Hz tone and 950 to 1050 Hz for the 1000 Hz tone.
  // The windows do not overlap, so the wrong stream cannot pass.
  EXPECT_NEAR(ToneFrequency(out), c.toneHz, c.toneHz * 0.05);
  EXPECT_EQ(DecodeErrors(out), "");
}

INSTANTIATE_TEST_SUITE_P(Audio, AudioTest, ::testing::ValuesIn(kAudioCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- one kind of stream ------------------------------------------------------------------

TEST(StreamKinds, AudioOnlySourceToAnMp4TypeGivesOneAudioStream) {
  const std::string src = Fixture("tone_only_3s.m4a", ToneSource(440, 48000, 2, 3) + " -c:a aac");
  TempDir dir;
  // The settings ask for pictures as well, but the source has none. The output must then hold the
  // sound alone, without an empty video stream beside it.
  auto job = MakeJob({{src, dir / "out.mp4", 0, 3}}, Mp4Defaults());
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  // Progress has to reach 100 from the sound alone, as there are no picture times to measure it
  // by.
  EXPECT_EQ(job->m_nFileProgress.load(), 100);

  MediaInfo info = Probe(dir / "out.mp4");
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_EQ(info.streams.size(), 1u);
  EXPECT_EQ(info.streams[0].type, "audio");
  // Audio takes index 0 when no video stream is written; a fixed numbering with video at 0 and
  // audio at 1 would show here.
  EXPECT_EQ(info.streams[0].index, 0);
  EXPECT_EQ(info.streams[0].codec, "aac");
  EXPECT_NEAR(info.streams[0].Span(), 3.0, 0.15);
  EXPECT_EQ(DecodeErrors(dir / "out.mp4"), "");
}

TEST(StreamKinds, VideoOnlySourceGivesOneVideoStream) {
  const std::string src = Fixture("pictures_only_3s.mp4", VideoSource(320, 240, 25, 3) + " -c:v mpeg4");
  TempDir dir;
  auto job = MakeJob({{src, dir / "out.mp4", 0, 3}}, Mp4Defaults());
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(job->m_nFileProgress.load(), 100);

  MediaInfo info = Probe(dir / "out.mp4", /*countFrames=*/true);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_EQ(info.streams.size(), 1u);
  EXPECT_EQ(info.streams[0].type, "video");
  EXPECT_EQ(info.streams[0].codec, "mpeg4");
  // The size comes from the settings, not from the source: 320x240 goes in, and the 480x320 of
  // Mp4Defaults() without arguments comes out.
  EXPECT_EQ(info.streams[0].width, 480);
  EXPECT_EQ(info.streams[0].height, 320);
  // 25 pictures a second for 3 s make 75; one may be missing at the end.
  EXPECT_GE(info.streams[0].frames, 74);
  EXPECT_EQ(DecodeErrors(dir / "out.mp4"), "");
}

// ---- audio whose format changes mid-stream ---------------------------------------------------

// Two raw audio files played one after the other (as a capture or a joined download gives
// them): the second half has another channel count and sample rate.
struct FormatChangeCase {
  const char* name;
  const char* ext;  // raw stream the two halves are written in
  const char* codec;
  int firstRate, firstChannels, secondRate, secondChannels;
  bool audioOnly;  // into the MP3 type, else MP4
};

// The change goes both ways, since the second half may bring more or less data than the first.
// From 44100 Hz stereo to 22050 Hz mono, for instance, the samples per second fall from 88200 to
// 22050.
const FormatChangeCase kFormatChangeCases[] = {
    {"mp3_mono_22k_then_stereo_44k_to_mp3", ".mp3", "libmp3lame", 22050, 1, 44100, 2, true},
    {"mp3_stereo_44k_then_mono_22k_to_mp3", ".mp3", "libmp3lame", 44100, 2, 22050, 1, true},
    {"mp3_stereo_44k_then_mono_22k_to_mp4", ".mp3", "libmp3lame", 44100, 2, 22050, 1, false},
    {"aac_stereo_48k_then_mono_16k_to_mp4", ".aac", "aac", 48000, 2, 16000, 1, false},
};

class FormatChangeTest : public ::testing::TestWithParam<FormatChangeCase> {};

TEST_P(FormatChangeTest, BothHalvesComeOutAtTheirOwnSpeed) {
  const FormatChangeCase& c = GetParam();
  // Makes one half, or names it: 22050 and 1 with ".mp3" give tone_440_22050_1ch_2s.mp3. The codec
  // is not part of the name, so an extension has to keep to one codec throughout the table.
  const auto half = [&](int rate, int channels) {
    return Fixture(std::string("tone_440_") + std::to_string(rate) + "_" + std::to_string(channels) + "ch_2s" + c.ext,
                   ToneSource(440, rate, channels, 2) + " -c:a " + c.codec);
  };
  TempDir dir;
  // Joining by bytes works because MP3 and raw AAC streams are runs of frames that each carry
  // their own rate and channel header. A format with one header for the whole file, such as WAV,
  // could not be joined like this.
  const std::string src = dir / (std::string("joined") + c.ext);
  WriteBytes(src, ReadBytes(half(c.firstRate, c.firstChannels)) + ReadBytes(half(c.secondRate, c.secondChannels)));
  const std::string out = dir / (c.audioOnly ? "out.mp3" : "out.mp4");
  // The MP3 rows ask for 44100 Hz stereo, so one half already has the output's format while the
  // other must be resampled and widened from mono.
  const OutputSettings s = c.audioOnly ? AudioOnlySettings(kMP3, 80000, 2, 44100) : Mp4Defaults();
  auto job = MakeJob({{src, out, 0, 4}}, s);
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];

  MediaInfo info = Probe(out);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_EQ(info.Count("audio"), 1);
  // Samples of either half read at the other half's rate would stretch or squeeze it.
  EXPECT_NEAR(info.Audio()->Span(), 4.0, 0.2);
  // A wrong rate shifts the pitch too. A 22050 Hz half read as 44100 Hz would last 1 s instead of
  // 2 and sound at 880 Hz; the whole would then be about 3 s long, outside the 3.8 to 4.2 s
  // allowed above.
  EXPECT_NEAR(ToneFrequency(out), 440, 440 * 0.05);
  EXPECT_EQ(DecodeErrors(out), "");
}

INSTANTIATE_TEST_SUITE_P(FormatChange, FormatChangeTest, ::testing::ValuesIn(kFormatChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- time bases ----------------------------------------------------------------------------

// A phone-style variable-rate video: 1/90000 time base, jittered picture times, so the
// stream's base frame rate comes out as 90000/1 and its average rate as an odd fraction.
struct KeepRateCase {
  const char* name;
  const char* ext;
  int32_t videoCodec, audioCodec;
  const char* codecName;
  int width, height;
  int32_t audioBitRate, sampleRate, channels;
};

class VariableRateTest : public ::testing::TestWithParam<KeepRateCase> {};

TEST_P(VariableRateTest, KeepingTheRateOfA90kHzSourceConverts) {
  const KeepRateCase& c = GetParam();
  // Picture N is shown at N*3000 ticks of 1/90000 s plus a jitter below 1500 ticks. That averages
  // 30 pictures a second, and since the jitter stays under half the spacing, the times still rise:
  // neighbours lie 1501 to 4499 ticks apart. The recipe uses no value of the row, so the rows
  // differ in their output alone.
  const std::string src = Fixture(
      "vfr_90k_3s.mp4", VideoSource(160, 120, 30, 3) + " " + ToneSource(440, 44100, 2, 3) +
                            " -vf " + Quote("settb=1/90000,setpts=N*3000+floor(random(0)*1500)") +
                            " -fps_mode vfr -enc_time_base:v 1/90000 -video_track_timescale 90000"
                            " -c:v libx264 -bf 0 -c:a aac");
  MediaInfo source = Probe(src);
  ASSERT_TRUE(source.ok);
  // Checks the source, not the worker. If the ffmpeg tool made a tamer file, the rows would pass
  // without meeting the case they are for.
  ASSERT_EQ(source.Video()->rFrameRate, "90000/1") << "fixture no longer has the odd rate";

  TempDir dir;
  // Frame rate 0.0: keep the source's rate.
  const OutputSettings s = VideoSettings(c.videoCodec, Mp4Defaults().videoBitRate, c.width, c.height, c.audioCodec,
                                         c.audioBitRate, c.channels, c.sampleRate);
  const std::string out = dir / (std::string("out") + c.ext);
  auto job = MakeJob({{src, out, 0, 3}}, s);
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];

  MediaInfo info = Probe(out, /*countFrames=*/true);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  EXPECT_EQ(info.Video()->codec, c.codecName);
  // 30 pictures a second for 3 s make 90, and up to five may be lost to the uneven times. Taking
  // the base rate of 90000/1 at its word would call for 270000.
  EXPECT_LE(info.Video()->frames, 90);
  EXPECT_GE(info.Video()->frames, 85);
  EXPECT_NEAR(info.Video()->Span(), 3.0, 0.15);
  ASSERT_NE(info.Audio(), nullptr);
  // The sound is measured against the pictures and not against 3.0, since a wrong picture rate
  // would let the two drift apart.
  EXPECT_NEAR(info.Video()->Span(), info.Audio()->Span(), 0.1);
  EXPECT_EQ(DecodeErrors(out), "");
}

// The numbers are bound to the codecs. H.263 takes a few fixed picture sizes, 352x288 among them,
// and AMR-NB is 8000 Hz mono, so that row cannot take over the values of the others.
INSTANTIATE_TEST_SUITE_P(
    KeepFrameRate, VariableRateTest,
    ::testing::Values(KeepRateCase{"mpeg4_mp4", ".mp4", kMPEG4, kAAC, "mpeg4", 480, 320, 80000, 44100, 2},
                      KeepRateCase{"h263_3gp", ".3gp", kH263, kAMR_NB, "h263", 352, 288, 6700, 8000, 1},
                      KeepRateCase{"xvid_avi", ".avi", kXVID, kMP3, "mpeg4", 480, 320, 80000, 44100, 2},
                      KeepRateCase{"flv1_flv", ".flv", kFLV1, kMP3, "flv1", 480, 320, 80000, 44100, 2},
                      KeepRateCase{"wmv2_wmv", ".wmv", kWMV2, kWMAV2, "wmv2", 480, 320, 80000, 44100, 2},
                      KeepRateCase{"h264_mp4", ".mp4", kH264, kAAC, "h264", 720, 576, 80000, 44100, 2},
                      KeepRateCase{"mpeg1video_avi", ".avi", kMPEG1VIDEO, kMP2, "mpeg1video", 480, 320, 128000, 44100, 2},
                      KeepRateCase{"mpeg2video_mp4", ".mp4", kMPEG2VIDEO, kAC3, "mpeg2video", 480, 320, 128000, 48000, 2},
                      KeepRateCase{"msmpeg4v3_asf", ".asf", kMSMPEG4V3, kWMAV2, "msmpeg4v3", 480, 320, 80000, 44100, 2},
                      KeepRateCase{"mjpeg_avi", ".avi", kMJPEG, kAC3, "mjpeg", 320, 240, 96000, 44100, 2},
                      KeepRateCase{"rv20_rm", ".rm", kRV20, kAC3, "rv20", 320, 240, 96000, 44100, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// MPEG-TS counts time in 1/90000 s, so a picture at 30000/1001 a second lasts 3003 ticks. Two
// seconds hold 59.94 pictures, hence the bounds of 58 and 60.
TEST(KeepFrameRate, MpegTsSourceConvertsToMpeg4) {
  const std::string src = Fixture("ntsc_2s.ts", VideoSource(160, 120, 30000.0 / 1001, 2) + " " +
                                                    ToneSource(440, 48000, 2, 2) + " -c:v mpeg2video -c:a mp2");
  TempDir dir;
  auto job = MakeJob({{src, dir / "out.mp4", 0, 2}}, Mp4Defaults());
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  MediaInfo info = Probe(dir / "out.mp4", /*countFrames=*/true);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  EXPECT_GE(info.Video()->frames, 58);
  EXPECT_LE(info.Video()->frames, 60);
  EXPECT_NEAR(info.Video()->Span(), 2.0, 0.15);
  EXPECT_EQ(DecodeErrors(dir / "out.mp4"), "");
}

// ---- preview that cannot start ---------------------------------------------------------------

struct PreviewEnv {
  const char* name;
  std::optional<std::string> display, driver;  // nullopt: unset
};

// The environment belongs to the whole process, so a row's changes must be undone or later tests
// would start with them. SetUp keeps three variables, the test body sets two of them, and TearDown
// puts back all three.
class PreviewStartFailureTest : public ::testing::TestWithParam<PreviewEnv> {
 protected:
  void SetUp() override {
    Save("DISPLAY", &m_display);
    Save("SDL_VIDEODRIVER", &m_driver);
    Save("SDL_WINDOWID", &m_window);
    // No row sets this one. Clearing it keeps a window id inherited from the calling shell away
    // from SDL.
    unsetenv("SDL_WINDOWID");
  }
  // GoogleTest calls this even when an ASSERT has left the test body early, so the restore does
  // not depend on the test passing.
  void TearDown() override {
    Restore("DISPLAY", m_display);
    Restore("SDL_VIDEODRIVER", m_driver);
    Restore("SDL_WINDOWID", m_window);
  }
  // Copies the text at once, since the pointer from getenv may go stale when the variable is
  // changed. An unset variable leaves the target without a value, which Restore turns back into
  // unset and not into an empty string.
  static void Save(const char* name, std::optional<std::string>* into) {
    if (const char* v = std::getenv(name)) *into = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    // The last argument of setenv makes it replace a present value; with 0 the row's value would
    // stay.
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  static void Apply(const char* name, const std::optional<std::string>& value) { Restore(name, value); }

  std::optional<std::string> m_display, m_driver, m_window;
};

TEST_P(PreviewStartFailureTest, TheFilesConvertWithoutPreview) {
  const PreviewEnv& env = GetParam();
  // Set before the job exists, so the worker finds the values when it tries the preview, and no
  // setenv runs beside a getenv in the worker's thread.
  Apply("DISPLAY", env.display);
  Apply("SDL_VIDEODRIVER", env.driver);
  const std::string src = Fixture("preview_src_1s.mp4", VideoSource(160, 120, 25, 1) + " " +
                                                            ToneSource(440, 44100, 2, 1) + " -c:v mpeg4 -c:a aac");
  TempDir dir;
  // Two files, so that the second shows whether a failed preview start spoils the rest of the job.
  auto job = MakeJob({{src, dir / "one.mp4", 0, 1}, {src, dir / "two.mp4", 0, 1}}, Mp4Defaults(160, 120));
  job->m_bPreview = true;
  RunJob(*job);  // a process exit here fails the test run

  EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(job->m_byFileStatus[1], kStatusConverted) << job->m_failReasons[1];
  EXPECT_EQ(job->m_nCurrentFile.load(), 2);
  for (const char* name : {"one.mp4", "two.mp4"}) {
    MediaInfo info = Probe(dir / name);
    ASSERT_TRUE(info.ok) << name << ": " << info.error;
    EXPECT_EQ(DecodeErrors(dir / name), "") << name;
  }
}

// The first row leaves the choice of driver to SDL, the second demands X11 without a display, the
// third names a display that should not answer, and the last names a driver SDL does not know.
INSTANTIATE_TEST_SUITE_P(
    Preview, PreviewStartFailureTest,
    ::testing::Values(PreviewEnv{"no_display", std::nullopt, std::nullopt},
                      PreviewEnv{"no_display_x11_driver", std::nullopt, std::string("x11")},
                      PreviewEnv{"unreachable_display", std::string(":4242"), std::string("x11")},
                      PreviewEnv{"unknown_driver", std::string(":4242"), std::string("no-such-driver")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanta::test
