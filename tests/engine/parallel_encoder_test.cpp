// Several encoders for one output: each output is converted twice from the same source,
// once with one encoder and once with four, and the two are compared with ffprobe and the
// ffmpeg tool: frame count, a key frame at the start of every group, continuous
// timestamps, bit rate, picture quality against the source, clean decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "engine/parallel/parallel_encoder.h"
#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

using namespace tovanta::codec;

constexpr int kFrames = 500;  // 20 s at 25 fps
constexpr int kGroup = 12;    // the decoder's group length the encoders take over
constexpr int kParallel = 4;

std::string Source() {
  return Fixture("src_320x240_25fps_20s.mp4", VideoSource(320, 240, 25, 20) + " " + ToneSource(440, 48000, 2, 20) +
                                                  " -c:v mpeg4 -q:v 2 -c:a aac -b:a 128k");
}

struct Packet {
  int64_t pts = 0, dts = 0, duration = 0, size = 0;
  bool key = false;
};

// The video packets of a file, in file order, timestamps in the stream's time base.
std::vector<Packet> VideoPackets(const std::string& path) {
  std::vector<Packet> packets;
  std::istringstream in(Run(std::string(FFPROBE_EXE) + " -v error -select_streams v:0 -show_entries " +
                            "packet=pts,dts,duration,size,flags -of csv=p=0 " + Quote(path)));
  std::string line;
  while (std::getline(in, line)) {
    // pts,dts,duration,size,flags
    std::istringstream row(line);
    std::string f[5];
    for (std::string& v : f) std::getline(row, v, ',');
    Packet p;
    // AVI stores decode times only.
    p.dts = std::atoll(f[1].c_str());
    p.pts = f[0] == "N/A" ? p.dts : std::atoll(f[0].c_str());
    if (f[1] == "N/A") p.dts = p.pts;
    p.duration = std::atoll(f[2].c_str());
    p.size = std::atoll(f[3].c_str());
    p.key = f[4].find('K') != std::string::npos;
    packets.push_back(p);
  }
  return packets;
}

// Mean PSNR (all planes) of the file's pictures against the source scaled to w x h.
double Psnr(const std::string& path, int w, int h) {
  const std::string out =
      Run(std::string(FFMPEG_EXE) + " -nostdin -i " + Quote(path) + " -i " + Quote(Source()) +
          " -lavfi \"[1:v]scale=" + std::to_string(w) + ":" + std::to_string(h) +
          ",format=yuv420p[ref];[0:v]format=yuv420p[out];[out][ref]psnr\" -f null - 2>&1");
  const size_t at = out.find("average:");
  return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + 8);
}

struct ParallelCase {
  const char* name;
  const char* ext;
  OutputSettings settings;
};

const ParallelCase kCases[] = {
    {"type3_wmv_wmv2", ".wmv", VideoSettings(kWMV2, 512000, 320, 240, kWMAV2, 80000, 2, 44100)},
    {"type4_asf_wmv1", ".asf", VideoSettings(kWMV1, 512000, 320, 240, kWMAV1, 80000, 2, 44100)},
    {"asf_msmpeg4v3", ".asf", VideoSettings(kMSMPEG4V3, 512000, 320, 240, kWMAV2, 80000, 2, 44100)},
    {"type2_flv_flv1", ".flv", VideoSettings(kFLV1, 512000, 320, 240, kMP3, 80000, 2, 44100)},
    {"type0_mp4_mpeg4", ".mp4", VideoSettings(kMPEG4, 512000, 320, 240, kAAC, 80000, 2, 44100)},
    {"type9_avi_mpeg4", ".avi", VideoSettings(kMPEG4, 512000, 320, 240, kMP3, 80000, 2, 44100)},
    {"mp4_mpeg2video", ".mp4", VideoSettings(kMPEG2VIDEO, 900000, 320, 240, kAC3, 128000, 2, 48000)},
    {"avi_mpeg1video", ".avi", VideoSettings(kMPEG1VIDEO, 900000, 320, 240, kMP3, 128000, 2, 44100)},
};

// Converts the source with this many encoders (the job plan's count) into out.
void Convert(const ParallelCase& c, const std::string& out, int encoders) {
  auto job = MakeJob({{Source(), out}}, c.settings);
  job->m_plan.encodersPerOutput = encoders;
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted)
      << StatusText(job->m_byFileStatus[0]) << ": " << job->m_failReasons[0];
}

class ParallelEncoderTest : public ::testing::TestWithParam<ParallelCase> {};

