#include "engine/output/written_packets.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "engine/output/check_decoder.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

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

size_t WithoutTrailingZeros(const uint8_t* p, size_t n) {
  while (n > 0 && p[n - 1] == 0) --n;
  return n;
}

// Calls unit(p, n) for each H.264 unit, its trailing zero bytes left out (they belong to
// the framing, not to the unit). False where the bytes do not parse as that framing.
template <typename Unit>
bool ForEachUnit(int lengthSize, const uint8_t* data, size_t size, const Unit& unit) {
  if (lengthSize == 0) {
    // Start codes: 00 00 01, any zero bytes before one being the last unit's trailing ones.
    size_t i = 0;
    auto next = [&](size_t from) {
      for (size_t k = from; k + 3 <= size; ++k)
        if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1) return k;
      return size;
    };
    i = next(0);
    if (i == size) return false;
    while (i < size) {
      const size_t start = i + 3;
      const size_t end = next(start);
      unit(data + start, WithoutTrailingZeros(data + start, end - start));
      i = end;
    }
    return true;
  }
  size_t i = 0;
  while (i < size) {
    if (size - i < static_cast<size_t>(lengthSize)) return false;
    size_t n = 0;
    for (int k = 0; k < lengthSize; ++k) n = (n << 8) | data[i + static_cast<size_t>(k)];
    i += static_cast<size_t>(lengthSize);
    if (n > size - i) return false;
    unit(data + i, WithoutTrailingZeros(data + i, n));
    i += n;
  }
  return true;
}

}  // namespace

int NalLengthSize(const AVCodecParameters* par) {
  if (par->codec_id != AV_CODEC_ID_H264 || par->extradata_size < 7 || par->extradata[0] != 1) return 0;
  return (par->extradata[4] & 3) + 1;
}

uint64_t PacketDigest(AVCodecID codec, int nalLengthSize, const uint8_t* data, int size) {
  Digest d;
  const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
  if (codec == AV_CODEC_ID_H264) {
    Digest units;
    uint64_t count = 0;
    const bool parsed = ForEachUnit(nalLengthSize, data, n, [&](const uint8_t* p, size_t len) {
      units.AddNumber(len);
      units.Add(p, len);
      ++count;
    });
    if (parsed) {
      d.AddNumber(count);
      d.AddNumber(units.Value());
      return d.Value();
    }
    d.AddNumber(~uint64_t(0));  // as bytes, unlike any parsed one
  }
  d.AddNumber(n);
  d.Add(data, n);
  return d.Value();
}

namespace {

// The digest of H.264 set-up bytes: its parameter sets, sequence ones first, whether
// stored as an avcC record or as units with start codes.
uint64_t ParameterSetsDigest(const uint8_t* x, size_t n) {
  Digest d;
  std::vector<std::pair<const uint8_t*, size_t>> sets[2];
  auto keep = [&](const uint8_t* p, size_t len) {
    if (len == 0) return;
    const int type = p[0] & 0x1f;
    if (type == 7 || type == 8) sets[type - 7].emplace_back(p, len);
  };
  bool parsed = false;
  if (n >= 7 && x[0] == 1) {
    size_t i = 5;
    parsed = true;
    for (int kind = 0; kind < 2 && parsed; ++kind) {
      if (i >= n) {
        parsed = false;
        break;
      }
      const int count = kind == 0 ? (x[i] & 0x1f) : x[i];
      ++i;
      for (int k = 0; k < count; ++k) {
        if (i + 2 > n || i + 2 + AV_RB16(x + i) > n) {
          parsed = false;
          break;
        }
        const size_t len = AV_RB16(x + i);
        keep(x + i + 2, WithoutTrailingZeros(x + i + 2, len));
        i += 2 + len;
      }
    }
  } else if (n > 0) {
    parsed = ForEachUnit(0, x, n, keep);
  }
  if (!parsed) {
    d.AddNumber(~uint64_t(0));
    d.AddNumber(n);
    if (n > 0) d.Add(x, n);
    return d.Value();
  }
  for (const auto& kind : sets) {
    d.AddNumber(kind.size());
    for (const auto& [p, len] : kind) {
      d.AddNumber(len);
      d.Add(p, len);
    }
  }
  return d.Value();
}

}  // namespace

