#include "engine/output/encoder_choice.h"

#include <cmath>
#include <string>

#include "engine/job_record.h"

namespace tovanta {

const char* VideoEncoderName(int codecId) {
  switch (codecId) {
    case codec::kH263: return "h263";
    case codec::kMPEG4: return "mpeg4";
    case codec::kFLV1: return "flv";
    case codec::kWMV1: return "wmv1";
    case codec::kWMV2: return "wmv2";
    case codec::kXVID: return "libxvid";
    case codec::kMPEG2VIDEO: return "mpeg2video";
    case codec::kMPEG1VIDEO: return "mpeg1video";
    case codec::kDVVIDEO: return "dvvideo";
    case codec::kRV20: return "rv20";
    case codec::kMJPEG: return "mjpeg";
    case codec::kMSMPEG4V3: return "msmpeg4";
    case codec::kH264: return "libx264";
    default: return nullptr;
  }
}

const char* AudioEncoderName(int codecId) {
  switch (codecId) {
    case codec::kAAC: return "aac";
    case codec::kAC3: return "ac3";
    case codec::kMP3: return "libmp3lame";
    case codec::kMP2: return "mp2";
    case codec::kWMAV1: return "wmav1";
    case codec::kWMAV2: return "wmav2";
    case codec::kPCM_S16LE: return "pcm_s16le";
    default: return nullptr;
  }
}

namespace {

// Picture rates that can be a source's: one per second up to the fastest cameras.
constexpr double kSlowestSourceRate = 1.0, kFastestSourceRate = 10000.0;

bool UsableRate(AVRational r, double fastest) {
  if (r.num <= 0 || r.den <= 0) return false;
  double fps = av_q2d(r);
  return fps >= kSlowestSourceRate && fps <= fastest;
}

AVRational FitTimeBaseLimit(AVRational rate) {
  av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
  return rate;
}

// The source's own rate, for a job that keeps it. A real base rate up to 120 is a picture
// rate; above that it is taken where the average rate bears it out (a 240 fps camera),
// else it is a clock's ticks (90000 in a TS) and the average rate tells.
AVRational SourceRate(const AVStream* source) {
  AVRational rate{25, 1};
  if (source) {
    const AVRational real = source->r_frame_rate, average = source->avg_frame_rate;
    const bool borneOut = UsableRate(average, kFastestSourceRate) && av_q2d(average) >= 0.9 * av_q2d(real);
    if (UsableRate(real, kFastestSourceRate) && real.num <= 65535 && (av_q2d(real) <= 120.0 || borneOut))
      rate = real;
    else if (UsableRate(average, kFastestSourceRate))
      rate = average;
    else if (UsableRate(real, 120.0))
      rate = real;
  }
  return rate;
}

}  // namespace

double FastestRateFor(const char* muxerName) {
  if (!muxerName) return 0.0;
  const std::string name = muxerName;
  if (name == "swf") return 255.0;  // the rate is stated in 8.8 fixed point
  if (name == "flv" || name == "asf" || name == "asf_stream") return 1000.0;  // whole milliseconds
  return 0.0;
}

AVRational ChooseVideoRate(const ConversionJob& job, const AVStream* source, double fastest) {
  AVRational rate{job.m_outputRateNum, job.m_outputRateDen};
  if (rate.den <= 0) rate = job.m_dFrameRate > 0.0 ? av_d2q(job.m_dFrameRate, 65535) : AVRational{0, 1};
  if (rate.num > 0) return FitTimeBaseLimit(rate);
  rate = SourceRate(source);
  // Faster than the container holds: every second, third... picture, so that the pictures
  // kept stay evenly spaced.
  if (fastest > 0.0 && av_q2d(rate) > fastest)
    rate = av_div_q(rate, AVRational{static_cast<int>(std::ceil(av_q2d(rate) / fastest)), 1});
  return FitTimeBaseLimit(rate);
}

AVPixelFormat ChooseVideoPixelFormat(int codecId, const AVCodec* encoder) {
  AVPixelFormat wanted = AV_PIX_FMT_YUV420P;
  if (codecId == codec::kDVVIDEO) wanted = AV_PIX_FMT_YUV411P;
  if (codecId == codec::kMJPEG) wanted = AV_PIX_FMT_YUVJ422P;
  if (!encoder->pix_fmts) return wanted;
  for (const AVPixelFormat* f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == wanted) return wanted;
  return encoder->pix_fmts[0];
}

AVSampleFormat ChooseSampleFormat(const AVCodec* encoder, AVSampleFormat decoderFormat) {
  if (!encoder->sample_fmts) return decoderFormat;
  for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == decoderFormat) return decoderFormat;
  return encoder->sample_fmts[0];
}

}  // namespace tovanta
