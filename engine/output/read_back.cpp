#include "engine/output/read_back.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
    // The check needs the pictures' times and the decoder's verdict on the bit stream,
    // not the pictures themselves: the blocks are parsed (where damage shows) but not
    // transformed back to pixels where the decoder can leave that out, nor deblocked.
    s.decoder->skip_idct = AVDISCARD_ALL;
    s.decoder->skip_loop_filter = AVDISCARD_ALL;
    s.decoder->flags2 |= AV_CODEC_FLAG2_FAST;
    const AVRational rate = av_guess_frame_rate(ctx, const_cast<AVStream*>(st), nullptr);
    if (rate.num > 0 && rate.den > 0) s.framePeriod = av_q2d(av_inv_q(rate));
  }
  if (ret >= 0) ret = avcodec_open2(s.decoder.get(), codec, nullptr);
  if (ret == AVERROR(EAGAIN) && threads > 1) {
    // Its threads could not start: one does the work.
    s.decoder.reset();
    return OpenDecoder(ctx, index, 1, s, failure);
  }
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

// Sound decoded in runs of packets on several threads, each run by a decoder of its own
// that first decodes the few packets before the run (an MP3 frame may take bits from the
// frames before it) without counting their frames or errors. A run is handed over once
// it is full; at most two runs per thread wait, so memory stays bounded.
class ParallelSound {
 public:
  static constexpr size_t kRunPackets = 256;  // 6 s of AAC at 44.1 kHz
  static constexpr size_t kLeadPackets = 8;

  ParallelSound(const AVStream* stream, int threads) : m_stream(stream) {
    try {
      m_workers.reserve(static_cast<size_t>(threads));
      for (int t = 0; t < threads; ++t) m_workers.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
      // Threads (or the memory for them) that cannot be had: those that started do the
      // work, else Finish does. Nothing may leave here with a thread started.
    }
  }
  ~ParallelSound() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closed = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers) t.join();
  }
  ParallelSound(const ParallelSound&) = delete;
  ParallelSound& operator=(const ParallelSound&) = delete;

  // Takes the packet (it is left empty). False when there is no memory for it.
  bool Add(AVPacket* packet) {
    if (!m_run) {
      m_run = std::make_unique<Run>();
      m_run->lead = m_lead.size();
      for (PacketPtr& p : m_lead) m_run->packets.push_back(std::move(p));
      m_lead.clear();
    }
    PacketPtr copy(av_packet_alloc());
    if (!copy) return false;
    av_packet_move_ref(copy.get(), packet);
    m_run->packets.push_back(std::move(copy));
    if (m_run->packets.size() - m_run->lead >= kRunPackets) return HandOver();
    return true;
  }

  // Decodes what is left and waits for every run; the sound's figures go into s, the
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
      if (run->any) s.any = true;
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
    size_t lead = 0;  // the first packets, decoded only to prime the decoder
    bool any = false;
    int64_t samples = 0;
    int sampleRate = 0;
    double longestFrame = 0.0;
    std::string reason;
    int code = 0;
  };

  bool HandOver() {
    // The next run starts with this one's last packets.
    std::vector<PacketPtr>& packets = m_run->packets;
    for (size_t i = packets.size() - std::min(kLeadPackets, packets.size() - m_run->lead); i < packets.size(); ++i) {
      PacketPtr lead(av_packet_clone(packets[i].get()));
      if (!lead) return false;
      m_lead.push_back(std::move(lead));
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // Wait while enough runs wait already (none where no worker runs: Finish decodes).
    m_doneWake.wait(lock, [this] { return m_workers.empty() || m_runs.size() - m_done < 2 * m_workers.size(); });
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
      DecodeRun(run);
    } catch (const std::bad_alloc&) {
      // On a thread of its own nothing may escape; the text fits without an allocation.
      run.code = AVERROR(ENOMEM);
      run.reason = "no memory";
    }
    run.packets.clear();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_done;
    }
    m_doneWake.notify_all();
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
    CodecContextPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    FramePtr frame(av_frame_alloc());
    int ret = decoder && frame ? avcodec_parameters_to_context(decoder.get(), m_stream->codecpar) : AVERROR(ENOMEM);
    if (ret >= 0) {
      decoder->pkt_timebase = tb;
      decoder->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER;
      ret = avcodec_open2(decoder.get(), codec, nullptr);
    }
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
  void DecodeRun(Run& run) {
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
  std::unique_ptr<Run> m_run;      // the run being filled
  std::vector<PacketPtr> m_lead;   // the last packets of the run before it
  std::mutex m_mutex;
  std::condition_variable m_wake, m_doneWake;
  std::vector<std::unique_ptr<Run>> m_runs;  // handed over, in order
  size_t m_next = 0;                         // the next run to decode
  size_t m_done = 0;
  bool m_closed = false;
  std::vector<std::thread> m_workers;
};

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
  // The sound on threads of its own where there are several: its decoder has none.
  std::unique_ptr<ParallelSound> sound;
  if (audio.decoder && threads > 1) sound = std::make_unique<ParallelSound>(ctx->streams[audio.index], threads);
  double readTo = 0.0;
  while ((ret = av_read_frame(ctx, packet.get())) >= 0) {
    StreamReading* s = packet->stream_index == video.index ? &video : packet->stream_index == audio.index ? &audio : nullptr;
    if (s && packet->pts != AV_NOPTS_VALUE) readTo = std::max(readTo, packet->pts * av_q2d(s->timeBase));
    bool ok = true;
    if (s == &audio && sound) {
      if (!sound->Add(packet.get())) {
        failure.reason = "no memory to read it";
        failure.code = AVERROR(ENOMEM);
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
  if (video.decoder && !Decode(video, nullptr, frame.get(), &failure)) return done();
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
