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

}  // namespace tovanta
