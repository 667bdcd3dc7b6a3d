#include "engine/output/read_back.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/av_raii.h"
#include "engine/av_util.h"
#include "engine/input/source_input.h"

namespace tovanta {

namespace {

// A stream may miss its length by this much, or by one frame where that is longer.
constexpr double kLeastTolerance = 0.1;

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

// One stream of the output, its decoder and what it has given.
struct StreamReading {
  const char* kind = "";  // "video" or "audio"
  int index = -1;
  AVRational timeBase{1, 1};
  CodecContextPtr decoder;
  double framePeriod = 0.0;  // a picture's length where the file does not say it
  bool any = false;          // a frame was decoded
  double first = 0.0, end = 0.0;  // pictures: earliest start, latest end (seconds)
  int64_t samples = 0;            // sound: samples decoded
  int sampleRate = 0;
  double longestFrame = 0.0;  // the longest frame seen (one frame of tolerance)

  double Length() const {
    if (!any) return 0.0;
    if (decoder->codec_type == AVMEDIA_TYPE_AUDIO) return sampleRate > 0 ? double(samples) / sampleRate : 0.0;
    return end - first;
  }
};

// A reading that has failed: its reason and code.
struct Failure {
  std::string reason;
  int code = 0;
};

bool OpenDecoder(AVFormatContext* ctx, int index, int threads, StreamReading& s, Failure* failure) {
  const AVStream* st = ctx->streams[index];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) {
    failure->reason = std::string("no decoder for its ") + s.kind + " (" + avcodec_get_name(st->codecpar->codec_id) + ")";
    return false;
  }
  s.decoder.reset(avcodec_alloc_context3(codec));
  if (!s.decoder) {
    failure->reason = "no memory for a decoder";
    failure->code = AVERROR(ENOMEM);
    return false;
  }
  int ret = avcodec_parameters_to_context(s.decoder.get(), st->codecpar);
  s.decoder->pkt_timebase = st->time_base;
  // Damage the decoder would hide (concealed pictures, a failed check sum) is reported.
  s.decoder->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER;
  if (s.decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
    s.decoder->thread_count = std::max(threads, 1);
    s.decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    const AVRational rate = av_guess_frame_rate(ctx, const_cast<AVStream*>(st), nullptr);
    if (rate.num > 0 && rate.den > 0) s.framePeriod = av_q2d(av_inv_q(rate));
  }
  if (ret >= 0) ret = avcodec_open2(s.decoder.get(), codec, nullptr);
  if (ret < 0) {
    failure->reason = std::string("its ") + s.kind + " decoder does not open: " + AvErrorText(ret);
    failure->code = ret;
    return false;
  }
  s.index = index;
  s.timeBase = st->time_base;
  return true;
}

void TakeFrame(StreamReading& s, const AVFrame* frame) {
  if (s.decoder->codec_type == AVMEDIA_TYPE_AUDIO) {
    s.any = true;
    s.samples += frame->nb_samples;
    s.sampleRate = frame->sample_rate;
    if (frame->sample_rate > 0) s.longestFrame = std::max(s.longestFrame, double(frame->nb_samples) / frame->sample_rate);
    return;
  }
  const int64_t pts = frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) return;
  const double start = pts * av_q2d(s.timeBase);
  const double period = frame->pkt_duration > 0 ? frame->pkt_duration * av_q2d(s.timeBase) : s.framePeriod;
  if (!s.any || start < s.first) s.first = start;
  if (!s.any || start + period > s.end) s.end = start + period;
  s.any = true;
  s.longestFrame = std::max(s.longestFrame, period);
}

// Sends the packet (null: the end) to the stream's decoder and takes every frame it gives.
bool Decode(StreamReading& s, const AVPacket* packet, AVFrame* frame, Failure* failure) {
  const double at = packet && packet->pts != AV_NOPTS_VALUE ? packet->pts * av_q2d(s.timeBase) : s.end;
  int ret = avcodec_send_packet(s.decoder.get(), packet);
  while (ret >= 0) {
    ret = avcodec_receive_frame(s.decoder.get(), frame);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    if (ret < 0) break;
    const bool damaged = frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT);
    const int64_t pts = frame->best_effort_timestamp;
    if (!damaged) TakeFrame(s, frame);
    av_frame_unref(frame);
    if (damaged) {
      const double frameAt = pts != AV_NOPTS_VALUE ? pts * av_q2d(s.timeBase) : at;
      failure->reason = std::string(s.kind) + " does not decode at " + Seconds(frameAt) + ": a damaged frame";
      failure->code = AVERROR_INVALIDDATA;
      return false;
    }
  }
  if (ret == AVERROR_EOF) return true;
  failure->reason = std::string(s.kind) + " does not decode at " + Seconds(at) + ": " + AvErrorText(ret);
  failure->code = ret;
  return false;
}

