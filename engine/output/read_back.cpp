#include "engine/output/read_back.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include "engine/av_raii.h"
#include "engine/av_util.h"
#include "engine/input/source_input.h"
#include "engine/output/check_decoder.h"
#include "engine/output/written_packets.h"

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
  int64_t packets = 0;        // read from the file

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

}  // namespace

int OpenCheckDecoder(const AVStream* st, const AVCodec* codec, int threads, bool smallPictures,
                     CodecContextPtr& decoder) {
  decoder.reset(avcodec_alloc_context3(codec));
  if (!decoder) return AVERROR(ENOMEM);
  int ret = avcodec_parameters_to_context(decoder.get(), st->codecpar);
  decoder->pkt_timebase = st->time_base;
  // Damage the decoder would hide (concealed pictures, a failed check sum) is reported.
  decoder->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER;
  if (decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
    decoder->thread_count = std::max(threads, 1);
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // The check needs the pictures' times and the decoder's verdict on the bit stream,
    // not the pictures themselves: the blocks are parsed (where damage shows) but not
    // transformed back to pixels where the decoder can leave that out, nor deblocked.
    decoder->skip_idct = AVDISCARD_ALL;
    decoder->skip_loop_filter = AVDISCARD_ALL;
    decoder->flags2 |= AV_CODEC_FLAG2_FAST;
    // Where asked, and where the decoder can, the pictures are also made at an eighth of
    // their size: the whole bit stream is still parsed, with less to predict from.
    if (smallPictures) decoder->lowres = codec->max_lowres;
  }
  if (ret >= 0) ret = avcodec_open2(decoder.get(), codec, nullptr);
  return ret < 0 ? ret : 0;
}

namespace {

bool OpenDecoder(AVFormatContext* ctx, int index, int threads, bool smallPictures, StreamReading& s,
                 Failure* failure) {
  const AVStream* st = ctx->streams[index];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) {
    failure->reason = std::string("no decoder for its ") + s.kind + " (" + avcodec_get_name(st->codecpar->codec_id) + ")";
    return false;
  }
  const int ret = OpenCheckDecoder(st, codec, threads, smallPictures, s.decoder);
  if (!s.decoder) {
    failure->reason = "no memory for a decoder";
    failure->code = AVERROR(ENOMEM);
    return false;
  }
  if (ret == AVERROR(EAGAIN) && threads > 1) {
    // Its threads could not start: one does the work.
    s.decoder.reset();
    return OpenDecoder(ctx, index, 1, smallPictures, s, failure);
  }
  if (ret < 0) {
    s.decoder.reset();
    failure->reason = std::string("its ") + s.kind + " decoder does not open: " + AvErrorText(ret);
    failure->code = ret;
    return false;
  }
  if (s.decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
    const AVRational rate = av_guess_frame_rate(ctx, const_cast<AVStream*>(st), nullptr);
    if (rate.num > 0 && rate.den > 0) s.framePeriod = av_q2d(av_inv_q(rate));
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

// A stream decoded in runs of packets on several threads, each run by a decoder of its
// own. Sound: each run first decodes the few packets before it (an MP3 frame may take
// bits from the frames before it) without counting their frames or errors. Pictures:
// each run starts at a key frame, so it decodes alone (only for streams whose pictures
// come in the order they are shown: no picture refers to one past a key frame). A run is
// handed over once it is full; at most two runs per thread and a few megabytes wait, so
// memory stays bounded.
class ParallelRuns {
 public:
  static constexpr size_t kRunPackets = 256;    // sound: 6 s of AAC at 44.1 kHz
  static constexpr size_t kLeadPackets = 8;     // sound
  static constexpr size_t kRunPictures = 48;    // pictures: at least this many, to a key frame
  // Pictures: a run that grows past this without a key frame is not read in runs (it
  // would hold the whole stream).
  static constexpr size_t kMostRunPictures = 2048;
  static constexpr size_t kMostRunBytes = 64u << 20;
  static constexpr size_t kMostWaitingBytes = 16u << 20;

  // Whether the stream's pictures may be decoded in runs from key frames.
  static bool PicturesDecodeApart(const AVStream* stream) {
    const AVCodecParameters* par = stream->codecpar;
    return par->codec_type == AVMEDIA_TYPE_VIDEO && par->video_delay == 0;
  }

  ParallelRuns(const StreamReading& reading, const AVStream* stream, int threads, bool smallPictures)
      : m_stream(stream), m_pictures(stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO),
        m_smallPictures(smallPictures), m_framePeriod(reading.framePeriod) {
    try {
      m_workers.reserve(static_cast<size_t>(threads));
      for (int t = 0; t < threads; ++t) m_workers.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
      // Threads (or the memory for them) that cannot be had: those that started do the
      // work, else Finish does. Nothing may leave here with a thread started.
    }
  }
  ~ParallelRuns() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closed = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers) t.join();
  }
  ParallelRuns(const ParallelRuns&) = delete;
  ParallelRuns& operator=(const ParallelRuns&) = delete;

