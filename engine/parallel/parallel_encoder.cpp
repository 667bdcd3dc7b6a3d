#include "engine/parallel/parallel_encoder.h"

#include "engine/av_util.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "engine/job_record.h"

namespace tovanta {

namespace {

// Pictures waiting in all the queues together take at most about this much memory.
constexpr int64_t kQueueBudgetBytes = 256LL << 20;
constexpr int kWarmUpPictures = 12;

}  // namespace

// H.263 stays on one encoder: at 176x144 several of them ran 6% over one's bit rate.
bool ParallelVideoEncoder::TakesSeveral(int codecId) {
  switch (codecId) {
    case codec::kWMV1:
    case codec::kWMV2:
    case codec::kMSMPEG4V3:
    case codec::kFLV1:
    case codec::kMPEG4:
    case codec::kMPEG1VIDEO:
    case codec::kMPEG2VIDEO:
      return true;
    default:
      return false;
  }
}

void VideoEncoderSettings::ApplyTo(AVCodecContext* c) const {
  c->bit_rate = bitRate;
  c->width = width;
  c->height = height;
  c->time_base = timeBase;
  c->framerate = frameRate;
  c->gop_size = gopSize;
  c->pix_fmt = pixelFormat;
  c->max_b_frames = maxBFrames;
  c->thread_count = threads;
  c->colorspace = matrix;
  c->color_primaries = primaries;
  c->color_trc = transfer;
  c->color_range = range;
  c->sample_aspect_ratio = sampleAspect;
  c->mb_decision = mbDecision;
  if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (rateLimits) {
    c->me_range = rateLimits->meRange;
    c->max_qdiff = rateLimits->maxQdiff;
    c->qmin = rateLimits->qmin;
    c->qmax = rateLimits->qmax;
    c->qcompress = rateLimits->qcompress;
    c->keyint_min = rateLimits->keyintMin;
  }
}

ParallelVideoEncoder::~ParallelVideoEncoder() { Stop(); }

void ParallelVideoEncoder::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  for (auto& w : m_workers) w->wake.notify_all();
  for (auto& w : m_workers)
    if (w->thread.joinable()) w->thread.join();
}

int ParallelVideoEncoder::Open(AVCodecContext* first, const VideoEncoderSettings& settings, int instances) {
  const AVCodec* codec = first ? first->codec : nullptr;
  if (!codec || instances < 2 || first->gop_size < 2) return AVERROR(EINVAL);
  // Where the further encoders cannot be had the first works alone, with the type's own
  // tolerance again.
  const int tolerance = first->bit_rate_tolerance;
  auto fail = [&](int err) {
    Stop();
    m_workers.clear();
    first->bit_rate_tolerance = tolerance;
    return err;
  };
  m_gopSize = first->gop_size;
  const int frameBytes = std::max(1, av_image_get_buffer_size(first->pix_fmt, first->width, first->height, 1));
  const int64_t perWorker = kQueueBudgetBytes / (int64_t(frameBytes) * instances);
  m_queueLimit = static_cast<int>(std::clamp<int64_t>(perWorker, 2, 2LL * m_gopSize));
  // A fresh rate control spends far too much on its first pictures before it has learnt
  // what the pictures cost: every further encoder first encodes the start of the first
  // group too, and drops what it makes.
  m_warmUp = std::min(m_gopSize, kWarmUpPictures);

  // Each encoder's rate control lets its output run up to the tolerance off the bits its
  // pictures are due, so several drift further than one: each gets a share. The square
  // root of the count keeps the total nearest one encoder's (measured: the full tolerance
  // each gives about 16% more with four encoders, a quarter each about 7% less). Read at
  // every picture, so the opened first encoder takes it too.
  if (first->bit_rate > 0 && first->bit_rate_tolerance > 0)
    first->bit_rate_tolerance = static_cast<int>(first->bit_rate_tolerance / std::sqrt(double(instances)));
  auto primary = std::make_unique<Worker>();
  primary->encoder = first;
  m_workers.push_back(std::move(primary));
  for (int i = 1; i < instances; ++i) {
    auto w = std::make_unique<Worker>();
    w->owned.reset(avcodec_alloc_context3(codec));
    if (!w->owned) return fail(AVERROR(ENOMEM));
    AVCodecContext* c = w->owned.get();
    settings.ApplyTo(c);
    c->bit_rate_tolerance = first->bit_rate_tolerance;
    c->thread_count = 1;  // the encoders share the cores between them
    const int ret = avcodec_open2(c, codec, nullptr);
    if (ret < 0) return fail(ret);
    // One set of headers serves the whole stream: every encoder must make the same.
    if (c->extradata_size != first->extradata_size ||
        (c->extradata_size > 0 && std::memcmp(c->extradata, first->extradata, c->extradata_size) != 0))
      return fail(AVERROR(EINVAL));
    w->encoder = c;
    m_workers.push_back(std::move(w));
  }
  try {
    for (auto& w : m_workers) {
      Worker* worker = w.get();
      worker->thread = std::thread([this, worker] { Run(*worker); });
    }
  } catch (const std::exception&) {  // a thread, or the memory to start one, could not be had
    return fail(AVERROR(ENOMEM));  // those started end; the caller's encoder works alone
  }
  return 0;
}

