// The sound packets of an output without pictures decoded on their way into the file, on
// a thread of their own beside the conversion, each with a digest of its bytes. Once the file is written, the
// read-back then demuxes it and compares each packet's bytes with what was decoded: where
// every one matches, decoding the file again would give the same frames, so its verdict
// comes from the file's own times and these figures. Anything else (a packet that differs,
// one missing, a damaged frame) leaves the file to be read back whole.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/av_raii.h"

namespace tovanta {

// What the sound's packets gave as they were written.
struct WrittenStream {
  bool present = false;
  AVCodecID codec = AV_CODEC_ID_NONE;
  std::vector<uint8_t> setUp;     // the decoder's set-up bytes (the stream's extradata)
  std::vector<uint64_t> packets;  // digest of each packet (PacketDigest), in the order written
  bool clean = true;              // every packet decoded without an error or a damaged frame
  int64_t samples = 0;            // samples decoded
  // The samples each packet gave as it was sent, where every packet gave exactly
  // one frame then (eachPacketOneFrame), so that a packet the reader leaves out is known.
  std::vector<int32_t> packetSamples;
  bool eachPacketOneFrame = true;
  int sampleRate = 0;
  double longestFrame = 0.0;      // the longest frame, seconds
};

struct WrittenDigest {
  bool usable = false;  // every packet written was decoded (nothing lost to a shortage)
  WrittenStream audio;
};

// A packet's digest: of its size and bytes.
uint64_t PacketDigest(const uint8_t* data, int size);
// Whether the file's stream sets its decoder up as the written set-up bytes did: the same
// bytes, to zero bytes a container pads them with; any for the codecs whose decoders read
// none (MPEG audio, PCM).
bool SameSetUp(AVCodecID codec, const std::vector<uint8_t>& written, const AVCodecParameters* file);

class WrittenPackets {
 public:
  // The output's sound stream once its header is written.
  explicit WrittenPackets(const AVStream* audio);
  ~WrittenPackets();
  WrittenPackets(const WrittenPackets&) = delete;
  WrittenPackets& operator=(const WrittenPackets&) = delete;

  // Takes a reference to the packet as it goes to the muxer (its stream's time base).
  // The writer never waits: where the decoding falls far behind, it stops.
  void Add(const AVPacket* packet);
  // Decodes what is left and gives what the sound gave (usable false where a packet
  // could not be decoded for want of memory or a thread).
  WrittenDigest Finish();

 private:
  // Packets, or bytes, queued before the decoding thread wakes.
  static constexpr size_t kWakeAt = 32;
  static constexpr size_t kWakeAtBytes = 1u << 20;
  // The decoding that falls this far behind stops (the file is then read back whole).
  static constexpr size_t kMostQueuedBytes = 64u << 20;

  bool BatchWaits() const { return m_queue.size() >= kWakeAt || m_queuedBytes >= kWakeAtBytes; }
  bool Open(const AVStream* st);
  void Work();
  void Decode(const AVPacket* packet);

  WrittenStream m_written;
  CodecContextPtr m_decoder;
  FramePtr m_frame;
  bool m_usable = true;  // the worker's: nothing lost so far
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<PacketPtr> m_queue;
  size_t m_queuedBytes = 0;
  bool m_closed = false;
  bool m_lost = false;   // the writer's: a packet could not be queued
  bool m_finished = false;
  std::thread m_worker;
};

}  // namespace tovanta