  bool TooFewKeyFrames() const { return m_tooFewKeyFrames; }

  // Takes the packet (it is left empty). False when there is no memory for it, or when
  // the pictures' key frames are too far apart (TooFewKeyFrames) to read them in runs.
  bool Add(AVPacket* packet) {
    if (m_pictures && m_run) {
      if (packet->flags & AV_PKT_FLAG_KEY) {
        if (m_run->packets.size() >= kRunPictures && !HandOver()) return false;
      } else if (m_run->packets.size() >= kMostRunPictures || m_run->bytes >= kMostRunBytes) {
        m_tooFewKeyFrames = true;
        return false;
      }
    }
    if (!m_run) {
      m_run = std::make_unique<Run>();
      m_run->lead = m_lead.size();
      for (PacketPtr& p : m_lead) {
        m_run->bytes += static_cast<size_t>(p->size);
        m_run->packets.push_back(std::move(p));
      }
      m_lead.clear();
    }
    PacketPtr copy(av_packet_alloc());
    if (!copy) return false;
    av_packet_move_ref(copy.get(), packet);
    m_run->bytes += static_cast<size_t>(std::max(copy->size, 0));
    m_run->packets.push_back(std::move(copy));
    if (!m_pictures && m_run->packets.size() - m_run->lead >= kRunPackets) return HandOver();
    return true;
  }

