// The conversion loop of one file: reading packets, decoding them, the rule that places
// each picture on the output's frame-rate grid, the range limits and the progress.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "engine/av_util.h"
#include "engine/file_conversion.h"
#include "engine/input/source_input.h"
#include "engine/media_duration.h"

namespace tovanta {

namespace {
constexpr double kTimeEpsilon = 1e-6;
// In a container that allows timestamp jumps, a packet more than this far from where its
// stream's next one was expected, or this far behind the last one, begins a new recording.
constexpr int64_t kJumpMicroseconds = 10 * AV_TIME_BASE;
constexpr int64_t kBackMicroseconds = AV_TIME_BASE / 10;
// A gap in the sound's timestamps under this is left alone.
constexpr double kGapSeconds = 0.020;
// Where every slot needs a picture, the last one is repeated once the sound is this far
// ahead of the pictures: further than a threaded decoder holds pictures back (ten of a
// one-per-second source), nearer than what the muxer would hold of the sound.
constexpr double kSoundLeadSeconds = 20.0;

// Containers that give each picture one period, whatever its time.
bool PicturesTakeOnePeriod(const AVOutputFormat* format) {
  return std::strcmp(format->name, "swf") == 0 || std::strcmp(format->name, "avm2") == 0;
}
// A source may end this much before the end it stated (seconds) and still count as whole.
constexpr double kShortEndTolerance = 1.0;
}  // namespace

bool FileConversion::RangeCovered() const { return m_bounded && m_audio.Reached() && m_video.Reached(); }

bool FileConversion::FirstUnfinished() const {
  return m_job.m_nCurrentFile.load(std::memory_order_acquire) == m_index;
}

void FileConversion::ShowPreview(const AVFrame* frame) {
  if (!m_job.m_bPreview) return;
  // The files before this one have ended and shut their preview down (the index moves
  // past a file only after that), so one SDL is up at a time. After a stop none starts.
  if (!m_previewTried && !m_job.m_bStop.load(std::memory_order_relaxed) && FirstUnfinished()) {
    m_previewTried = true;
    // Without a display the file converts without preview.
    m_preview.Start(m_job.m_nPreviewWidth, m_job.m_nPreviewHeight,
                    m_job.m_bPreviewPictures ? &m_job.m_previewPicture : nullptr);
  }
  if (frame && !m_job.m_bStopPreview.load(std::memory_order_relaxed)) m_preview.Show(frame);
}

void FileConversion::UpdateProgress() {
  if (m_progressSpan <= 0.0) {
    int32_t percent = m_bounded ? 100 : 0;
    if (!m_bounded && m_inputSize > 0 && m_readPosition >= 0)
      percent = static_cast<int32_t>(std::min<int64_t>(m_readPosition * 100 / m_inputSize, 100));
    m_job.SetFileProgress(m_index, percent);
    if (FirstUnfinished()) m_job.m_nFileProgress.store(percent, std::memory_order_relaxed);
    return;
  }
  const double audioTime = m_audio.m_output ? double(m_audio.m_samplesEncoded) / m_audio.m_sampleRate : 0.0;
  const double videoTime = m_video.m_output ? double(m_video.m_nextTick) * av_q2d(m_video.m_timeBase) : 0.0;
  const double percent = std::max(audioTime, videoTime) * 100.0 / m_progressSpan;
  const int32_t whole = percent >= 100.0 ? 100 : static_cast<int32_t>(percent);
  m_job.SetFileProgress(m_index, whole);
  if (FirstUnfinished()) m_job.m_nFileProgress.store(whole, std::memory_order_relaxed);
}

void FileConversion::Convert() {
  const double start = m_job.m_dStartTime[m_index];
  m_bounded = m_job.m_dEndTime[m_index] >= 0.0;
  const double span = m_job.m_dSpan[m_index];
  m_progressSpan = span;
  if (!m_bounded) {
    // Without a stated duration the percentage follows the read position instead.
    const int64_t duration = FindDurationMicroseconds(m_input.get(), false);
    m_progressSpan = duration > 0 ? duration / 1e6 - start : 0.0;
  }
  if (m_video.m_output && PicturesTakeOnePeriod(m_output->oformat)) {
    m_video.m_fillSlots = true;
    // Pictures come late where a threaded decoder holds them: the sound before them waits
    // in the muxer instead of reaching the container's own small sound queue.
    m_output->max_interleave_delta = 0;
    // Nor does it tell the player of the sound encoder's delay: the sound would come late
    // by it (MP3: 25 ms).
    if (m_audio.m_encoder) m_audio.m_dropAtStart = std::max(m_audio.m_encoder->initial_padding, 0);
  } else if (m_audio.m_encoder && std::strcmp(m_output->oformat->name, "avi") == 0) {
    // AVI times the sound by its position from the start: the encoder's delay is heard
    // before the first samples (MP3: 25 ms late), and its first packets' times before zero
    // moved the pictures after the first one 40 ms later instead. The delay goes and the
    // sound starts at zero.
    const AVCodecContext* enc = m_audio.m_encoder.get();
    m_audio.m_dropAtStart = std::max(enc->initial_padding, 0);
    if (enc->sample_rate > 0)
      m_audio.m_leadShift = av_rescale_q(m_audio.m_dropAtStart, AVRational{1, enc->sample_rate}, enc->time_base);
  } else {
    KeepSlowPicturesInPlace();
  }
  if (m_audio.m_encoder && (m_audio.m_encoder->codec_id == AV_CODEC_ID_WMAV1 ||
                            m_audio.m_encoder->codec_id == AV_CODEC_ID_WMAV2))
    m_audio.m_leadWithSilence = true;
  if (m_video.m_output) {
    m_video.m_tickCap =
        m_bounded ? static_cast<int64_t>(std::ceil(span / av_q2d(m_video.m_timeBase) - kTimeEpsilon)) : INT64_MAX;
    if (m_video.m_tickCap <= 0) m_video.m_done = true;
  }
  if (m_audio.m_output) {
    m_audio.m_sampleCap = m_bounded ? std::llround(span * m_audio.m_sampleRate) : INT64_MAX;
    if (m_audio.m_sampleCap <= 0) m_audio.m_done = true;
  }

  ShowPreview(nullptr);

  const bool endOfInput = SeekToStart(start) && ConvertPackets();
  Finish(endOfInput);
}

bool FileConversion::SeekToStart(double start) {
  if (start == 0.0) {
    // From the beginning the origin is the earlier start of the streams used, so a stream
    // that starts later keeps its distance whichever packet the file holds first.
    for (const StreamPath* path : {static_cast<const StreamPath*>(&m_video), static_cast<const StreamPath*>(&m_audio)}) {
      if (!path->m_output) continue;
      const AVStream* st = m_input->streams[path->m_inputIndex];
      if (st->start_time == AV_NOPTS_VALUE) continue;
      const double begins = st->start_time * av_q2d(st->time_base);
      if (!m_haveOrigin || begins < m_origin) m_origin = begins;
      m_haveOrigin = true;
    }
    return true;
  }
  const int64_t duration = FindDurationMicroseconds(m_input.get(), false);
  if (duration > 0 && start * 1000000.0 >= static_cast<double>(duration))
    return Fail("nothing to convert in the chosen range: it starts past the end of the input");
  // Seek on the source's own clock, which need not begin at zero.
  const int64_t inputStart = m_input->start_time != AV_NOPTS_VALUE ? m_input->start_time : 0;
  const int64_t target = static_cast<int64_t>(start * 1000000.0) + inputStart;
  if (av_seek_frame(m_input.get(), -1, target, AVSEEK_FLAG_BACKWARD) >= 0) return true;

  // The input cannot seek (or a failed seek left it anywhere): read it again from the
  // beginning; the output then begins exactly at the start.
  // The decoders stay: they were made from the same file's streams.
  const unsigned streams = m_input->nb_streams;
  m_input.reset();
  if (!OpenInputContext()) return false;
  if (m_input->nb_streams != streams) return Fail("reading the input again from its beginning: its streams changed");
  m_origin = start + inputStart / 1e6;
  m_haveOrigin = true;
  m_discardBeforeStart = true;
  return true;
}

bool FileConversion::ConvertPackets() {
  // The reading thread keeps the decoders fed while this thread filters and encodes.
  const bool haveOrigin = m_haveOrigin;
  const double origin = m_origin;
  AVIOContext* pb = m_input->pb;
  m_inputSize = pb ? avio_size(pb) : -1;
  m_looping = true;
  // The job's plan bounds the pictures and sounds the reader may run ahead by.
  m_decoded.SetLimits(m_job.m_plan.decodedPictures, m_job.m_plan.decodedSounds);
  try {
    m_reader = std::thread([this, haveOrigin, origin] {
      try {
        ReadAndDecode(haveOrigin, origin);
      } catch (const std::exception&) {
        // Memory ran out on this thread: the conversion thread fails the file.
        m_readerOutOfMemory.store(true, std::memory_order_relaxed);
        m_decoded.Close();
      }
    });
  } catch (const std::system_error&) {
    m_looping = false;
    return Fail(kOutOfMemory);
  }
  bool endOfInput = false;
  bool previewStopped = false;
  DecodedQueue::Item item;
  while (m_decoded.Pop(&item)) {
    if (!previewStopped && m_job.m_bStop.load(std::memory_order_relaxed)) {
      // The reader drains the decoders after a stop; the preview ends at once.
      m_preview.Stop();
      previewStopped = true;
    }
    if (item.kind == DecodedQueue::Kind::kEnd) {
      endOfInput = item.endOfInput;
      std::string shortEnd;
      if (SourceRefusedAFile(m_input.get()))
        Fail(std::string("reading the input: ") + kReferringPlaylist);
      else if (item.error < 0)
        Fail("reading the input", item.error, &item.libraryMessage);
      else if (endOfInput && EndedShort(&shortEnd))
        Fail(shortEnd);
      break;
    }
    if (item.haveOrigin && !m_haveOrigin) {
      m_origin = item.origin;
      m_haveOrigin = true;
    }
    m_readPosition = item.readPosition;
    AVFrame* frame = item.frame.get();
    const bool ok = item.kind == DecodedQueue::Kind::kVideo ? OnVideoFrame(frame) : OnAudioFrame(frame);
    item.frame.reset();
    // A failed step (scaling, resampling, encoding, writing) ends the file at once.
    if (!ok || Failed() || RangeCovered()) break;
  }
  StopReader();
  m_looping = false;
  if (m_readerOutOfMemory.load(std::memory_order_relaxed)) Fail(kOutOfMemory);
  return endOfInput;
}

void FileConversion::StopReader() {
  if (!m_reader.joinable()) return;
  m_readerHalt.store(true, std::memory_order_relaxed);
  m_decoded.Close();
  m_reader.join();
}

void FileConversion::ReadAndDecode(bool haveOrigin, double origin) {
  m_readerHaveOrigin = haveOrigin;
  m_readerOrigin = origin;
  AVPacket* packet = m_inputPacket.get();
  auto drainAndEnd = [this](bool endOfInput) {
    // Threaded decoders hold pictures and samples back (a frame-threaded decoder about
    // one picture per thread): they follow, also after a stop, so the video of a stopped
    // output is as long as its audio. What lies past the range is dropped by the rules.
    if (m_video.m_output && !DecodeInto(m_video, nullptr, DecodedQueue::Kind::kVideo)) return;
    if (m_audio.m_output && !DecodeInto(m_audio, nullptr, DecodedQueue::Kind::kAudio)) return;
    DecodedQueue::Item end;
    end.endOfInput = endOfInput;
    m_decoded.Push(std::move(end));
  };
  for (;;) {
    if (m_readerHalt.load(std::memory_order_relaxed)) return;
    if (m_job.m_bStop.load(std::memory_order_relaxed)) return drainAndEnd(false);
    int ret = av_read_frame(m_input.get(), packet);
    if (SourceRefusedAFile(m_input.get())) {
      // A playlist asked for a file outside its folder: nothing more is read.
      av_packet_unref(packet);
      DecodedQueue::Item end;
      end.error = AVERROR(EPERM);
      m_decoded.Push(std::move(end));
      return;
    }
    if (ret < 0) {
      if (m_readerHalt.load(std::memory_order_relaxed)) return;
      if (m_job.m_bStop.load(std::memory_order_relaxed)) return drainAndEnd(false);  // the stop interrupted the read
      // A read error may reach us as the end of the input: the I/O layer keeps it.
      const AVIOContext* pb = m_input->pb;
      if (ret == AVERROR_EOF && pb && pb->error < 0 && pb->error != AVERROR_EOF) ret = pb->error;
      if (ret == AVERROR_EOF) return drainAndEnd(true);
      DecodedQueue::Item end;
      end.error = ret;
      end.libraryMessage = TakeLibraryMessage();
      if (ret == AVERROR(ENOMEM)) m_readerOutOfMemory.store(true, std::memory_order_relaxed);
      m_decoded.Push(std::move(end));
      return;
    }
    // How far the source reached, on its own clock, for the check of a short end.
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts != AV_NOPTS_VALUE && packet->stream_index >= 0 &&
        static_cast<unsigned>(packet->stream_index) < m_input->nb_streams) {
      const double end = (ts + std::max<int64_t>(packet->duration, 0)) *
                         av_q2d(m_input->streams[packet->stream_index]->time_base);
      if (!m_readerReached || end > m_readerEnd) m_readerEnd = end;
      m_readerReached = true;
    }
    const bool video = packet->stream_index == m_video.m_inputIndex;
    const bool audio = packet->stream_index == m_audio.m_inputIndex;
    if ((video || audio) && (m_input->iformat->flags & AVFMT_TS_DISCONT))
      FollowDiscontinuity(video ? static_cast<StreamPath&>(m_video) : m_audio, packet);
    // The output timeline starts at the first timed packet of the chosen streams.
    if ((video || audio) && !m_readerHaveOrigin && packet->pts != AV_NOPTS_VALUE) {
      m_readerOrigin = packet->pts * av_q2d(video ? m_video.m_inputTimeBase : m_audio.m_inputTimeBase);
      m_readerHaveOrigin = true;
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

void FileConversion::FollowDiscontinuity(StreamPath& path, AVPacket* packet) {
  const AVRational tb = path.m_inputTimeBase;
  auto shift = [packet, tb](int64_t by) {
    const int64_t ticks = av_rescale_q(by, AV_TIME_BASE_Q, tb);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += ticks;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += ticks;
  };
  // One shift for both streams, so that they stay together across the jump.
  if (m_timestampShift != 0) shift(m_timestampShift);
  if (packet->dts == AV_NOPTS_VALUE) return;
  int64_t dts = av_rescale_q(packet->dts, tb, AV_TIME_BASE_Q);
  if (path.m_expectedDts != INT64_MIN) {
    const int64_t jump = dts - path.m_expectedDts;
    if (jump < -kJumpMicroseconds || jump > kJumpMicroseconds || dts + kBackMicroseconds < path.m_latestDts) {
      // The new recording continues where this stream was to go on.
      m_timestampShift -= jump;
      shift(-jump);
      dts -= jump;
    }
  }
  path.m_expectedDts = dts + (packet->duration > 0 ? av_rescale_q(packet->duration, tb, AV_TIME_BASE_Q) : 0);
  path.m_latestDts = std::max(path.m_latestDts, dts);
}

namespace {
// hh:mm:ss of whole seconds.
std::string ClockText(double seconds) {
  const int64_t whole = seconds > 0.0 ? static_cast<int64_t>(seconds) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
  return text;
}
}  // namespace

bool FileConversion::EndedShort(std::string* reason) const {
  const AVFormatContext* in = m_input.get();
  // Only against the length the list showed: a header's own statement may be wrong
  // (the probe tells what the file holds).
  const double listed = m_job.m_dListedDuration[m_index];
  if (listed < 0.0 || !m_readerReached) return false;  // nothing timed read: the output says so itself
  // A playlist's segments may each start their clock afresh: its packets tell no length.
  if (in->iformat && std::strcmp(in->iformat->name, "hls") == 0) return false;
  const double inputStart = in->start_time != AV_NOPTS_VALUE ? in->start_time / 1e6 : 0.0;
  double expected = listed;
  if (m_bounded) expected = std::min(expected, m_job.m_dEndTime[m_index]);
  // Streams left unread (the pictures of an audio-only type) may end later than those
  // read: then the read streams' own stated lengths bound it, and without them nothing.
  bool anyUnread = false;
  double readStated = -1.0;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* st = in->streams[i];
    if (st->discard >= AVDISCARD_ALL) {
      anyUnread = true;
    } else if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
      const double begins = st->start_time != AV_NOPTS_VALUE ? st->start_time * av_q2d(st->time_base) : inputStart;
      readStated = std::max(readStated, begins - inputStart + st->duration * av_q2d(st->time_base));
    }
  }
  if (anyUnread) {
    if (readStated < 0.0) return false;
    expected = std::min(expected, readStated);
  }
  const double reached = m_readerEnd - inputStart;
  if (reached >= expected - kShortEndTolerance) return false;
  // Compared with what the source holds now: a file still growing has more to read.
  const SourceExtent extent = SourceExtentOf(in);
  if (extent.sizeNow >= 0 && extent.readUpTo >= 0 && extent.sizeNow > extent.readUpTo) return false;
  const bool cut = extent.sizeNow >= 0 && extent.sizeAtOpen >= 0 && extent.sizeNow < extent.sizeAtOpen;
  // A length guessed from the size and the bit rate is no statement of the source's.
  if (!cut && in->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return false;
  *reason = "the source ended at " + ClockText(reached) + " of " + ClockText(expected);
  return true;
}

bool FileConversion::DecodeInto(StreamPath& path, const AVPacket* packet, DecodedQueue::Kind kind) {
  if (!path.m_output) return true;
  // Decoding errors of single packets are skipped; memory that cannot be had ends the
  // reading (a file whose every picture failed so is out of memory, not empty).
  auto outOfMemory = [this] {
    m_readerOutOfMemory.store(true, std::memory_order_relaxed);
    m_decoded.Close();
    return false;
  };
  int ret = avcodec_send_packet(path.m_decoder.get(), packet);
  if (ret == AVERROR(ENOMEM)) return outOfMemory();
  if (ret < 0) return true;
  for (;;) {
    FramePtr frame(av_frame_alloc());
    if (!frame) return outOfMemory();
    ret = avcodec_receive_frame(path.m_decoder.get(), frame.get());
    if (ret == AVERROR(ENOMEM)) return outOfMemory();
    if (ret < 0) return true;  // EAGAIN, the end or a broken picture
    DecodedQueue::Item item;
    item.kind = kind;
    item.frame = std::move(frame);
    item.haveOrigin = m_readerHaveOrigin;
    item.origin = m_readerOrigin;
    const AVIOContext* pb = m_input->pb;
    item.readPosition = pb ? avio_tell(m_input->pb) : -1;
    if (!m_decoded.Push(std::move(item))) return false;
  }
}

bool FileConversion::OnVideoFrame(const AVFrame* frame) {
  VideoPath& video = m_video;
  ++video.m_framesDecoded;
  // The picture's own time, counted from where conversion began.
  double t;
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
    t = frame->best_effort_timestamp * av_q2d(video.m_inputTimeBase) - m_origin;
  else
    t = video.m_lastPictureTime < 0 ? 0.0 : video.m_lastPictureTime + video.m_sourceFrameDuration;
  video.m_lastPictureTime = t;
  // Read from the beginning after a failed seek: pictures that end before the start go.
  if (m_discardBeforeStart && t + video.m_sourceFrameDuration <= kTimeEpsilon) return true;

  ShowPreview(frame);
  if (video.m_done || !video.m_output) {
    UpdateProgress();
    return true;
  }

  VideoFilter& filter = video.m_filter;
  if (!filter.Matches(frame)) {
    // A new picture size or format: what a deinterlacer or the parallel graphs still
    // hold goes out first.
    if (!FlushVideoFilter()) return false;
    filter.Reset();
    const int ret = filter.Prepare(frame);
    if (ret < 0) return Fail("making the picture filter (" + filter.Description() + ")", ret);
  }
  const int64_t pts = std::llround(t * 1e6);
  if (filter.Delays()) {
    // Every picture goes through (the deinterlacer looks at its neighbours); the rule
    // places what comes out.
    const int ret = filter.Push(frame, pts);
    if (ret < 0) return Fail("filtering the picture", ret);
    return EncodeFiltered();
  }
  // One picture out for each one in: the rule decides first, so dropped pictures cost nothing.
  const int64_t slot = PlaceOnGrid(t);
  if (slot < 0) return true;
  if (video.m_filters) {
    // The parallel graphs filter it; what they have finished is encoded meanwhile.
    int ret;
    while ((ret = video.m_filters->Send(frame, pts, slot)) == AVERROR(EAGAIN))
      if (!EncodeParallelFiltered(false)) return false;
    if (ret < 0) return Fail("filtering the picture", ret);
    return EncodeParallelFiltered(false);
  }
  int ret = filter.Push(frame, pts);
  if (ret < 0) return Fail("filtering the picture", ret);
  AVFrame* picture = video.m_picture.get();
  ret = filter.Pull(picture);
  if (ret == AVERROR(EAGAIN)) return true;
  if (ret < 0) return Fail("filtering the picture", ret);
  picture->pts = slot;
  picture->pict_type = AV_PICTURE_TYPE_NONE;
  const bool ok = EncodePicture(picture);
  av_frame_unref(picture);
  return ok;
}

int64_t FileConversion::PlaceOnGrid(double t) {
  VideoPath& video = m_video;
  // Reference clock: where the output audio stands at this picture's time. The audio is
  // written from the origin on (a late start behind its silence), so that is the
  // picture's own source time. (The audio encoded so far is no such clock: a threaded
  // decoder hands out its first picture only after half a second of audio has gone
  // through.)
  const double period = av_q2d(video.m_timeBase);
  const double reference = std::max(t, 0.0);
  const double videoTime = video.m_nextTick * period;
  if (video.m_done || videoTime > reference + period + kTimeEpsilon) {  // would start more than a period early
    UpdateProgress();
    return -1;
  }
  int64_t slot = video.m_nextTick;
  if (reference > videoTime) slot += static_cast<int64_t>(std::floor((reference - videoTime) / period + kTimeEpsilon));
  if (slot >= video.m_tickCap) {
    video.m_done = true;
    UpdateProgress();
    return -1;
  }
  video.m_nextTick = slot + 1;
  UpdateProgress();
  return slot;
}

bool FileConversion::EncodeFiltered() {
  VideoPath& video = m_video;
  AVFrame* picture = video.m_picture.get();
  for (;;) {
    const int ret = video.m_filter.Pull(picture);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    if (ret < 0) return Fail("filtering the picture", ret);
    const int64_t slot = PlaceOnGrid(picture->pts / 1e6);
    bool ok = true;
    if (slot >= 0) {
      picture->pts = slot;
      picture->pict_type = AV_PICTURE_TYPE_NONE;
      ok = EncodePicture(picture);
    }
    av_frame_unref(picture);
    if (!ok) return false;
  }
}

bool FileConversion::EncodeParallelFiltered(bool all) {
  VideoPath& video = m_video;
  AVFrame* picture = video.m_picture.get();
  for (;;) {
    const int ret = video.m_filters->Receive(picture, all);
    if (ret == AVERROR(EAGAIN)) return true;
    if (ret < 0) {
      const std::string library = video.m_filters->FailedLibraryMessage();
      return Fail(video.m_filters->FailedStep(), ret, &library);
    }
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    const bool ok = EncodePicture(picture);
    av_frame_unref(picture);
    if (!ok) return false;
  }
}

bool FileConversion::EncodePicture(AVFrame* picture) {
  VideoPath& video = m_video;
  if (!video.m_fillSlots) return EncodeAndWrite(video, picture);
  // A picture whose slot a repeated one has taken comes too late.
  if (picture->pts < video.m_nextSlot) return true;
  if (!FillSlots(picture->pts, video.m_lastPicture ? video.m_lastPicture.get() : picture)) return false;
  if (!EncodeAndWrite(video, picture)) return false;
  video.m_nextSlot = picture->pts + 1;
  if (!video.m_lastPicture) video.m_lastPicture.reset(av_frame_alloc());
  else av_frame_unref(video.m_lastPicture.get());
  if (!video.m_lastPicture || av_frame_ref(video.m_lastPicture.get(), picture) < 0)
    return Fail("allocating the output picture", AVERROR(ENOMEM));
  return true;
}

bool FileConversion::FillSlots(int64_t until, AVFrame* with) {
  const int64_t own = with->pts;
  for (; m_video.m_nextSlot < until; ++m_video.m_nextSlot) {
    with->pts = m_video.m_nextSlot;
    with->pict_type = AV_PICTURE_TYPE_NONE;
    if (!EncodeAndWrite(m_video, with)) return false;
  }
  with->pts = own;
  return true;
}

bool FileConversion::KeepPicturesWithSound(bool all) {
  VideoPath& video = m_video;
  if (!video.m_fillSlots || !video.m_lastPicture || !m_audio.m_output || m_audio.m_sampleRate <= 0) return true;
  const double period = av_q2d(video.m_timeBase);
  const double soundTime = double(m_audio.m_samplesEncoded) / m_audio.m_sampleRate - (all ? 0.0 : kSoundLeadSeconds);
  if (soundTime <= 0.0) return true;
  // At the end the pictures cover the sound (each takes the sound of its period along).
  const int64_t slots = all ? static_cast<int64_t>(std::ceil(soundTime / period - kTimeEpsilon))
                            : static_cast<int64_t>(std::llround(soundTime / period));
  const int64_t until = std::min(slots, video.m_tickCap);
  if (until <= video.m_nextSlot) return true;
  if (!FillSlots(until, video.m_lastPicture.get())) return false;
  // The rule places later pictures after the repeated ones.
  video.m_nextTick = std::max(video.m_nextTick, video.m_nextSlot);
  return true;
}

bool FileConversion::FlushVideoFilter() {
  if (m_video.m_filters && !EncodeParallelFiltered(true)) return false;
  VideoFilter& filter = m_video.m_filter;
  if (!filter.Delays()) return true;
  const int ret = filter.Push(nullptr, 0);
  if (ret < 0) return Fail("filtering the picture", ret);
  return EncodeFiltered();
}

bool FileConversion::OnAudioFrame(const AVFrame* frame) {
  ++m_audio.m_framesDecoded;
  UpdateProgress();
  if (m_audio.m_done) return true;
  int skip = 0;
  if (m_discardBeforeStart && frame->best_effort_timestamp != AV_NOPTS_VALUE && frame->sample_rate > 0) {
    // Read from the beginning after a failed seek: samples before the start go.
    const double t = frame->best_effort_timestamp * av_q2d(m_audio.m_inputTimeBase) - m_origin;
    if (t < 0.0) {
      const int64_t before = std::llround(-t * frame->sample_rate);
      if (before >= frame->nb_samples) return true;
      skip = static_cast<int>(before);
    }
  }
  if (!m_audio.m_started && !QueueLeadingSilence(frame)) return false;
  if (!QueueGapSilence(frame)) return false;
  // A frame with nothing the resampler can take (damaged input) is left out.
  if (!AudioQueue::Accepts(frame)) return true;
  if (!m_audio.m_queue.FollowInput(frame, m_audio.m_sampleCap - m_audio.m_samplesEncoded, &m_audio.m_done))
    return Fail(m_audio.m_queue.FailedStep(), m_audio.m_queue.FailedCode());
  if (m_audio.m_done) return EncodeAudioQueue(false) && KeepPicturesWithSound(false);
  if (skip == 0)
    return QueueResampled(frame->extended_data, frame->nb_samples) && EncodeAudioQueue(false) &&
           KeepPicturesWithSound(false);
  const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format);
  const int step = av_get_bytes_per_sample(format) * skip * (planar ? 1 : channels);
  std::vector<const uint8_t*> planes(planar ? channels : 1);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = frame->extended_data[i] + step;
  return QueueResampled(planes.data(), frame->nb_samples - skip) && EncodeAudioQueue(false);
}

bool FileConversion::QueueLeadingSilence(const AVFrame* frame) {
  m_audio.m_started = true;
  if (frame->best_effort_timestamp == AV_NOPTS_VALUE) return true;
  // Audio that starts after the origin keeps its distance from the picture: the gap is
  // filled with silence (rounded to whole samples; under half a millisecond is none).
  const double t = frame->best_effort_timestamp * av_q2d(m_audio.m_inputTimeBase) - m_origin;
  if (t < 0.0005) return true;
  return QueueSilenceFor(t);
}

bool FileConversion::QueueGapSilence(const AVFrame* frame) {
  AudioPath& audio = m_audio;
  if (frame->best_effort_timestamp == AV_NOPTS_VALUE || frame->sample_rate <= 0) {
    audio.m_haveNextFrameTime = false;
    return true;
  }
  const double t = frame->best_effort_timestamp * av_q2d(audio.m_inputTimeBase) - m_origin;
  const double gap = audio.m_haveNextFrameTime ? t - audio.m_nextFrameTime : 0.0;
  audio.m_nextFrameTime = t + double(frame->nb_samples) / frame->sample_rate;
  audio.m_haveNextFrameTime = true;
  // Sound that resumes later than its last frame ended keeps its place beside the picture:
  // the gap is filled with silence. A fragmented MP4 without an edit list stretches its
  // first sound frame over the picture's start (AAC's priming and 2 B-frames: 57 ms).
  // Smaller gaps are timestamps' rounding; larger ones jumps of the clock.
  if (gap < kGapSeconds || gap * AV_TIME_BASE > kJumpMicroseconds) return true;
  return QueueSilenceFor(gap);
}

// Silence of that many seconds (in whole samples) into the sound queue, encoded as it fills.
bool FileConversion::QueueSilenceFor(double seconds) {
  AudioQueue& queue = m_audio.m_queue;
  if (!queue.QueueSilence(std::llround(seconds * m_audio.m_sampleRate), m_audio.m_sampleCap - m_audio.m_samplesEncoded,
                          &m_audio.m_done))
    return Fail(queue.FailedStep(), queue.FailedCode());
  return EncodeAudioQueue(false);
}

bool FileConversion::QueueResampled(const uint8_t* const* input, int inSamples) {
  AudioQueue& queue = m_audio.m_queue;
  if (!queue.Resample(input, inSamples, m_audio.m_sampleCap - m_audio.m_samplesEncoded, &m_audio.m_done))
    return Fail(queue.FailedStep(), queue.FailedCode());
  return true;
}

}  // namespace tovanta
