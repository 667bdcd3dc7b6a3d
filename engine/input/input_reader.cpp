#include "engine/input/input_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "engine/av_util.h"
#include "engine/input/source_input.h"
#include "engine/media_duration.h"

namespace tovanta {

bool InputReader::OpenContext(const std::string& path) {
  const AVIOInterruptCB interrupt{&InputReader::InterruptCallback, this};
  std::string refusal;
  int ret = OpenSourceInput(path, &interrupt, m_input, &refusal);
  if (!refusal.empty()) {
    m_failure.SetCode(SourceRefusalCode(ret));
    return m_failure.Fail("opening the input: " + refusal);
  }
  if (ret < 0) return m_failure.Fail("opening the input", ret);
  // An audio-only type leaves the pictures alone: they are neither probed nor read.
  if (m_audioOnly)
    for (unsigned i = 0; i < m_input->nb_streams; ++i)
      if (m_input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) m_input->streams[i]->discard = AVDISCARD_ALL;
  ret = avformat_find_stream_info(m_input.get(), nullptr);
  if (SourceRefusedAFile(m_input.get())) return m_failure.Fail(std::string("opening the input: ") + kReferringPlaylist);
  if (ret < 0) return m_failure.Fail("reading the stream information", ret);
  return true;
}

bool InputReader::Open(const std::string& path, bool audioOnly) {
  m_path = path;
  m_audioOnly = audioOnly;
  if (!OpenContext(path)) return false;
  m_video.index = audioOnly ? -1 : ChooseVideoStream(m_input.get());
  m_audio.index = ChooseAudioStream(m_input.get());
  for (InputStream* stream : {&m_video, &m_audio})
    if (stream->index >= 0) stream->timeBase = m_input->streams[stream->index]->time_base;
  m_packet.reset(av_packet_alloc());
  if (!m_packet) return m_failure.Fail("allocating frames", AVERROR(ENOMEM));
  return true;
}

bool InputReader::OpenDecoders(int threads) {
  for (auto [stream, kind] : {std::pair<InputStream*, const char*>{&m_video, "video"}, {&m_audio, "audio"}}) {
    if (stream->index < 0) continue;
    bool missing = false;
    int ret = OpenDecoder(m_input->streams[stream->index], stream->decoder, missing, threads);
    if (ret == AVERROR(EAGAIN)) ret = AVERROR(ENOMEM);  // its threads could not start
    if (ret < 0) return m_failure.Fail(std::string(missing ? "finding the " : "opening the ") + kind + " decoder", ret);
  }
  return true;
}

bool InputReader::SeekToStart(double start, Timeline& timeline) {
  if (start == 0.0) {
    // From the beginning the origin is the earlier start of the streams used, so a stream
    // that starts later keeps its distance whichever packet the file holds first.
    for (const InputStream* stream : {&m_video, &m_audio}) {
      if (stream->index < 0) continue;
      const AVStream* st = m_input->streams[stream->index];
      if (st->start_time != AV_NOPTS_VALUE) timeline.OfferStreamStart(st->start_time * av_q2d(st->time_base));
    }
    return true;
  }
  const int64_t duration = FindDurationMicroseconds(m_input.get(), false);
  if (duration > 0 && start * 1000000.0 >= static_cast<double>(duration))
    return m_failure.Fail("nothing to convert in the chosen range: it starts past the end of the input");
  // Seek on the source's own clock, which need not begin at zero.
  const int64_t inputStart = m_input->start_time != AV_NOPTS_VALUE ? m_input->start_time : 0;
  const int64_t target = static_cast<int64_t>(start * 1000000.0) + inputStart;
  if (av_seek_frame(m_input.get(), -1, target, AVSEEK_FLAG_BACKWARD) >= 0) return true;

  // The input cannot seek (or a failed seek left it anywhere): read it again from the
  // beginning; the output then begins exactly at the start.
  // The decoders stay: they were made from the same file's streams.
  const unsigned streams = m_input->nb_streams;
  m_input.reset();
  if (!OpenContext(m_path)) return false;
  if (m_input->nb_streams != streams)
    return m_failure.Fail("reading the input again from its beginning: its streams changed");
  timeline.SetOriginDroppingWhatLiesBefore(start + inputStart / 1e6);
  return true;
}

double InputReader::StatedLength() {
  const int64_t duration = FindDurationMicroseconds(m_input.get(), false);
  return duration > 0 ? duration / 1e6 : 0.0;
}

std::optional<double> InputReader::SourceTime(DecodedQueue::Kind kind, const AVFrame* frame) const {
  if (frame->best_effort_timestamp == AV_NOPTS_VALUE) return std::nullopt;
  const AVRational tb = kind == DecodedQueue::Kind::kVideo ? m_video.timeBase : m_audio.timeBase;
  return frame->best_effort_timestamp * av_q2d(tb);
}

int InputReader::InterruptCallback(void* opaque) {
  auto* self = static_cast<InputReader*>(opaque);
  if (!self->m_looping) return 0;
  return self->m_job.m_bStop.load(std::memory_order_relaxed) || self->m_halt.load(std::memory_order_relaxed) ? 1 : 0;
}

bool InputReader::Start(int pictures, int sounds) {
  const AVIOContext* pb = m_input->pb;
  m_inputSize = pb ? avio_size(m_input->pb) : -1;
  m_looping = true;
  m_decoded.SetLimits(pictures, sounds);
  try {
    m_thread = std::thread([this] {
      try {
        ReadAndDecode();
      } catch (const std::exception&) {
        // Memory ran out on this thread: the conversion thread fails the file.
        m_outOfMemory.store(true, std::memory_order_relaxed);
        m_decoded.Close();
      }
    });
  } catch (const std::exception&) {  // a thread, or the memory to start one, could not be had
    m_looping = false;
    return m_failure.Fail(kOutOfMemory);
  }
  return true;
}

void InputReader::Stop() {
  if (m_thread.joinable()) {
    m_halt.store(true, std::memory_order_relaxed);
    m_decoded.Close();
    m_thread.join();
  }
  m_looping = false;
}

bool InputReader::RefusedAFile() const { return SourceRefusedAFile(m_input.get()); }

void InputReader::DrainAndEnd(bool endOfInput) {
  // Threaded decoders hold pictures and samples back (a frame-threaded decoder about
  // one picture per thread): they follow, also after a stop, so the video of a stopped
  // output is as long as its audio. What lies past the range is dropped by the rules.
  if (!DecodeInto(m_video, nullptr, DecodedQueue::Kind::kVideo)) return;
  if (!DecodeInto(m_audio, nullptr, DecodedQueue::Kind::kAudio)) return;
  DecodedQueue::Item end;
  end.endOfInput = endOfInput;
  m_decoded.Push(std::move(end));
}

void InputReader::EndWithError(int error, std::string libraryMessage) {
  DecodedQueue::Item end;
  end.error = error;
  end.libraryMessage = std::move(libraryMessage);
  m_decoded.Push(std::move(end));
}

void InputReader::ReadAndDecode() {
  AVPacket* packet = m_packet.get();
  for (;;) {
    if (m_halt.load(std::memory_order_relaxed)) return;
    if (m_job.m_bStop.load(std::memory_order_relaxed)) return DrainAndEnd(false);
    int ret = av_read_frame(m_input.get(), packet);
    if (SourceRefusedAFile(m_input.get())) {
      // A playlist asked for a file outside its folder: nothing more is read.
      av_packet_unref(packet);
      return EndWithError(AVERROR(EPERM));
    }
    if (ret < 0) {
      if (m_halt.load(std::memory_order_relaxed)) return;
      if (m_job.m_bStop.load(std::memory_order_relaxed)) return DrainAndEnd(false);  // the stop interrupted the read
      // A read error may reach us as the end of the input: the I/O layer keeps it.
      const AVIOContext* pb = m_input->pb;
      if (ret == AVERROR_EOF && pb && pb->error < 0 && pb->error != AVERROR_EOF) ret = pb->error;
      if (ret == AVERROR_EOF) return DrainAndEnd(true);
      if (ret == AVERROR(ENOMEM)) m_outOfMemory.store(true, std::memory_order_relaxed);
      return EndWithError(ret, TakeLibraryMessage());
    }
    // How far the source reached, on its own clock, for the check of a short end.
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts != AV_NOPTS_VALUE && packet->stream_index >= 0 &&
        static_cast<unsigned>(packet->stream_index) < m_input->nb_streams) {
      const double end = (ts + std::max<int64_t>(packet->duration, 0)) *
                         av_q2d(m_input->streams[packet->stream_index]->time_base);
      if (!m_reachedAny || end > m_reachedEnd) m_reachedEnd = end;
      m_reachedAny = true;
    }
    const bool video = packet->stream_index == m_video.index;
    const bool audio = packet->stream_index == m_audio.index;
    if ((video || audio) && (m_input->iformat->flags & AVFMT_TS_DISCONT))
      FollowDiscontinuity(video ? m_video : m_audio, video ? TimestampJoin::kVideo : TimestampJoin::kAudio, packet);
    if ((video || audio) && packet->pts != AV_NOPTS_VALUE) {
      InputStream& stream = video ? m_video : m_audio;
      const double start = packet->pts * av_q2d(stream.timeBase);
      const double end = (packet->pts + std::max<int64_t>(packet->duration, 0)) * av_q2d(stream.timeBase);
      ReadExtent& extent = stream.extent;
      if (!extent.any || start < extent.start) extent.start = start;
      if (!extent.any || end > extent.end) extent.end = end;
      extent.any = true;
    }
    // The output timeline starts at the first timed packet of the chosen streams (where
    // the timeline has no origin of its own).
    if ((video || audio) && !m_haveFirstTime && packet->pts != AV_NOPTS_VALUE) {
      m_firstTime = packet->pts * av_q2d(video ? m_video.timeBase : m_audio.timeBase);
      m_haveFirstTime = true;
    }
    bool open = true;
    if (video)
      open = DecodeInto(m_video, packet, DecodedQueue::Kind::kVideo);
    else if (audio)
      open = DecodeInto(m_audio, packet, DecodedQueue::Kind::kAudio);
    av_packet_unref(packet);
    if (!open) return;
  }
}

