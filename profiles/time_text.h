// hh:mm:ss texts for whole seconds.
#pragma once

#include <cstdint>
#include <string>

namespace tovanta {

// 75 -> "00:01:15"; hours are not limited to two digits. A negative number (an unknown
// duration) gives "--:--:--".
std::string FormatTimeText(int32_t seconds);
// "00:01:15" -> 75; never fails (unreadable parts count 0). "--:--:--" gives -1, which
// as an end time means "to the end of the file".
int32_t ParseTimeText(const std::string& text);

// The end-time text for a probed duration in whole seconds (64-bit, may be the
// missing-time quotient): FormatTimeText of it, or "--:--:--" when it is negative.
std::string DurationText(int64_t durationSeconds);

}  // namespace tovanta