bool SameSetUp(AVCodecID codec, const std::vector<uint8_t>& written, const AVCodecParameters* file) {
  if (file->codec_id != codec) return false;
  const uint8_t* x = file->extradata;
  const size_t n = x && file->extradata_size > 0 ? static_cast<size_t>(file->extradata_size) : 0;
  switch (codec) {
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_PCM_S16LE:
      return true;
    case AV_CODEC_ID_H264:
      return ParameterSetsDigest(x, n) == ParameterSetsDigest(written.data(), written.size());
    default:
      break;
  }
  if (n < written.size() || !std::equal(written.begin(), written.end(), x)) return false;
  return std::all_of(x + written.size(), x + n, [](uint8_t b) { return b == 0; });
}

WrittenPackets::WrittenPackets(const AVStream* video, const AVStream* audio) {
  m_frame.reset(av_frame_alloc());
  if (!m_frame) m_usable = false;
  if (m_usable && video) m_usable = Open(m_video, video);
  if (m_usable && audio) m_usable = Open(m_audio, audio);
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

bool WrittenPackets::Open(Stream& s, const AVStream* st) {
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec || OpenCheckDecoder(st, codec, 1, false, s.decoder) < 0) return false;
  s.written.present = true;
  s.written.codec = st->codecpar->codec_id;
  if (st->codecpar->extradata && st->codecpar->extradata_size > 0)
    s.written.setUp.assign(st->codecpar->extradata, st->codecpar->extradata + st->codecpar->extradata_size);
  s.nalLengthSize = NalLengthSize(st->codecpar);
  s.timeBase = st->time_base;
  return true;
}

void WrittenPackets::Add(const AVPacket* packet, bool video) {
  if (!m_worker.joinable()) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_lost) return;
  if (m_queuedBytes > kMostQueuedBytes) {
    // The decoding is far behind (the cores are busy with the conversion, which never
    // waits for it): it stops here, and the file is read back whole.
    m_lost = true;
    std::deque<Queued>().swap(m_queue);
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
    m_queue.push_back({std::move(copy), video});
  } catch (const std::bad_alloc&) {
    m_lost = true;
    return;
  }
  m_queuedBytes += bytes;
  const bool wake = BatchWaits();
  lock.unlock();
  if (wake) m_wake.notify_one();
}

void WrittenPackets::Decode(Stream& s, const AVPacket* packet) {
  WrittenStream& w = s.written;
  if (packet) w.packets.push_back(PacketDigest(w.codec, s.nalLengthSize, packet->data, packet->size));
  if (!w.clean) return;
  const bool sound = s.decoder->codec_type == AVMEDIA_TYPE_AUDIO;
  int frames = 0;
  int64_t samples = 0;
  int ret = avcodec_send_packet(s.decoder.get(), packet);
  while (ret >= 0) {
    ret = avcodec_receive_frame(s.decoder.get(), m_frame.get());
    if (ret < 0) break;
    if (m_frame->decode_error_flags != 0 || (m_frame->flags & AV_FRAME_FLAG_CORRUPT)) w.clean = false;
    ++w.frames;
    ++frames;
    if (sound) {
      samples += m_frame->nb_samples;
      w.samples += m_frame->nb_samples;
      w.sampleRate = m_frame->sample_rate;
      if (m_frame->sample_rate > 0)
        w.longestFrame = std::max(w.longestFrame, double(m_frame->nb_samples) / m_frame->sample_rate);
    }
    av_frame_unref(m_frame.get());
  }
  if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) w.clean = false;
  if (sound && packet) {
    if (frames != 1) w.eachPacketOneFrame = false;
    w.packetSamples.push_back(static_cast<int32_t>(samples));
  } else if (sound && frames != 0) {
    w.eachPacketOneFrame = false;  // the decoder held frames back
  }
}

void WrittenPackets::Work() {
  try {
    for (;;) {
      // The packets are taken a batch at a time: a wake-up per packet would cost the
      // writer more than their decoding.
      std::deque<Queued> batch;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_closed || m_finished || BatchWaits(); });
        if (m_closed || m_queue.empty()) break;
        batch.swap(m_queue);
        if (m_lost) continue;
      }
      size_t bytes = 0;
      for (const Queued& item : batch) {
        bytes += static_cast<size_t>(std::max(item.packet->size, 0));
        if (m_usable) Decode(item.video ? m_video : m_audio, item.packet.get());
      }
      batch.clear();
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queuedBytes = m_lost ? 0 : m_queuedBytes - bytes;
      }
    }
    if (m_usable && !m_closed) {
      for (Stream* s : {&m_video, &m_audio})
        if (s->decoder) Decode(*s, nullptr);
    }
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
  digest.video = std::move(m_video.written);
  digest.audio = std::move(m_audio.written);
  return digest;
}

}  // namespace tovanta
