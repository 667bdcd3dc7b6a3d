#include "engine/output/audio_queue.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace tovanta {

namespace {
// Encoders that take any number of samples get at most this many per frame.
constexpr int kVariableFrameSamples = 4096;
// The highest sample rate sound is recorded at. A damaged header can state hundreds of
// millions, and making a resampler from such a rate took seconds before it failed.
constexpr int kMostInputRate = 768000;

// A layout the resampler takes: an unordered one becomes the usual layout of its count.
bool UsableLayout(const AVChannelLayout& from, AVChannelLayout* to) {
  if (from.order == AV_CHANNEL_ORDER_UNSPEC || from.nb_channels <= 0) {
    av_channel_layout_default(to, std::max(1, from.nb_channels));
    return true;
  }
  return av_channel_layout_copy(to, &from) >= 0;
}

// Float samples go to the encoder within full scale. A damaged stream can decode to values
// far outside it (a damaged Vorbis stream gave 7.4 million) or to NaN, and the MP3 encoder
// then ends the whole process on an assertion. Integer formats come clipped from the
// resampler.
template <class T>
void ClampSamples(uint8_t* plane, size_t count) {
  T* p = reinterpret_cast<T*>(plane);
  for (size_t i = 0; i < count; ++i) p[i] = std::isfinite(p[i]) ? std::clamp(p[i], T(-1), T(1)) : T(0);
}

void ClampToFullScale(uint8_t* const* planes, AVSampleFormat format, int channels, int samples) {
  const bool planar = av_sample_fmt_is_planar(format);
  const int planeCount = planar ? channels : 1;
  const size_t count = static_cast<size_t>(samples) * (planar ? 1 : channels);
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  for (int c = 0; c < planeCount; ++c) {
    if (packed == AV_SAMPLE_FMT_FLT) ClampSamples<float>(planes[c], count);
    else if (packed == AV_SAMPLE_FMT_DBL) ClampSamples<double>(planes[c], count);
  }
}
}  // namespace

// The resampler's default downmix levels (centre and surround at -3 dB, no LFE).
constexpr double kMixLevel = M_SQRT1_2;
// Where the level given back to a downmix stops: 3 dB under full scale, room for the
// lossy encoders' overshoot.
constexpr double kMixCeiling = 0.708;
// How fast the level comes back after a loud passage, in dB per second.
constexpr double kMixReleaseDb = 10.0;

// The loudest sum of coefficients of one output channel in the resampler's default matrix
// from one layout to the other; above 1 a loud input mixes past full scale.
double MixLoudness(const AVChannelLayout& in, const AVChannelLayout& out) {
  if (in.nb_channels <= out.nb_channels || in.nb_channels > 64 || out.nb_channels > 64) return 1.0;
  // The library may touch rows and columns past the layouts' channel counts: the matrix
  // has room for the most channels it knows (a smaller one was read past its end).
  constexpr int kStride = 64;
  std::vector<double> matrix(static_cast<size_t>(kStride) * kStride, 0.0);
  if (swr_build_matrix2(&in, &out, kMixLevel, kMixLevel, 0.0, double(INT_MAX), 1.0, matrix.data(), kStride,
                        AV_MATRIX_ENCODING_NONE, nullptr) < 0)
    return 1.0;
  double loudest = 0.0;
  for (int o = 0; o < out.nb_channels; ++o) {
    double sum = 0.0;
    for (int i = 0; i < in.nb_channels; ++i) sum += std::fabs(matrix[size_t(o) * kStride + i]);
    loudest = std::max(loudest, sum);
  }
  return loudest;
}

template <class T>
double PeakOf(uint8_t* const* planes, int planeCount, size_t count) {
  double peak = 0.0;
  for (int c = 0; c < planeCount; ++c) {
    const T* p = reinterpret_cast<const T*>(planes[c]);
    for (size_t i = 0; i < count; ++i)
      if (std::isfinite(p[i])) peak = std::max(peak, double(std::fabs(p[i])));
  }
  return peak;
}