// Whether the stream lasts what it must; the reason when it does not.
bool LastsTheRange(const StreamReading& s, double atLeast, double range, Failure* failure) {
  const double length = s.Length();
  const double tolerance = std::max(kLeastTolerance, s.longestFrame);
  const double least = (atLeast >= 0.0 ? std::min(atLeast, range) : range) - tolerance;
  if (length >= least && length <= range + tolerance) return true;
  failure->reason = std::string(s.kind) + " " + Seconds(length) + " for a range of " + Seconds(range);
  return false;
}

ReadBackResult ReadBackInput(int openResult, const std::string& openReason, InputContextPtr input,
                             const ReadBackExpectation& expected, int threads) {
  ReadBackResult result;
  Failure failure;
  auto done = [&]() {
    result.reason = failure.reason;
    result.code = failure.code;
    result.ok = failure.reason.empty();
    return result;
  };
  if (openResult < 0) {
    failure.reason = "it does not open: " + (openReason.empty() ? AvErrorText(openResult) : openReason);
    failure.code = SourceRefusalCode(openResult);
    return done();
  }
  AVFormatContext* ctx = input.get();
  int ret = avformat_find_stream_info(ctx, nullptr);
  if (ret < 0) {
    failure.reason = "its streams cannot be read: " + AvErrorText(ret);
    failure.code = ret;
    return done();
  }
  StreamReading video, audio;
  video.kind = "video";
  audio.kind = "audio";
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    const AVMediaType type = st->codecpar->codec_type;
    StreamReading* s = type == AVMEDIA_TYPE_VIDEO ? &video : type == AVMEDIA_TYPE_AUDIO ? &audio : nullptr;
    if (!s || s->index >= 0) continue;
    const bool wanted = s == &video ? expected.video : expected.audio;
    if (wanted && !OpenDecoder(ctx, static_cast<int>(i), threads, *s, &failure)) return done();
  }
  for (const StreamReading* s : {&video, &audio}) {
    const bool wanted = s == &video ? expected.video : expected.audio;
    if (wanted && s->index < 0) {
      failure.reason = std::string("no ") + s->kind + " stream";
      return done();
    }
  }

  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) {
    failure.reason = "no memory to read it";
    failure.code = AVERROR(ENOMEM);
    return done();
  }
  double readTo = 0.0;
  while ((ret = av_read_frame(ctx, packet.get())) >= 0) {
    StreamReading* s = packet->stream_index == video.index ? &video : packet->stream_index == audio.index ? &audio : nullptr;
    if (s && packet->pts != AV_NOPTS_VALUE) readTo = std::max(readTo, packet->pts * av_q2d(s->timeBase));
    const bool ok = !s || Decode(*s, packet.get(), frame.get(), &failure);
    av_packet_unref(packet.get());
    if (!ok) return done();
  }
  if (ret != AVERROR_EOF) {
    failure.reason = "reading it fails at " + Seconds(readTo) + ": " + AvErrorText(ret);
    failure.code = ret;
    return done();
  }
  for (StreamReading* s : {&video, &audio})
    if (s->decoder && !Decode(*s, nullptr, frame.get(), &failure)) return done();

  result.videoSeconds = video.Length();
  result.audioSeconds = audio.Length();
  for (const StreamReading* s : {&video, &audio}) {
    if (!s->decoder) continue;
    if (!s->any) {
      failure.reason = std::string("its ") + s->kind + " stream holds nothing that decodes";
      return done();
    }
    const double atLeast = s == &video ? expected.videoAtLeast : expected.audioAtLeast;
    if (expected.range >= 0.0 && !LastsTheRange(*s, atLeast, expected.range, &failure)) return done();
  }
  return done();
}

}  // namespace

std::string ReadBackFailure(const ReadBackResult& result) {
  return "the output did not read back: " + result.reason;
}

ReadBackResult ReadBackDescriptor(int fd, const std::string& name, const ReadBackExpectation& expected,
                                  int threads) {
  InputContextPtr input;
  std::string reason;
  const int ret = OpenSourceDescriptor(fd, name, nullptr, input, &reason);
  return ReadBackInput(ret, reason, std::move(input), expected, threads);
}

ReadBackResult ReadBackFile(const std::string& path, const ReadBackExpectation& expected, int threads) {
  InputContextPtr input;
  std::string reason;
  const int ret = OpenSourceInput(path, nullptr, input, &reason);
  return ReadBackInput(ret, reason, std::move(input), expected, threads);
}

}  // namespace tovanta