  // Decodes what is left and waits for every run; the stream's figures go into s, the
  // earliest fault into failure. False when there was one.
  bool Finish(StreamReading& s, Failure* failure) {
    if (m_run && !HandOver()) {
      failure->reason = "no memory to read it";
      failure->code = AVERROR(ENOMEM);
      return false;
    }
    // This thread helps, and does it all where no worker started.
    for (;;) {
      Run* run = nullptr;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_next < m_runs.size()) run = m_runs[m_next++].get();
      }
      if (!run) break;
      Decode(*run);
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_doneWake.wait(lock, [this] { return m_done == m_runs.size(); });
    for (const std::unique_ptr<Run>& run : m_runs) {
      if (run->any) {
        s.first = s.any ? std::min(s.first, run->first) : run->first;
        s.end = s.any ? std::max(s.end, run->end) : run->end;
        s.any = true;
      }
      s.samples += run->samples;
      if (run->sampleRate > 0) s.sampleRate = run->sampleRate;
      s.longestFrame = std::max(s.longestFrame, run->longestFrame);
      if (!run->reason.empty()) {
        failure->reason = run->reason;
        failure->code = run->code;
        return false;
      }
    }
    return true;
  }

 private:
  struct Run {
    std::vector<PacketPtr> packets;
    size_t bytes = 0;
    size_t lead = 0;  // the first packets, decoded only to prime the decoder
    bool any = false;
    int64_t samples = 0;
    int sampleRate = 0;
    double first = 0.0, end = 0.0;  // pictures: earliest start, latest end (seconds)
    double longestFrame = 0.0;
    std::string reason;
    int code = 0;
  };

  bool HandOver() {
    // The next run of sound starts with this one's last packets.
    std::vector<PacketPtr>& packets = m_run->packets;
    if (!m_pictures) {
      for (size_t i = packets.size() - std::min(kLeadPackets, packets.size() - m_run->lead); i < packets.size(); ++i) {
        PacketPtr lead(av_packet_clone(packets[i].get()));
        if (!lead) return false;
        m_lead.push_back(std::move(lead));
      }
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // Wait while enough runs wait already (none where no worker runs: Finish decodes).
    m_doneWake.wait(lock, [this] {
      const size_t waiting = m_runs.size() - m_done;
      return m_workers.empty() || waiting == 0 ||
             (waiting < 2 * m_workers.size() && m_waitingBytes + m_run->bytes <= kMostWaitingBytes);
    });
    m_waitingBytes += m_run->bytes;
    m_runs.push_back(std::move(m_run));
    lock.unlock();
    m_wake.notify_one();
    return true;
  }

  void Work() {
    for (;;) {
      Run* run = nullptr;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_closed || m_next < m_runs.size(); });
        if (m_closed || m_next >= m_runs.size()) return;  // closed: the reading failed
        run = m_runs[m_next++].get();
      }
      Decode(*run);
    }
  }

  void Decode(Run& run) {
    try {
      if (m_pictures)
        DecodePictures(run);
      else
        DecodeSound(run);
    } catch (const std::bad_alloc&) {
      // On a thread of its own nothing may escape; the text fits without an allocation.
      run.code = AVERROR(ENOMEM);
      run.reason = "no memory";
    }
    run.packets.clear();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_waitingBytes -= run.bytes;
      ++m_done;
    }
    m_doneWake.notify_all();
  }

  // A run of pictures, from its key frame, by a decoder of its own on one thread.
  void DecodePictures(Run& run) const {
    StreamReading reading;
    reading.kind = "video";
    reading.timeBase = m_stream->time_base;
    reading.framePeriod = m_framePeriod;
    const AVCodec* codec = avcodec_find_decoder(m_stream->codecpar->codec_id);
    const int ret =
        codec ? OpenCheckDecoder(m_stream, codec, 1, m_smallPictures, reading.decoder) : AVERROR_DECODER_NOT_FOUND;
    FramePtr frame(av_frame_alloc());
    if (ret < 0 || !frame) {
      run.code = ret < 0 ? ret : AVERROR(ENOMEM);
      run.reason = std::string("its video decoder does not open: ") + AvErrorText(run.code);
      return;
    }
    Failure failure;
    bool ok = true;
    for (size_t i = 0; ok && i < run.packets.size(); ++i) ok = tovanta::Decode(reading, run.packets[i].get(), frame.get(), &failure);
    if (ok) ok = tovanta::Decode(reading, nullptr, frame.get(), &failure);
    run.any = reading.any;
    run.first = reading.first;
    run.end = reading.end;
    run.longestFrame = reading.longestFrame;
    if (!ok) {
      run.reason = failure.reason;
      run.code = failure.code;
    }
  }

  // What decoding the first 'count' packets of a run from a fresh decoder gives, its
  // last frames included.
  struct Pass {
    int64_t samples = 0;
    int sampleRate = 0;
    double longestFrame = 0.0;
    struct Fault {
      double at;  // seconds
      int code;   // the library's error; 0 for a damaged frame
    };
    std::vector<Fault> faults;
    int openError = 0;
  };
  Pass DecodePass(const std::vector<PacketPtr>& packets, size_t count) const {
    Pass pass;
    const AVRational tb = m_stream->time_base;
    const AVCodec* codec = avcodec_find_decoder(m_stream->codecpar->codec_id);
    CodecContextPtr decoder;
    FramePtr frame(av_frame_alloc());
    int ret = !codec ? AVERROR_DECODER_NOT_FOUND
              : frame ? OpenCheckDecoder(m_stream, codec, 1, false, decoder)
                      : AVERROR(ENOMEM);
    if (ret < 0) {
      pass.openError = ret;
      return pass;
    }
    for (size_t i = 0; i <= count; ++i) {
      const AVPacket* packet = i < count ? packets[i].get() : nullptr;
      const double at = packet && packet->pts != AV_NOPTS_VALUE ? packet->pts * av_q2d(tb) : 0.0;
      ret = avcodec_send_packet(decoder.get(), packet);
      while (ret >= 0) {
        ret = avcodec_receive_frame(decoder.get(), frame.get());
        if (ret < 0) break;
        if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) {
          const int64_t pts = frame->best_effort_timestamp;
          pass.faults.push_back({pts != AV_NOPTS_VALUE ? pts * av_q2d(tb) : at, 0});
        } else {
          pass.samples += frame->nb_samples;
          pass.sampleRate = frame->sample_rate;
          if (frame->sample_rate > 0)
            pass.longestFrame = std::max(pass.longestFrame, double(frame->nb_samples) / frame->sample_rate);
        }
        av_frame_unref(frame.get());
      }
      if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) pass.faults.push_back({at, ret});
    }
    return pass;
  }

  // A run's own part is what decoding it with its lead gives less what the lead alone
  // gives: a decoder that holds a frame back (WMA) gives the lead's last frame only
  // once the run's first packet has come.
  void DecodeSound(Run& run) const {
    const Pass all = DecodePass(run.packets, run.packets.size());
    const Pass lead = run.lead > 0 ? DecodePass(run.packets, run.lead) : Pass();
    if (all.openError < 0 || lead.openError < 0) {
      run.code = all.openError < 0 ? all.openError : lead.openError;
      run.reason = std::string("its audio decoder does not open: ") + AvErrorText(run.code);
      return;
    }
    run.samples = all.samples - lead.samples;
    run.any = run.samples > 0;
    run.sampleRate = all.sampleRate;
    run.longestFrame = all.longestFrame;
    if (all.faults.size() > lead.faults.size()) {
      const Pass::Fault& fault = all.faults[lead.faults.size()];
      run.code = fault.code != 0 ? fault.code : AVERROR_INVALIDDATA;
      run.reason = "audio does not decode at " + Seconds(fault.at) + ": " +
                   (fault.code != 0 ? AvErrorText(fault.code) : std::string("a damaged frame"));
    }
  }

  const AVStream* const m_stream;
  const bool m_pictures;       // pictures, else sound
  const bool m_smallPictures;  // pictures made at an eighth of their size where they can be
  const double m_framePeriod;  // pictures: a picture's length where the file does not say it
  std::unique_ptr<Run> m_run;      // the run being filled
  std::vector<PacketPtr> m_lead;   // sound: the last packets of the run before it
  std::mutex m_mutex;
  std::condition_variable m_wake, m_doneWake;
  std::vector<std::unique_ptr<Run>> m_runs;  // handed over, in order
  size_t m_next = 0;                         // the next run to decode
  size_t m_done = 0;
  size_t m_waitingBytes = 0;                 // of the runs handed over and not decoded
  bool m_tooFewKeyFrames = false;
  bool m_closed = false;
  std::vector<std::thread> m_workers;
};

