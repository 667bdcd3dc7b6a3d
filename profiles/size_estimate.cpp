#include "profiles/size_estimate.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "profiles/mapping.h"

namespace tovanta {
namespace {

// The figures below were measured on this build's encoders and muxers (camera-like
// colour bars with noise-like sound, 2 to 16 s, every type): what each encoder spends
// beside the chosen rate and what each container adds per packet and once.

// The one-core video encoders of the library run ahead of the chosen rate while their
// rate control settles on a quantiser (it allows the total up to its tolerance away from
// the target): about 1.4 Mbit more, most of it in the first seconds.
constexpr double kSettlingBits = 1.4e6;
constexpr double kSettlingSeconds = 3.0;
// Bits per pixel those encoders spend at least (their coarsest quantiser: a low rate on
// a large frame cannot be met) and at most (their finest: a high rate on a small frame).
constexpr double kLeastBitsPerPixel = 0.055;
constexpr double kMostBitsPerPixel = 0.85;
// The H.264 encoder keeps close to the rate (3% over), with a floor of its own: a key
// picture every group of the source costs that much even at its coarsest quantiser.
constexpr double kH264Overshoot = 1.03;
constexpr double kH264LeastBitsPerPixel = 0.021;
// The Xvid encoder spends about 15% over the chosen rate.
constexpr double kXvidOvershoot = 1.15;

// Layer II and III at the half sample rates (below 32 kHz) go no higher than 160 kbit/s.
constexpr int32_t kMpeg2AudioMostRate = 160000;

enum class Container { kMp4, k3gp, kFlv, kAsf, kMp3, kSwf, kAvi };

Container ContainerOf(int type) {
  switch (type) {
    case 1: return Container::k3gp;
    case 2:
    case 8: return Container::kFlv;
    case 3:
    case 4:
    case 6: return Container::kAsf;
    case 5: return Container::kMp3;
    case 7: return Container::kSwf;
    case 9: return Container::kAvi;
    default: return Container::kMp4;
  }
}

bool IsOneCoreLibraryEncoder(int32_t codecId) {
  switch (codecId) {
    case codec::kMPEG4:
    case codec::kH263:
    case codec::kFLV1:
    case codec::kWMV1:
    case codec::kWMV2:
    case codec::kMSMPEG4V3:
    case codec::kMPEG1VIDEO:
    case codec::kMPEG2VIDEO:
    case codec::kRV20: return true;
    default: return false;
  }
}

// The output's picture rate: the chosen one, else the source's, taken down the way the
// engine does where the container cannot state it (every second, third... picture).
double OutputFrameRate(const OutputSizeSettings& s) {
  double rate = s.frameRate > 0.0 ? s.frameRate : 25.0;
  double fastest = 0.0;
  if (s.type == 7) fastest = 255.0;
  if (ContainerOf(s.type) == Container::kFlv || ContainerOf(s.type) == Container::kAsf) fastest = 1000.0;
  if (fastest > 0.0 && rate > fastest) rate /= std::ceil(rate / fastest);
  return rate;
}

double VideoBytes(const OutputSizeSettings& s, double seconds, double fps) {
  const double target = double(s.videoBitRate) * seconds;
  const double pixels = double(s.width) * s.height * fps * seconds;
  double bits = target;
  if (IsOneCoreLibraryEncoder(s.videoCodecId)) {
    bits = target + kSettlingBits * (1.0 - std::exp(-seconds / kSettlingSeconds));
    bits = std::clamp(bits, kLeastBitsPerPixel * pixels, kMostBitsPerPixel * pixels);
  } else if (s.videoCodecId == codec::kH264) {
    bits = std::max(target * kH264Overshoot, kH264LeastBitsPerPixel * pixels);
  } else if (s.videoCodecId == codec::kXVID) {
    bits = target * kXvidOvershoot;
  }
  return bits / 8.0;
}

struct AudioEstimate {
  double bytes = 0.0;
  double packets = 0.0;
  double packetBytes = 0.0;  // a packet's size where every packet has the same
};

// The samples per frame of the WMA encoders: 2048 above 22050 Hz (version 1: above
// 32000 Hz), else 1024.
int WmaFrameSamples(int32_t codecId, int32_t sampleRate) {
  if (sampleRate <= 16000) return 512;
  if (sampleRate <= 22050 || (sampleRate <= 32000 && codecId == codec::kWMAV1)) return 1024;
  return 2048;
}

// AMR-NB frames of 20 ms, each the mode's bits and one byte of header, for the eight
// rates of its list.
int AmrFrameBytes(int32_t bitRate) {
  constexpr struct {
    int32_t rate;
    int bytes;
  } kModes[] = {{4750, 13}, {5150, 14}, {5900, 16}, {6700, 18}, {7400, 20}, {7950, 21}, {10200, 27}, {12200, 32}};
  for (const auto& mode : kModes)
    if (bitRate <= mode.rate) return mode.bytes;
  return 32;
}

AudioEstimate AudioBytes(const OutputSizeSettings& s, double seconds) {
  AudioEstimate a;
  const double rate = std::max(1, s.sampleRate);
  // Frames of a fixed number of samples, one more for the encoder's delay.
  auto frames = [&](double samplesPerFrame, double extra) { return std::ceil(seconds * rate / samplesPerFrame) + extra; };
  switch (s.audioCodecId) {
    case codec::kAMR_NB:
      a.packets = std::ceil(seconds * 50.0);
      a.packetBytes = AmrFrameBytes(s.audioBitRate);
      a.bytes = a.packets * a.packetBytes;
      break;
    case codec::kPCM_S16LE:
      a.bytes = seconds * rate * std::max(1, s.channels) * 2.0;
      a.packets = frames(1024, 0);
      break;
    case codec::kWMAV1:
    case codec::kWMAV2: {
      const int samples = WmaFrameSamples(s.audioCodecId, s.sampleRate);
      a.packetBytes = std::floor(double(s.audioBitRate) * samples / (rate * 8.0));
      a.packets = frames(samples, 1);
      a.bytes = a.packets * a.packetBytes;
      break;
    }
    case codec::kMP3:
    case codec::kMP2: {
      const bool halfRate = s.sampleRate < 32000;
      const double samples = halfRate && s.audioCodecId == codec::kMP3 ? 576.0 : 1152.0;
      const double bitRate = halfRate ? std::min(s.audioBitRate, kMpeg2AudioMostRate) : s.audioBitRate;
      a.packets = frames(samples, s.audioCodecId == codec::kMP3 ? 2 : 1);
      a.packetBytes = bitRate * samples / (rate * 8.0);
      a.bytes = a.packets * a.packetBytes;
      break;
    }
    default:  // AAC and the rest: frames of 1024 samples, two more for its delay
      a.packets = frames(1024, 2);
      a.bytes = double(s.audioBitRate) * a.packets * 1024.0 / (rate * 8.0);
      break;
  }
  return a;
}

// ASF writes fixed packets of 3200 bytes, each with a header of 11 bytes and 17 per
// payload; a sound frame is never split, so a packet of sound alone holds as many
// whole frames as fit. With pictures the packets fill up and 45 bytes per packet go to
// padding on average.
constexpr double kAsfPacket = 3200.0, kAsfPacketHeader = 11.0, kAsfPayloadHeader = 17.0;
constexpr double kAsfHeader = 504.0, kAsfPaddingPerPacket = 45.0;

double AsfBytes(double videoBytes, double videoFrames, const AudioEstimate& audio) {
  if (videoFrames <= 0.0 && audio.packetBytes > 0.0) {
    const double perPacket =
        std::max(1.0, std::floor((kAsfPacket - kAsfPacketHeader) / (audio.packetBytes + kAsfPayloadHeader)));
    return kAsfHeader + std::ceil(audio.packets / perPacket) * kAsfPacket;
  }
  const double data = videoBytes + audio.bytes + kAsfPayloadHeader * (videoFrames + audio.packets);
  return kAsfHeader + data * kAsfPacket / (kAsfPacket - kAsfPayloadHeader - kAsfPacketHeader - kAsfPaddingPerPacket);
}

}  // namespace

OutputSizeSettings OutputSizeSettingsOf(const ConversionJob& job, int type, double sourceFrameRate,
                                        bool sourceHasVideo, bool sourceHasAudio) {
  OutputSizeSettings s;
  s.type = type;
  s.video = sourceHasVideo && !job.m_bAudioOnly;
  s.audio = sourceHasAudio;
  if (s.video) {
    s.videoCodecId = job.m_nVideoCodecId;
    s.videoBitRate = job.m_nVideoBitRate;
    s.width = job.m_nWidth;
    s.height = job.m_nHeight;
    s.frameRate = job.m_dFrameRate > 0.0 ? job.m_dFrameRate : sourceFrameRate;
  }
  s.audioCodecId = job.m_nAudioCodecId;
  s.audioBitRate = job.m_nAudioBitRate;
  s.sampleRate = job.m_nSampleRate;
  s.channels = job.m_nChannels;
  return s;
}

OutputSizeSettings OutputSizeSettingsFor(int type, const std::array<int, kListCount>& positions) {
  // A record of its own: the process's job may be running and must not be written.
  const auto job = std::make_unique<ConversionJob>();
  ApplyConversionParameters(*job, type, positions);
  return OutputSizeSettingsOf(*job, type, 0.0);
}

int64_t EstimateOutputBytes(const OutputSizeSettings& s, double seconds) {
  if (!(seconds > 0.0) || (!s.video && !s.audio)) return 0;
  const double fps = OutputFrameRate(s);
  const double frames = s.video ? std::ceil(seconds * fps) : 0.0;
  const double video = s.video ? VideoBytes(s, seconds, fps) : 0.0;
  const AudioEstimate audio = s.audio ? AudioBytes(s, seconds) : AudioEstimate{};
  const double packets = frames + audio.packets;

  double bytes = video + audio.bytes;
  switch (ContainerOf(s.type)) {
    case Container::kMp4: bytes += 1454.0 + 9.5 * packets; break;  // the index: 9.5 bytes a packet
    case Container::k3gp: bytes += 1139.0 + 4.1 * packets; break;
    case Container::kFlv:
      // A tag of 15 bytes per packet, with 1 byte of codec header (H.264 5, AAC 2).
      bytes += 330.0 + (s.videoCodecId == codec::kH264 ? 100.0 : 0.0) +
               frames * (15.0 + (s.videoCodecId == codec::kH264 ? 5.0 : 1.0)) +
               audio.packets * (15.0 + (s.audioCodecId == codec::kAAC ? 2.0 : 1.0));
      break;
    case Container::kAsf: bytes = AsfBytes(video, frames, audio); break;
    case Container::kMp3: bytes += 45.0 + audio.packetBytes; break;  // the tag and the information frame
    case Container::kSwf: bytes += 51.0 + 11.5 * packets; break;
    case Container::kAvi: bytes += 10011.0 + 24.5 * packets; break;  // the reserved header, chunk and index
  }
  return static_cast<int64_t>(std::llround(bytes));
}

}  // namespace tovanta