void InputReader::FollowDiscontinuity(const InputStream& stream, TimestampJoin::Stream which, AVPacket* packet) {
  const AVRational tb = stream.timeBase;
  auto shift = [packet, tb](int64_t by) {
    const int64_t ticks = av_rescale_q(by, AV_TIME_BASE_Q, tb);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += ticks;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += ticks;
  };
  if (m_join.Shift() != 0) shift(m_join.Shift());
  if (packet->dts == AV_NOPTS_VALUE) return;
  const int64_t dts = av_rescale_q(packet->dts, tb, AV_TIME_BASE_Q);
  const int64_t duration = packet->duration > 0 ? av_rescale_q(packet->duration, tb, AV_TIME_BASE_Q) : 0;
  const int64_t further = m_join.Follow(which, dts, duration);
  if (further != 0) shift(further);
}

bool InputReader::DecodeInto(InputStream& stream, const AVPacket* packet, DecodedQueue::Kind kind) {
  if (stream.index < 0) return true;
  // Decoding errors of single packets are skipped; memory that cannot be had ends the
  // reading (a file whose every picture failed so is out of memory, not empty).
  auto outOfMemory = [this] {
    m_outOfMemory.store(true, std::memory_order_relaxed);
    m_decoded.Close();
    return false;
  };
  int ret = avcodec_send_packet(stream.decoder.get(), packet);
  if (ret == AVERROR(ENOMEM)) return outOfMemory();
  if (ret < 0) return true;
  for (;;) {
    FramePtr frame(av_frame_alloc());
    if (!frame) return outOfMemory();
    ret = avcodec_receive_frame(stream.decoder.get(), frame.get());
    if (ret == AVERROR(ENOMEM)) return outOfMemory();
    if (ret < 0) return true;  // EAGAIN, the end or a broken picture
    if (kind == DecodedQueue::Kind::kAudio && frame->sample_rate > 0)
      stream.extent.decodedSeconds += double(frame->nb_samples) / frame->sample_rate;
    DecodedQueue::Item item;
    item.kind = kind;
    item.frame = std::move(frame);
    item.haveFirstTime = m_haveFirstTime;
    item.firstTime = m_firstTime;
    const AVIOContext* pb = m_input->pb;
    item.readPosition = pb ? avio_tell(m_input->pb) : -1;
    if (!m_decoded.Push(std::move(item))) return false;
  }
}

InputEndFacts InputReader::EndFacts(double listed, double rangeEnd) const {
  const AVFormatContext* in = m_input.get();
  InputEndFacts facts;
  facts.listed = listed;
  facts.rangeEnd = rangeEnd;
  facts.reachedAny = m_reachedAny;
  facts.playlist = in->iformat && std::strcmp(in->iformat->name, "hls") == 0;
  const double inputStart = in->start_time != AV_NOPTS_VALUE ? in->start_time / 1e6 : 0.0;
  facts.reached = m_reachedEnd - inputStart;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* st = in->streams[i];
    if (st->discard >= AVDISCARD_ALL) {
      facts.anyUnread = true;
    } else if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
      const double begins = st->start_time != AV_NOPTS_VALUE ? st->start_time * av_q2d(st->time_base) : inputStart;
      facts.readStated = std::max(facts.readStated, begins - inputStart + st->duration * av_q2d(st->time_base));
    }
  }
  const SourceExtent extent = SourceExtentOf(in);
  facts.sizeNow = extent.sizeNow;
  facts.readUpTo = extent.readUpTo;
  facts.sizeAtOpen = extent.sizeAtOpen;
  facts.lengthFromBitRate = in->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
  return facts;
}

}  // namespace tovanta