// Whether a stream of that length lasts what it must; the reason when it does not.
bool LastsTheRange(const char* kind, double length, double longestFrame, double atLeast, double range,
                   Failure* failure) {
  const double tolerance = std::max(kLeastTolerance, longestFrame);
  const double least = (atLeast >= 0.0 ? std::min(atLeast, range) : range) - tolerance;
  if (length >= least && length <= range + tolerance) return true;
  failure->reason = std::string(kind) + " " + Seconds(length) + " for a range of " + Seconds(range);
  return false;
}
bool LastsTheRange(const StreamReading& s, double atLeast, double range, Failure* failure) {
  return LastsTheRange(s.kind, s.Length(), s.longestFrame, atLeast, range, failure);
}

// The verdict from the file's sound packets compared with what their writer decoded (an
// output without pictures): a pass where every packet is one written, in order and with
// the same bytes, and the sound lasts what it must. In any other case, a failure
// included, nothing: the file is then decoded whole, and a failure's reason is always
// the decoders'.
std::optional<ReadBackResult> ComparedWithWritten(AVFormatContext* ctx, const WrittenDigest& written,
                                                  const ReadBackExpectation& expected) {
  const WrittenStream& w = written.audio;
  if (!written.usable || expected.video || !expected.audio || !w.present || !w.clean ||
      avformat_find_stream_info(ctx, nullptr) < 0)
    return std::nullopt;
  int index = -1;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC || st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    index = static_cast<int>(i);
    break;
  }
  if (index < 0) return std::nullopt;
  const AVCodecParameters* par = ctx->streams[index]->codecpar;
  // Set-up bytes the reader took from the stream's first packet (none were written apart
  // from it) must be found there.
  const uint8_t* setUp = nullptr;
  size_t setUpSize = 0;
  if (w.setUp.empty() && par->extradata_size > 0) {
    setUp = par->extradata;
    setUpSize = static_cast<size_t>(par->extradata_size);
    while (setUpSize > 0 && setUp[setUpSize - 1] == 0) --setUpSize;
  } else if (!SameSetUp(w.codec, w.setUp, par)) {
    return std::nullopt;
  }

  PacketPtr packet(av_packet_alloc());
  if (!packet) return std::nullopt;
  size_t next = 0;       // the next written packet
  int64_t leftOut = 0;   // the samples the container's reader says to leave out
  int ret;
  while ((ret = av_read_frame(ctx, packet.get())) >= 0) {
    bool same = true;
    if (packet->stream_index == index) {
      same = next < w.packets.size() && PacketDigest(packet->data, packet->size) == w.packets[next];
      if (same && next == 0 && setUp) {
        const uint8_t* begin = packet->data;
        const uint8_t* end = begin + std::max(packet->size, 0);
        same = std::search(begin, end, setUp, setUp + setUpSize) != end;
      }
      size_t size = 0;
      const uint8_t* skip = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
      if (same && (packet->flags & AV_PKT_FLAG_DISCARD)) {
        // A packet the reader marks to leave out: its decoder drops the frame it gives,
        // and what the packet says to skip is skipped with it.
        same = w.eachPacketOneFrame && next < w.packetSamples.size();
        if (same) leftOut += w.packetSamples[next];
      } else if (same && skip && size >= 10) {
        leftOut += int64_t(AV_RL32(skip)) + int64_t(AV_RL32(skip + 4));
      }
      ++next;
    }
    av_packet_unref(packet.get());
    if (!same) return std::nullopt;
  }
  const int64_t samples = w.samples - leftOut;
  if (ret != AVERROR_EOF || next != w.packets.size() || samples <= 0 || w.sampleRate <= 0) return std::nullopt;

  ReadBackResult result;
  Failure failure;
  result.audioSeconds = double(samples) / w.sampleRate;
  if (expected.range >= 0.0 && !LastsTheRange("audio", result.audioSeconds, w.longestFrame, expected.audioAtLeast,
                                              expected.range, &failure))
    return std::nullopt;
  result.ok = true;
  result.compared = true;
  return result;
}

