#include "engine/output/written_packets.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "engine/output/check_decoder.h"

namespace tovanta {

namespace {

// 64-bit FNV-1a, eight bytes at a time where it can (the digest only has to tell a
// changed or missing byte; its inputs are never chosen by anyone).
class Digest {
 public:
  void Add(const uint8_t* p, size_t n) {
    while (n >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      Mix(word);
      p += 8;
      n -= 8;
    }
    uint64_t tail = 0;
    if (n > 0) std::memcpy(&tail, p, n);
    Mix(tail ^ (uint64_t(n) << 56));
  }
  void AddNumber(uint64_t v) { Mix(v); }
  uint64_t Value() const { return m_h; }

 private:
  void Mix(uint64_t v) {
    m_h ^= v;
    m_h *= 0x100000001b3ull;
    m_h ^= m_h >> 29;
  }
  uint64_t m_h = 0xcbf29ce484222325ull;
};

}  // namespace

uint64_t PacketDigest(const uint8_t* data, int size) {
  Digest d;
  const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
  d.AddNumber(n);
  d.Add(data, n);
  return d.Value();
}

bool SameSetUp(AVCodecID codec, const std::vector<uint8_t>& written, const AVCodecParameters* file) {
  if (file->codec_id != codec) return false;
  const uint8_t* x = file->extradata;
  const size_t n = x && file->extradata_size > 0 ? static_cast<size_t>(file->extradata_size) : 0;
  switch (codec) {
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_PCM_S16LE:
      return true;
    default:
      break;
  }
  if (n < written.size() || !std::equal(written.begin(), written.end(), x)) return false;
  return std::all_of(x + written.size(), x + n, [](uint8_t b) { return b == 0; });
}

WrittenPackets::WrittenPackets(const AVStream* audio) {
  m_frame.reset(av_frame_alloc());
  m_usable = m_frame && audio && Open(audio);
  if (!m_usable) return;
  try {
    m_worker = std::thread([this] { Work(); });
  } catch (const std::exception&) {
    // No thread: nothing is decoded on the way, and the file is read back whole.
    m_usable = false;
  }
}

WrittenPackets::~WrittenPackets() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
  }
  m_wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

bool WrittenPackets::Open(const AVStream* st) {
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec || OpenCheckDecoder(st, codec, 1, false, m_decoder) < 0) return false;
  m_written.present = true;
  m_written.codec = st->codecpar->codec_id;
  if (st->codecpar->extradata && st->codecpar->extradata_size > 0)
    m_written.setUp.assign(st->codecpar->extradata, st->codecpar->extradata + st->codecpar->extradata_size);
  return true;
}

void WrittenPackets::Add(const AVPacket* packet) {
  if (!m_worker.joinable()) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_lost) return;
  if (m_queuedBytes > kMostQueuedBytes) {
    // The decoding is far behind (the cores are busy with the conversion, which never
    // waits for it): it stops here, and the file is read back whole.
    m_lost = true;
    std::deque<PacketPtr>().swap(m_queue);
    m_queuedBytes = 0;
    return;
  }
  PacketPtr copy(av_packet_alloc());
  if (!copy || av_packet_ref(copy.get(), packet) < 0) {
    m_lost = true;
    return;
  }
  // What the container's reader says of the sound to leave out, it says itself: the
  // decoder here gives every sample the packets hold.
  av_packet_free_side_data(copy.get());
  copy->flags &= ~AV_PKT_FLAG_DISCARD;
  const size_t bytes = static_cast<size_t>(std::max(copy->size, 0));
  try {
    m_queue.push_back(std::move(copy));
  } catch (const std::bad_alloc&) {
    m_lost = true;
    return;
  }
  m_queuedBytes += bytes;
  const bool wake = BatchWaits();
  lock.unlock();
  if (wake) m_wake.notify_one();
}

void WrittenPackets::Decode(const AVPacket* packet) {
  WrittenStream& w = m_written;
  if (packet) w.packets.push_back(PacketDigest(packet->data, packet->size));
  if (!w.clean) return;
  int frames = 0;
  int64_t samples = 0;
  int ret = avcodec_send_packet(m_decoder.get(), packet);
  while (ret >= 0) {
    ret = avcodec_receive_frame(m_decoder.get(), m_frame.get());
    if (ret < 0) break;
    if (m_frame->decode_error_flags != 0 || (m_frame->flags & AV_FRAME_FLAG_CORRUPT)) w.clean = false;
    ++frames;
    samples += m_frame->nb_samples;
    w.samples += m_frame->nb_samples;
    w.sampleRate = m_frame->sample_rate;
    if (m_frame->sample_rate > 0)
      w.longestFrame = std::max(w.longestFrame, double(m_frame->nb_samples) / m_frame->sample_rate);
    av_frame_unref(m_frame.get());
  }
  if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) w.clean = false;
  if (packet) {
    if (frames != 1) w.eachPacketOneFrame = false;
    w.packetSamples.push_back(static_cast<int32_t>(samples));
  } else if (frames != 0) {
    w.eachPacketOneFrame = false;  // the decoder held frames back
  }
}

void WrittenPackets::Work() {
  try {
    for (;;) {
      // The packets are taken a batch at a time: a wake-up per packet would cost the
      // writer more than their decoding.
      std::deque<PacketPtr> batch;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_closed || m_finished || BatchWaits(); });
        if (m_closed || m_queue.empty()) break;
        batch.swap(m_queue);
        if (m_lost) continue;
      }
      size_t bytes = 0;
      for (const PacketPtr& packet : batch) {
        bytes += static_cast<size_t>(std::max(packet->size, 0));
        if (m_usable) Decode(packet.get());
      }
      batch.clear();
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queuedBytes = m_lost ? 0 : m_queuedBytes - bytes;
      }
    }
    if (m_usable && !m_closed) Decode(nullptr);
  } catch (const std::bad_alloc&) {
    // Nothing may leave this thread: without the digests the file is read back whole.
    m_usable = false;
  }
}

WrittenDigest WrittenPackets::Finish() {
  WrittenDigest digest;
  if (!m_worker.joinable()) return digest;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
  }
  m_wake.notify_all();
  m_worker.join();
  digest.usable = m_usable && !m_lost;
  if (!digest.usable) return digest;
  digest.audio = std::move(m_written);
  return digest;
}

}  // namespace tovanta