ParallelVideoEncoder::Group& ParallelVideoEncoder::GroupAt(int64_t seq) {
  while (m_firstGroup + static_cast<int64_t>(m_groups.size()) <= seq) m_groups.emplace_back();
  return m_groups[static_cast<size_t>(seq - m_firstGroup)];
}

int ParallelVideoEncoder::Send(const AVFrame* frame) {
  const int count = Instances();
  if (count == 0) return AVERROR(EINVAL);
  if (!frame) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_error < 0) return m_error;
    if (m_ended) return 0;
    m_ended = true;
    if (m_sendCount > 0) GroupAt(m_sendGroup).closed = true;
    for (auto& w : m_workers) {
      w->queue.push_back(Item{});
      w->wake.notify_one();
    }
    m_progress.wait(lock, [&] { return m_error < 0 || m_finishedWorkers == count; });
    return m_error;
  }

  FramePtr copy(av_frame_clone(frame));
  if (!copy) return AVERROR(ENOMEM);
  // Each group starts with a key frame, so it refers to nothing before it.
  copy->pict_type = m_sendCount == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  Worker& w = *m_workers[static_cast<size_t>(m_sendGroup % count)];
  std::unique_lock<std::mutex> lock(m_mutex);
  m_progress.wait(lock, [&] { return m_error < 0 || w.queuedFrames < m_queueLimit; });
  if (m_error < 0) return m_error;
  if (m_ended) return AVERROR_EOF;
  if (m_sendGroup == 0 && m_sendCount < m_warmUp) {
    for (size_t i = 1; i < m_workers.size(); ++i) {
      FramePtr lesson(av_frame_clone(copy.get()));
      if (!lesson) return AVERROR(ENOMEM);
      Worker& other = *m_workers[i];
      other.queue.push_back(Item{std::move(lesson), -1, true});
      ++other.queuedFrames;
      other.wake.notify_one();
    }
  }
  Group& group = GroupAt(m_sendGroup);
  ++group.frames;
  w.queue.push_back(Item{std::move(copy), m_sendGroup});
  ++w.queuedFrames;
  if (++m_sendCount == m_gopSize) {
    group.closed = true;
    ++m_sendGroup;
    m_sendCount = 0;
  }
  w.wake.notify_one();
  return 0;
}

void ParallelVideoEncoder::Settle(std::deque<OpenGroup>& open, bool end) {
  bool finished = false;
  while (!open.empty()) {
    Group& g = GroupAt(open.front().seq);
    if (!end && !(g.closed && static_cast<int>(g.packets.size()) >= g.frames)) break;
    g.done = true;
    open.pop_front();
    finished = true;
  }
  if (finished) m_progress.notify_all();
}

void ParallelVideoEncoder::Run(Worker& worker) {
  // Nothing may leave a thread of its own: memory that runs out fails the output.
  try {
    Encode(worker);
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_error == 0) m_error = AVERROR(ENOMEM);
    m_progress.notify_all();
  }
}