TEST_P(ParallelEncoderTest, MatchesOneEncoder) {
  const ParallelCase& c = GetParam();
  ASSERT_TRUE(ParallelVideoEncoder::TakesSeveral(c.settings.videoCodec));
  TempDir dir;
  const std::string single = dir / (std::string("single") + c.ext);
  const std::string parallel = dir / (std::string("parallel") + c.ext);
  ASSERT_NO_FATAL_FAILURE(Convert(c, single, 1));
  ASSERT_NO_FATAL_FAILURE(Convert(c, parallel, kParallel));

  const std::vector<Packet> one = VideoPackets(single);
  const std::vector<Packet> many = VideoPackets(parallel);
  ASSERT_EQ(one.size(), size_t(kFrames));
  ASSERT_EQ(many.size(), size_t(kFrames));
  const MediaInfo info = Probe(parallel, /*countFrames=*/true);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Video(), nullptr);
  EXPECT_EQ(info.Video()->frames, kFrames);
  ASSERT_NE(info.Audio(), nullptr);

  // Group structure: a key frame opens every group, in both outputs.
  int64_t oneBytes = 0, manyBytes = 0;
  bool sameBytes = true;
  for (int i = 0; i < kFrames; ++i) {
    if (i % kGroup == 0) {
      EXPECT_TRUE(one[i].key) << "single, packet " << i;
      EXPECT_TRUE(many[i].key) << "parallel, packet " << i;
    }
    // Timestamps: the same pictures at the same times, one period apart, decode times in
    // order and never after the picture's own.
    EXPECT_EQ(many[i].pts, one[i].pts) << "packet " << i;
    EXPECT_EQ(many[i].dts, one[i].dts) << "packet " << i;
    EXPECT_EQ(many[i].duration, one[i].duration) << "packet " << i;
    EXPECT_LE(many[i].dts, many[i].pts) << "packet " << i;
    if (i > 0) {
      EXPECT_GT(many[i].pts, many[i - 1].pts) << "packet " << i;
      EXPECT_GT(many[i].dts, many[i - 1].dts) << "packet " << i;
    }
    oneBytes += one[i].size;
    manyBytes += many[i].size;
    sameBytes = sameBytes && one[i].size == many[i].size;
  }
  // One picture per period from the first to the last (the same in both outputs).
  EXPECT_LE(many.back().pts - many.front().pts, int64_t(kFrames) * (one[kFrames - 1].pts - one[kFrames - 2].pts));
  // Other encoders' rate control gives other packets: equal sizes throughout would mean
  // the output fell back to one encoder.
  EXPECT_FALSE(sameBytes) << "the parallel output has the single encoder's packets";

  // Bit rate within 5% of one encoder's.
  EXPECT_NEAR(double(manyBytes) / double(oneBytes), 1.0, 0.05) << manyBytes << " vs " << oneBytes << " bytes";

  // Picture quality against the source within 0.5 dB of one encoder's.
  const double psnrOne = Psnr(single, c.settings.width, c.settings.height);
  const double psnrMany = Psnr(parallel, c.settings.width, c.settings.height);
  ASSERT_GT(psnrOne, 10.0);  // a number was read
  EXPECT_NEAR(psnrMany, psnrOne, 0.5);

  EXPECT_EQ(DecodeErrors(parallel), "");
  EXPECT_EQ(DecodeErrors(single), "");
}

INSTANTIATE_TEST_SUITE_P(Outputs, ParallelEncoderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParallelCase>& info) { return info.param.name; });

// The codecs whose output several encoders share: the native single-core encoders but
// H.263 (how many each output gets is the job plan's choice).
TEST(ParallelEncoderChoice, OnlyTheNativeOneCoreEncoders) {
  for (int codecId : {kWMV1, kWMV2, kMSMPEG4V3, kFLV1, kMPEG4, kMPEG1VIDEO, kMPEG2VIDEO})
    EXPECT_TRUE(ParallelVideoEncoder::TakesSeveral(codecId)) << "codec " << codecId;
  for (int codecId : {kH263, kH264, kXVID, kMJPEG, kDVVIDEO, kRV20, 0})
    EXPECT_FALSE(ParallelVideoEncoder::TakesSeveral(codecId)) << "codec " << codecId;
}

// An encoder opened from the settings, as the writer opens the first one.
CodecContextPtr OpenFirst(const char* name, const VideoEncoderSettings& settings) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) return nullptr;
  CodecContextPtr c(avcodec_alloc_context3(codec));
  settings.ApplyTo(c.get());
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
  return c;
}

