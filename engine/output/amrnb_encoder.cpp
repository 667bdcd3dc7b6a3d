/*
 * Wraps the opencore-amrnb encoder: Open picks a mode and creates the state that Encode needs and
 * the destructor releases.
 */
#include "engine/output/amrnb_encoder.h"

#include <opencore-amrnb/interf_enc.h>

namespace tovanta {

namespace {
constexpr int kModeRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
}

int AmrNbEncoder::ModeForBitRate(int bitRate) {
  int mode = 0;
  // The rates ascend, so the last match is the highest that fits: 7000 gives mode 3 (6700).
  for (int m = 0; m < 8; ++m)
    if (kModeRates[m] <= bitRate) mode = m;
  return mode;
}

AmrNbEncoder::~AmrNbEncoder() {
  if (m_pState) Encoder_Interface_exit(m_pState);
}

bool AmrNbEncoder::Open(int bitRate) {
  m_nMode = ModeForBitRate(bitRate);
  // The 0 turns discontinuous transmission off.
  m_pState = Encoder_Interface_init(0);
  return m_pState != nullptr;
}

int AmrNbEncoder::Encode(const int16_t* samples, uint8_t* out) {
  if (!m_pState) return -1;
  int bytes = Encoder_Interface_Encode(m_pState, static_cast<Mode>(m_nMode), samples, out, 0);
  // Zero bytes count as failure too.
  return bytes > 0 ? bytes : -1;
}

int AmrNbEncoder::ModeBitRate() const { return kModeRates[m_nMode]; }

}  // namespace tovanta
