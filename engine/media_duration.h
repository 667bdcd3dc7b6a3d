// Duration of an opened input when the container does not state one.
#pragma once

#include <cstdint>

#include "engine/av_raii.h"

namespace tovanta {

// The container's duration in microseconds; where it gives none, the longest stream
// duration; where the streams give none either, the end of the last packet found by
// reading the whole input when mayRead is true (which leaves the read position at the
// end). kNoTime when nothing tells.
int64_t FindDurationMicroseconds(AVFormatContext* ctx, bool mayRead);

}  // namespace tovanta