ReadBackResult ReadBackInput(int openResult, const std::string& openReason, InputContextPtr input,
                             const ReadBackExpectation& expected, int threads, bool smallPictures) {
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
    // Pictures decoded in runs need no threads in the stream's own decoder.
    const bool inRuns = s == &video && threads > 1 && ParallelRuns::PicturesDecodeApart(st);
    if (wanted && !OpenDecoder(ctx, static_cast<int>(i), inRuns ? 1 : threads, smallPictures, *s, &failure))
      return done();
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
  // Where there are several threads, the pictures in runs from key frames where they
  // decode apart (one decoder's own threads gain little on a small picture whose blocks
  // are not transformed), and the sound in runs (its decoder has no threads of its own).
  std::unique_ptr<ParallelRuns> pictures, sound;
  if (video.decoder && threads > 1 && ParallelRuns::PicturesDecodeApart(ctx->streams[video.index]))
    pictures = std::make_unique<ParallelRuns>(video, ctx->streams[video.index], threads, smallPictures);
  const int soundThreads = pictures ? threads / 2 : threads;
  if (audio.decoder && soundThreads > 1)
    sound = std::make_unique<ParallelRuns>(audio, ctx->streams[audio.index], soundThreads, false);
  double readTo = 0.0;
  while ((ret = av_read_frame(ctx, packet.get())) >= 0) {
    StreamReading* s = packet->stream_index == video.index ? &video : packet->stream_index == audio.index ? &audio : nullptr;
    if (s) ++s->packets;
    if (s && packet->pts != AV_NOPTS_VALUE) readTo = std::max(readTo, packet->pts * av_q2d(s->timeBase));
    bool ok = true;
    ParallelRuns* runs = s == &audio ? sound.get() : s == &video ? pictures.get() : nullptr;
    if (runs) {
      if (!runs->Add(packet.get())) {
        // Too few key frames: no verdict on the output; it is read again on one thread.
        failure.reason = runs->TooFewKeyFrames() ? "its pictures have too few key frames to read in runs"
                                                 : "no memory to read it";
        failure.code = runs->TooFewKeyFrames() ? 0 : AVERROR(ENOMEM);
        ok = false;
      }
    } else if (s) {
      ok = Decode(*s, packet.get(), frame.get(), &failure);
    }
    av_packet_unref(packet.get());
    if (!ok) return done();
  }
  if (ret != AVERROR_EOF) {
    failure.reason = "reading it fails at " + Seconds(readTo) + ": " + AvErrorText(ret);
    failure.code = ret;
    return done();
  }
  if (pictures ? !pictures->Finish(video, &failure) : video.decoder && !Decode(video, nullptr, frame.get(), &failure))
    return done();
  if (sound ? !sound->Finish(audio, &failure) : audio.decoder && !Decode(audio, nullptr, frame.get(), &failure))
    return done();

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
  if (video.decoder && expected.videoPackets >= 0 && video.packets < expected.videoPackets)
    failure.reason = "video " + std::to_string(video.packets) + " of " + std::to_string(expected.videoPackets) +
                     " pictures written";
  return done();
}

