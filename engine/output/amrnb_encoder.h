// AMR-NB speech encoding (8000 Hz mono, 160-sample frames) for 3GP outputs.
#pragma once

#include <cstdint>

namespace tovanta {

class AmrNbEncoder {
 public:
  static constexpr int kFrameSamples = 160;
  static constexpr int kSampleRate = 8000;
  static constexpr int kMaxFrameBytes = 32;

  AmrNbEncoder() = default;
  ~AmrNbEncoder();
  AmrNbEncoder(const AmrNbEncoder&) = delete;
  AmrNbEncoder& operator=(const AmrNbEncoder&) = delete;

  // Takes the mode whose rate is the highest not above bitRate (4750 at the least).
  bool Open(int bitRate);
  // Encodes one frame of kFrameSamples signed 16-bit samples; returns the bytes
  // written to out (at most kMaxFrameBytes, the frame header included) or -1.
  int Encode(const int16_t* samples, uint8_t* out);
  // The rate of the chosen mode in bits per second.
  int ModeBitRate() const;

  // The mode index (0..7) for a requested bit rate.
  static int ModeForBitRate(int bitRate);

 private:
  void* m_pState = nullptr;
  int m_nMode = 0;
};

}  // namespace tovanta