double Peak(uint8_t* const* planes, AVSampleFormat format, int channels, int samples) {
  const bool planar = av_sample_fmt_is_planar(format);
  const size_t count = static_cast<size_t>(samples) * (planar ? 1 : channels);
  return av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_DBL ? PeakOf<double>(planes, planar ? channels : 1, count)
                                                              : PeakOf<float>(planes, planar ? channels : 1, count);
}

// Samples of each channel times a gain going in a straight line from g0 to g1.
template <class T>
void Ramp(uint8_t* const* planes, int channels, bool planar, int samples, double g0, double g1) {
  const double step = samples > 0 ? (g1 - g0) / samples : 0.0;
  for (int c = 0; c < (planar ? channels : 1); ++c) {
    T* p = reinterpret_cast<T*>(planes[c]);
    const int perSample = planar ? 1 : channels;
    for (int n = 0; n < samples; ++n) {
      const T g = static_cast<T>(g0 + step * (n + 1));
      for (int k = 0; k < perSample; ++k) p[size_t(n) * perSample + k] *= g;
    }
  }
}

AudioQueue::~AudioQueue() {
  FreeBuffer();
  av_channel_layout_uninit(&m_inLayout);
}

void AudioQueue::FreeBuffer() {
  if (m_buffer) av_freep(&m_buffer[0]);
  av_freep(&m_buffer);
  m_bufferCapacity = 0;
}

bool AudioQueue::Failed(const char* step, int code) {
  m_failedStep = step;
  m_failedCode = code;
  return false;
}

int AudioQueue::FrameSamples() const {
  return m_format.m_frameSize > 0 ? m_format.m_frameSize : kVariableFrameSamples;
}

bool AudioQueue::Open(const Format& format, const AVCodecContext* decoder) {
  m_format = format;
  const int frameSamples = FrameSamples();
  m_fifo.reset(av_audio_fifo_alloc(format.m_sampleFormat, format.m_channels, 4 * frameSamples));
  m_frame.reset(av_frame_alloc());
  if (!m_fifo || !m_frame) return Failed("allocating the audio queue", AVERROR(ENOMEM));
  m_frame->format = format.m_sampleFormat;
  m_frame->sample_rate = format.m_sampleRate;
  av_channel_layout_default(&m_frame->ch_layout, format.m_channels);
  m_frame->nb_samples = frameSamples;
  if (av_frame_get_buffer(m_frame.get(), 0) < 0) return Failed("allocating the audio frame", AVERROR(ENOMEM));
  return MakeResampler(decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate);
}

bool AudioQueue::Accepts(const AVFrame* frame) {
  return frame->nb_samples > 0 && frame->sample_rate > 0 && frame->ch_layout.nb_channels > 0 &&
         frame->format >= 0 && frame->format < AV_SAMPLE_FMT_NB && frame->extended_data;
}

bool AudioQueue::FollowInput(const AVFrame* frame, int64_t allowed, bool* full) {
  AVChannelLayout layout{};
  if (!UsableLayout(frame->ch_layout, &layout)) return Failed("making the resampler", AVERROR(ENOMEM));
  const bool same = frame->format == m_inFormat && frame->sample_rate == m_inRate &&
                    av_channel_layout_compare(&layout, &m_inLayout) == 0;
  av_channel_layout_uninit(&layout);
  if (same) return true;
  if (m_resampler && !Resample(nullptr, 0, allowed, full)) return false;
  return MakeResampler(frame->ch_layout, static_cast<AVSampleFormat>(frame->format), frame->sample_rate);
}