// Reads back what open() opens. What fails on several threads, or with small pictures, is
// read again on one thread with whole pictures, whose verdict holds: a decoder on several
// threads that cannot have memory for a picture may lose it without a word (the output
// then seems short), a run of pictures decoded apart may start where its decoder cannot
// (a stream that lacks a key frame's headers), pictures whose key frames are too far
// apart are not read in runs at all, and a failure is never one of the small pictures.
template <typename Open>
ReadBackResult ReadBackOpened(const Open& open, const ReadBackExpectation& expected, int threads,
                              bool smallPictures) {
  for (;;) {
    InputContextPtr input;
    std::string reason;
    const int ret = open(input, &reason);
    ReadBackResult result = ReadBackInput(ret, reason, std::move(input), expected, threads, smallPictures);
    result.threads = threads;
    result.smallPictures = smallPictures;
    if (result.ok || ret < 0 || (threads <= 1 && !smallPictures)) return result;
    threads = 1;
    smallPictures = false;
  }
}

}  // namespace

std::string ReadBackFailure(const ReadBackResult& result) {
  return "the output did not read back: " + result.reason;
}

ReadBackResult ReadBackDescriptor(int fd, const std::string& name, const ReadBackExpectation& expected,
                                  int threads, const WrittenDigest* written) {
  if (written && written->usable) {
    InputContextPtr input;
    std::string reason;
    if (OpenSourceDescriptor(fd, name, nullptr, input, &reason) >= 0) {
      if (std::optional<ReadBackResult> compared = ComparedWithWritten(input.get(), *written, expected))
        return *compared;
    }
  }
  return ReadBackOpened([&](InputContextPtr& input, std::string* reason) {
    return OpenSourceDescriptor(fd, name, nullptr, input, reason);
  }, expected, threads, true);
}

ReadBackResult ReadBackFile(const std::string& path, const ReadBackExpectation& expected, int threads) {
  return ReadBackOpened([&](InputContextPtr& input, std::string* reason) {
    return OpenSourceInput(path, nullptr, input, reason);
  }, expected, threads, false);
}

}  // namespace tovanta