VideoEncoderSettings SettingsFor(AVPixelFormat format, bool globalHeader) {
  VideoEncoderSettings s;
  s.bitRate = 700000;
  s.width = 320;
  s.height = 240;
  s.timeBase = {1, 25};
  s.frameRate = {25, 1};
  s.gopSize = 12;
  s.pixelFormat = format;
  s.matrix = AVCOL_SPC_BT470BG;
  s.primaries = AVCOL_PRI_BT470BG;
  s.transfer = AVCOL_TRC_GAMMA28;
  s.range = AVCOL_RANGE_MPEG;
  s.mbDecision = 2;
  s.threads = 1;  // as the engine opens the encoders that take several (slices change the headers)
  s.globalHeader = globalHeader;
  return s;
}

TEST(ParallelEncoderSettings, EveryEncoderOpensWithTheSameSettings) {
  struct Case {
    const char* encoder;
    AVPixelFormat format;
    bool globalHeader;
  };
  for (const Case& c : {Case{"mpeg4", AV_PIX_FMT_YUV420P, true}, Case{"wmv2", AV_PIX_FMT_YUV420P, true},
                        Case{"flv", AV_PIX_FMT_YUV420P, false}, Case{"mpeg1video", AV_PIX_FMT_YUV420P, false}}) {
    SCOPED_TRACE(c.encoder);
    const VideoEncoderSettings settings = SettingsFor(c.format, c.globalHeader);
    CodecContextPtr first = OpenFirst(c.encoder, settings);
    ASSERT_NE(first, nullptr);
    ParallelVideoEncoder parallel;
    ASSERT_EQ(parallel.Open(first.get(), settings, 3), 0);
    ASSERT_EQ(parallel.Instances(), 3);
    for (int i = 1; i < 3; ++i) {
      const AVCodecContext* a = first.get();
      const AVCodecContext* b = parallel.Encoder(i);
      EXPECT_EQ(b->bit_rate, a->bit_rate);
      EXPECT_EQ(b->bit_rate_tolerance, a->bit_rate_tolerance);
      EXPECT_EQ(b->width, a->width);
      EXPECT_EQ(b->height, a->height);
      EXPECT_EQ(av_cmp_q(b->time_base, a->time_base), 0);
      EXPECT_EQ(av_cmp_q(b->framerate, a->framerate), 0);
      EXPECT_EQ(b->gop_size, a->gop_size);
      EXPECT_EQ(b->pix_fmt, a->pix_fmt);
      EXPECT_EQ(b->max_b_frames, a->max_b_frames);
      EXPECT_EQ(b->colorspace, a->colorspace);
      EXPECT_EQ(b->color_primaries, a->color_primaries);
      EXPECT_EQ(b->color_trc, a->color_trc);
      EXPECT_EQ(b->color_range, a->color_range);
      EXPECT_EQ(av_cmp_q(b->sample_aspect_ratio, a->sample_aspect_ratio), 0);
      EXPECT_EQ(b->mb_decision, a->mb_decision);
      EXPECT_EQ(b->qmin, a->qmin);
      EXPECT_EQ(b->qmax, a->qmax);
      EXPECT_EQ(b->flags, a->flags);
      EXPECT_EQ(b->thread_count, 1);
    }
  }
}

TEST(ParallelEncoderSettings, WhereTheFurtherEncodersCannotBeHadTheFirstKeepsItsOwnTolerance) {
  // Settings the first encoder was not opened with make other headers: the further
  // encoders are refused and the first goes on alone, as it was opened.
  const VideoEncoderSettings settings = SettingsFor(AV_PIX_FMT_YUV420P, true);
  CodecContextPtr first = OpenFirst("mpeg4", settings);
  ASSERT_NE(first, nullptr);
  const int tolerance = first->bit_rate_tolerance;
  ASSERT_GT(tolerance, 0);
  VideoEncoderSettings other = settings;
  other.width = 352;
  other.height = 288;
  {
    ParallelVideoEncoder parallel;
    EXPECT_EQ(parallel.Open(first.get(), other, 4), AVERROR(EINVAL));
  }
  EXPECT_EQ(first->bit_rate_tolerance, tolerance);
  // Opened, the count's share of it: several encoders drift further than one.
  ParallelVideoEncoder parallel;
  ASSERT_EQ(parallel.Open(first.get(), settings, 4), 0);
  EXPECT_EQ(first->bit_rate_tolerance, static_cast<int>(tolerance / 2.0));
}

}  // namespace
}  // namespace tovanta::test
