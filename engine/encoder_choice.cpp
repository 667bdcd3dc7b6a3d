/*
 * Turns a job's codec ids and rates, with what the source stream and the encoder offer, into
 * encoder settings. The functions keep no state and need no order among themselves, but both
 * format choosers require a non-null encoder. An id outside the name tables gives a null name,
 * which callers must handle.
 */
#include "engine/encoder_choice.h"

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

int VideoEncoderThreads(int codecId) {
  switch (codecId) {
    case codec::kMPEG4:
    case codec::kMPEG1VIDEO:
    case codec::kMPEG2VIDEO:
      return 1;
    default:
      return 0;
  }
}

namespace {

// An unset rate such as 0/0 fails before the division; the bounds 1 and 120 are themselves
// accepted.
bool UsableRate(AVRational r) {
  if (r.num <= 0 || r.den <= 0) return false;
  double fps = av_q2d(r);
  return fps >= 1.0 && fps <= 120.0;
}

// Gives the nearest fraction with both terms at most 65535: 50/2 becomes 25/1, and 30000/1001
// stays as it is.
AVRational FitTimeBaseLimit(AVRational rate) {
  av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
  return rate;
}

// The source's own rate, for a job that keeps it.
AVRational SourceRate(const AVStream* source) {
  AVRational rate{25, 1};
  if (source) {
    AVRational real = source->r_frame_rate;
    // 120000/1001 is usable but its numerator is over the limit, so the average rate is tried
    // first; the real one is approximated only if that is unusable.
    if (UsableRate(real) && real.num <= 65535)
      rate = real;
    else if (UsableRate(source->avg_frame_rate))
      rate = source->avg_frame_rate;
    else if (UsableRate(real))
      rate = real;
  }
  return FitTimeBaseLimit(rate);
}

}  // namespace

AVRational ChooseVideoRate(const ConversionJob& job, const AVStream* source) {
  AVRational rate{job.m_outputRateNum, job.m_outputRateDen};
  // A positive denominator rules out m_dFrameRate even when the numerator is 0; that pair selects
  // the source's rate.
  if (rate.den <= 0) rate = job.m_dFrameRate > 0.0 ? av_d2q(job.m_dFrameRate, 65535) : AVRational{0, 1};
  return rate.num > 0 ? FitTimeBaseLimit(rate) : SourceRate(source);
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

// Keeps the decoder's format where the encoder lists it, which spares a conversion; otherwise the
// encoder's first entry decides.
AVSampleFormat ChooseSampleFormat(const AVCodec* encoder, AVSampleFormat decoderFormat) {
  if (!encoder->sample_fmts) return decoderFormat;
  for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == decoderFormat) return decoderFormat;
  return encoder->sample_fmts[0];
}

}  // namespace tovanta