void ParallelVideoEncoder::Encode(Worker& worker) {
  std::deque<OpenGroup> open;  // this worker's groups whose packets are not all in, oldest first
  // The encoder sees its groups back to back on a clock of its own: its rate control
  // counts the bits due from the pictures' times, and the other encoders' pictures are
  // none of its business.
  int64_t nextLocal = 0;
  int64_t warmEnd = INT64_MIN;  // packets before this time of the encoder's were warm-up
  PacketPtr packet(av_packet_alloc());
  auto fail = [&](int err) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_error == 0) m_error = err;
    m_progress.notify_all();
  };
  if (!packet) return fail(AVERROR(ENOMEM));
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      worker.wake.wait(lock, [&] { return m_stop || !worker.queue.empty(); });
      if (m_stop) return;
      item = std::move(worker.queue.front());
      worker.queue.pop_front();
      if (item.frame) --worker.queuedFrames;
      m_progress.notify_all();
    }
    const bool flush = !item.frame;
    if (item.warmUp) {
      item.frame->pts = nextLocal++;
      warmEnd = nextLocal;
    } else if (item.frame) {
      if (open.empty() || open.back().seq != item.group)
        open.push_back(OpenGroup{item.group, item.frame->pts - nextLocal, 0});
      OpenGroup& current = open.back();
      item.frame->pts -= current.offset;
      current.localLast = item.frame->pts;
      nextLocal = item.frame->pts + 1;
    }
    int ret = avcodec_send_frame(worker.encoder, item.frame.get());
    item.frame.reset();
    if (ret < 0 && ret != AVERROR_EOF) return fail(ret);
    for (;;) {
      ret = avcodec_receive_packet(worker.encoder, packet.get());
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
      if (ret < 0) return fail(ret);
      if (packet->pts < warmEnd) {
        av_packet_unref(packet.get());
        continue;
      }
      // A packet for no picture of this worker's: the encoder reorders, which it must not.
      if (open.empty()) return fail(AVERROR_BUG);
      PacketPtr own(av_packet_alloc());
      if (!own) return fail(AVERROR(ENOMEM));
      av_packet_move_ref(own.get(), packet.get());
      std::lock_guard<std::mutex> lock(m_mutex);
      // Without B-frames packets come in picture order: a packet belongs to the oldest
      // open group whose pictures reach its time, and the groups before it are complete.
      bool finished = false;
      while (open.size() > 1 && own->pts > open.front().localLast) {
        GroupAt(open.front().seq).done = true;
        open.pop_front();
        finished = true;
      }
      if (finished) m_progress.notify_all();
      // Back on the output's clock.
      const int64_t offset = open.front().offset;
      if (own->pts != AV_NOPTS_VALUE) own->pts += offset;
      if (own->dts != AV_NOPTS_VALUE) own->dts += offset;
      GroupAt(open.front().seq).packets.push_back(std::move(own));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    Settle(open, flush);
    if (flush) {
      ++m_finishedWorkers;
      m_progress.notify_all();
      return;
    }
  }
}

int ParallelVideoEncoder::Receive(AVPacket* packet) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_error < 0) return m_error;
    for (;;) {
      if (m_groups.empty())
        return m_ended && m_finishedWorkers == Instances() ? AVERROR_EOF : AVERROR(EAGAIN);
      Group& g = m_groups.front();
      if (!g.done) return AVERROR(EAGAIN);
      if (m_nextPacket < g.packets.size()) {
        av_packet_move_ref(packet, g.packets[m_nextPacket++].get());
        break;
      }
      m_groups.pop_front();
      ++m_firstGroup;
      m_nextPacket = 0;
    }
  }
  // An encoder that delays decode times gives each packet the time of the picture before
  // it in its own sequence; in the joined stream that is the picture written before.
  if (packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE && packet->dts != packet->pts &&
      m_lastPts != AV_NOPTS_VALUE)
    packet->dts = m_lastPts;
  if (packet->pts != AV_NOPTS_VALUE) m_lastPts = packet->pts;
  return 0;
}

}  // namespace tovanta