bool AudioQueue::MakeResampler(const AVChannelLayout& layout, AVSampleFormat format, int rate) {
  // The resampler also converts the sample format and mixes more than two channels down.
  m_resampler.reset();
  av_channel_layout_uninit(&m_inLayout);
  m_inFormat = AV_SAMPLE_FMT_NONE;
  m_inRate = 0;
  if (rate <= 0 || rate > kMostInputRate) return Failed("making the resampler", AVERROR_INVALIDDATA);
  AVChannelLayout inLayout{};
  if (!UsableLayout(layout, &inLayout)) return Failed("making the resampler", AVERROR(ENOMEM));
  AVChannelLayout outLayout;
  av_channel_layout_default(&outLayout, m_format.m_channels);
  SwrContext* raw = nullptr;
  int ret = swr_alloc_set_opts2(&raw, &outLayout, m_format.m_sampleFormat, m_format.m_sampleRate, &inLayout,
                                format, rate, 0, nullptr);
  if (ret < 0) {
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&inLayout);
    return Failed("making the resampler", ret);
  }
  m_resampler.reset(raw);
  // The library normalises a downmix to integer samples itself; to float samples it would
  // pass full scale, and the encoder's input is clipped there: normalised too, with the
  // level given back where the sound allows (RestoreMixLevel).
  const AVSampleFormat packedOut = av_get_packed_sample_fmt(m_format.m_sampleFormat);
  const double loudness = packedOut == AV_SAMPLE_FMT_FLT || packedOut == AV_SAMPLE_FMT_DBL
                              ? MixLoudness(inLayout, outLayout)
                              : 1.0;
  av_channel_layout_uninit(&outLayout);
  m_mixLevel = loudness > 1.0 ? loudness : 0.0;
  if (m_mixLevel > 0.0) av_opt_set_double(raw, "rematrix_maxval", 1.0, 0);
  m_mixGain = std::clamp(m_mixGain, 1.0, std::max(m_mixLevel, 1.0));
  av_opt_set_int(raw, "filter_size", 16, 0);
  av_opt_set_int(raw, "phase_shift", 10, 0);
  av_opt_set_int(raw, "linear_interp", 0, 0);
  av_opt_set_double(raw, "cutoff", 0.8, 0);
  ret = swr_init(raw);
  if (ret < 0) {
    m_resampler.reset();
    av_channel_layout_uninit(&inLayout);
    return Failed("making the resampler", ret);
  }
  m_inLayout = inLayout;  // the copy's storage moves here
  m_inFormat = format;
  m_inRate = rate;
  return true;
}

bool AudioQueue::Resample(const uint8_t* const* input, int inSamples, int64_t allowed, bool* full) {
  const int capacity = swr_get_out_samples(m_resampler.get(), inSamples);
  if (capacity <= 0) return true;
  if (capacity > m_bufferCapacity) {
    // Grow the resample buffer to whatever one block needs.
    FreeBuffer();
    if (av_samples_alloc_array_and_samples(&m_buffer, nullptr, m_format.m_channels, capacity,
                                           m_format.m_sampleFormat, 0) < 0)
      return Failed("allocating the resample buffer", AVERROR(ENOMEM));
    m_bufferCapacity = capacity;
  }
  int produced = swr_convert(m_resampler.get(), m_buffer, capacity, const_cast<const uint8_t**>(input), inSamples);
  if (produced < 0) return Failed("resampling audio", produced);
  // Keep no more than the range asks for.
  const int64_t room = allowed - av_audio_fifo_size(m_fifo.get());
  if (room <= produced) {
    produced = static_cast<int>(std::max<int64_t>(room, 0));
    *full = true;
  }
  if (produced > 0 && av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(m_buffer), produced) < produced)
    return Failed("queueing audio", AVERROR(ENOMEM));
  return true;
}

bool AudioQueue::QueueSilence(int64_t samples, int64_t allowed, bool* full) {
  const int64_t room = allowed - av_audio_fifo_size(m_fifo.get());
  if (room <= samples) {
    samples = std::max<int64_t>(room, 0);
    *full = true;
  }
  // Written in blocks of one frame from the (silenced) encoder frame.
  while (samples > 0) {
    const int block = static_cast<int>(std::min<int64_t>(samples, FrameSamples()));
    if (av_frame_make_writable(m_frame.get()) < 0) return Failed("allocating the audio frame", AVERROR(ENOMEM));
    av_samples_set_silence(m_frame->data, 0, block, m_format.m_channels, m_format.m_sampleFormat);
    if (av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(m_frame->data), block) < block)
      return Failed("queueing audio", AVERROR(ENOMEM));
    samples -= block;
  }
  return true;
}

