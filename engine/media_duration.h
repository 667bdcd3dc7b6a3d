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

// The length the input holds, in microseconds: FindDurationMicroseconds with reading,
// checked against the last timestamps near the end (a seek and a short read) where the
// container's stated length is not borne out by its streams' own (a header that states
// 10 hours for 3 s of content); the last timestamps win where they disagree. Leaves the
// read position anywhere.
int64_t ContentDurationMicroseconds(AVFormatContext* ctx);

}  // namespace tovanta
