#include "engine/media_duration.h"

#include <algorithm>

#include "engine/av_raii.h"
#include "engine/job_record.h"

namespace tovanta {

int64_t FindDurationMicroseconds(AVFormatContext* ctx, bool mayRead) {
  if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) return ctx->duration;

  int64_t longest = AV_NOPTS_VALUE;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) continue;
    int64_t us = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    longest = std::max(longest, us);
  }
  if (longest != AV_NOPTS_VALUE) return longest;
  if (!mayRead) return kNoTime;

  // Read through the input: the latest packet end, relative to the earliest start.
  PacketPtr packet(av_packet_alloc());
  if (!packet) return kNoTime;
  int64_t first = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE;
  while (av_read_frame(ctx, packet.get()) >= 0) {
    const AVStream* st = ctx->streams[packet->stream_index];
    int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts != AV_NOPTS_VALUE) {
      int64_t start = av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q);
      int64_t end = av_rescale_q(ts + std::max<int64_t>(packet->duration, 0), st->time_base, AV_TIME_BASE_Q);
      if (first == AV_NOPTS_VALUE || start < first) first = start;
      if (last == AV_NOPTS_VALUE || end > last) last = end;
    }
    av_packet_unref(packet.get());
  }
  if (first == AV_NOPTS_VALUE || last <= first) return kNoTime;
  return last - first;
}

namespace {

// How much of the end is read for its timestamps: a few seconds of any usual bit rate.
constexpr int64_t kTailBytes = 1 << 20;

// The longest of the streams' own durations, microseconds; kNoTime when none states one.
int64_t LongestStreamDuration(const AVFormatContext* ctx) {
  int64_t longest = kNoTime;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    if (st->duration == AV_NOPTS_VALUE || st->duration <= 0 || (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    longest = std::max(longest, av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q));
  }
  return longest;
}

// The latest time the streams' index holds (their last key pictures), from the input's
// start, in microseconds; kNoTime without an index.
int64_t LastIndexedTime(AVFormatContext* ctx) {
  const int64_t start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
  int64_t last = kNoTime;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    AVStream* st = ctx->streams[i];
    const int entries = avformat_index_get_entries_count(st);
    if (entries <= 0) continue;
    if (const AVIndexEntry* e = avformat_index_get_entry(st, entries - 1); e && e->timestamp != AV_NOPTS_VALUE)
      last = std::max(last, av_rescale_q(e->timestamp, st->time_base, AV_TIME_BASE_Q) - start);
  }
  return last;
}

// True when two lengths differ by more than a second and more than 2 percent.
bool Disagree(int64_t a, int64_t b) {
  const int64_t diff = a > b ? a - b : b - a;
  return diff > 1000000 && diff > std::max(a, b) / 50;
}

// Reads on to the end of the input: the end of its last packet (microseconds on the
// input's clock), kNoTime when no packet tells or the end is further than a few
// megabytes away.
int64_t ReadToEnd(AVFormatContext* ctx) {
  PacketPtr packet(av_packet_alloc());
  if (!packet) return kNoTime;
  const int64_t from = avio_tell(ctx->pb);
  int64_t last = kNoTime;
  while (av_read_frame(ctx, packet.get()) >= 0) {
    const AVStream* st = ctx->streams[packet->stream_index];
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts != AV_NOPTS_VALUE && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
      last = std::max(last, av_rescale_q(ts + std::max<int64_t>(packet->duration, 0), st->time_base, AV_TIME_BASE_Q));
    av_packet_unref(packet.get());
    if (avio_tell(ctx->pb) - from > 4 * kTailBytes) return kNoTime;
  }
  return last;
}

// The end of the last packet near the end of the input, from the input's start, in
// microseconds; kNoTime when the end cannot be reached cheaply or holds no timestamps.
int64_t LastTimestampEnd(AVFormatContext* ctx, int64_t stated) {
  AVIOContext* pb = ctx->pb;
  if (!pb || !(pb->seekable & AVIO_SEEKABLE_NORMAL)) return kNoTime;
  const int64_t start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
  const int64_t size = avio_size(pb);
  int64_t last = kNoTime;
  if (size > 0 && size <= kTailBytes) {
    // A small file is read on to its end from where it stands.
    last = ReadToEnd(ctx);
  } else {
    // The last megabyte, where the container finds its way from any byte; else by its
    // index, from the last key picture at or before the stated end.
    if (!(ctx->iformat->flags & AVFMT_NO_BYTE_SEEK) && size > 0 &&
        av_seek_frame(ctx, -1, size - kTailBytes, AVSEEK_FLAG_BYTE) >= 0)
      last = ReadToEnd(ctx);
    if (last == kNoTime && av_seek_frame(ctx, -1, start + stated, AVSEEK_FLAG_BACKWARD) >= 0) last = ReadToEnd(ctx);
  }
  if (last == kNoTime || last <= start) return kNoTime;
  return last - start;
}

}  // namespace

int64_t ContentDurationMicroseconds(AVFormatContext* ctx) {
  const int64_t stated = FindDurationMicroseconds(ctx, true);
  if (stated == kNoTime || stated <= 0) return stated;
  // Estimated from the first and last timestamps already (TS, program streams).
  if (ctx->duration_estimation_method == AVFMT_DURATION_FROM_PTS) return stated;
  const int64_t streams = LongestStreamDuration(ctx);
  if (streams != kNoTime && !Disagree(stated, streams)) return stated;
  // Without durations of their own, an index whose last key picture lies in the stated
  // length's last half minute bears it out (Matroska's cues): no reading.
  const int64_t indexed = LastIndexedTime(ctx);
  if (streams == kNoTime && indexed != kNoTime && indexed <= stated + 1000000 &&
      stated - indexed <= std::max<int64_t>(30000000, stated / 20))
    return stated;
  const int64_t last = LastTimestampEnd(ctx, stated);
  return last != kNoTime && Disagree(stated, last) ? last : stated;
}

}  // namespace tovanta