int64_t AudioQueue::Drop(int64_t samples) {
  const int dropped = static_cast<int>(std::min<int64_t>(samples, av_audio_fifo_size(m_fifo.get())));
  if (dropped > 0) av_audio_fifo_drain(m_fifo.get(), dropped);
  return std::max(dropped, 0);
}

int AudioQueue::NextFrameSamples(bool final) const {
  const int queued = av_audio_fifo_size(m_fifo.get());
  if (queued <= 0) return 0;
  const int frameSamples = FrameSamples();
  if (m_format.m_frameSize > 0 && queued < frameSamples && !final) return 0;
  // A restored downmix looks one frame ahead.
  if (m_mixLevel > 0.0 && queued < 2 * frameSamples && !final) return 0;
  return std::min(queued, frameSamples);
}

AVFrame* AudioQueue::ReadFrame(int samples) {
  AVFrame* frame = m_frame.get();
  if (av_frame_make_writable(frame) < 0) {
    Failed("allocating the audio frame", AVERROR(ENOMEM));
    return nullptr;
  }
  const int frameSamples = FrameSamples();
  // A short last frame goes as it is where the encoder takes one, else padded with silence.
  const bool pad = m_format.m_frameSize > 0 && samples < frameSamples && m_format.m_padShortFrame;
  frame->nb_samples = pad ? frameSamples : samples;
  if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->data), samples) < samples) {
    Failed("reading queued audio", AVERROR(EIO));
    return nullptr;
  }
  if (m_mixLevel > 0.0 && !RestoreMixLevel(frame, samples)) return nullptr;
  ClampToFullScale(frame->data, m_format.m_sampleFormat, m_format.m_channels, samples);
  if (pad)
    av_samples_set_silence(frame->data, samples, frameSamples - samples, m_format.m_channels,
                           m_format.m_sampleFormat);
  return frame;
}

bool AudioQueue::RestoreMixLevel(AVFrame* frame, int samples) {
  const AVSampleFormat format = m_format.m_sampleFormat;
  const int channels = m_format.m_channels;
  const int frameSamples = FrameSamples();
  if (!m_lookAhead) {
    m_lookAhead.reset(av_frame_alloc());
    if (!m_lookAhead) return Failed("allocating the audio frame", AVERROR(ENOMEM));
    m_lookAhead->format = format;
    m_lookAhead->sample_rate = m_format.m_sampleRate;
    av_channel_layout_default(&m_lookAhead->ch_layout, channels);
    m_lookAhead->nb_samples = frameSamples;
    if (av_frame_get_buffer(m_lookAhead.get(), 0) < 0) return Failed("allocating the audio frame", AVERROR(ENOMEM));
  }
  const int ahead = std::min(av_audio_fifo_size(m_fifo.get()), frameSamples);
  if (ahead > 0 && av_audio_fifo_peek(m_fifo.get(), reinterpret_cast<void**>(m_lookAhead->data), ahead) < ahead)
    return Failed("reading queued audio", AVERROR(EIO));
  auto most = [this](double peak) { return peak > 0.0 ? std::min(m_mixLevel, kMixCeiling / peak) : m_mixLevel; };
  const double here = most(Peak(frame->data, format, channels, samples));
  const double next = ahead > 0 ? most(Peak(m_lookAhead->data, format, channels, ahead)) : here;
  // The gain falls before a loud frame begins and rises slowly after it; both ends of the
  // ramp are within what this frame allows, so no sample of it passes the ceiling.
  const double from = std::min(m_mixGain, here);
  const double rise = std::pow(10.0, kMixReleaseDb / 20.0 * samples / m_format.m_sampleRate);
  const double to = std::min({here, next, from * rise});
  const bool planar = av_sample_fmt_is_planar(format);
  if (av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_DBL)
    Ramp<double>(frame->data, channels, planar, samples, from, to);
  else
    Ramp<float>(frame->data, channels, planar, samples, from, to);
  m_mixGain = to;
  return true;
}

}  // namespace tovanta
