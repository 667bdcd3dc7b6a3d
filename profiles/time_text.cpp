#include "profiles/time_text.h"

#include <cstddef>
#include <limits>
#include <string_view>

namespace tovanta {
namespace {

constexpr const char* kUnknownTimeText = "--:--:--";

void AppendTwoDigits(std::string& out, int64_t value) {
  if (value < 10) out += '0';
  out += std::to_string(value);
}

std::string FormatSeconds(int64_t seconds) {
  if (seconds < 0) return kUnknownTimeText;
  std::string text;
  AppendTwoDigits(text, seconds / 3600);
  text += ':';
  AppendTwoDigits(text, seconds % 3600 / 60);
  text += ':';
  AppendTwoDigits(text, seconds % 60);
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The leading decimal integer of part: blanks and one sign allowed, reading stops at
// the first non-digit, no digits gives 0. Saturates at the int32 limits instead of
// overflowing.
int32_t LeadingInteger(std::string_view part) {
  size_t i = 0;
  while (i < part.size() && IsBlank(part[i])) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  int64_t value = 0;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
    value = value * 10 + (part[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace

std::string FormatTimeText(int32_t seconds) { return FormatSeconds(seconds); }

int32_t ParseTimeText(const std::string& text) {
  if (text == kUnknownTimeText) return -1;
  const std::string_view t = text;
  const size_t firstColon = t.find(':');
  const size_t lastColon = t.rfind(':');
  // Without a colon the hours and minutes parts are empty and the whole text is seconds.
  const std::string_view hoursPart = firstColon == std::string_view::npos ? std::string_view{} : t.substr(0, firstColon);
  const std::string_view minutesPart =
      firstColon == std::string_view::npos ? std::string_view{} : t.substr(firstColon + 1, 2);
  const std::string_view secondsPart = lastColon == std::string_view::npos ? t : t.substr(lastColon + 1);
  // 32-bit arithmetic that wraps on overflow, as the stored times are 32-bit.
  const uint32_t total = static_cast<uint32_t>(LeadingInteger(hoursPart)) * 3600u +
                         static_cast<uint32_t>(LeadingInteger(minutesPart)) * 60u +
                         static_cast<uint32_t>(LeadingInteger(secondsPart));
  return static_cast<int32_t>(total);
}

std::string DurationText(int64_t durationSeconds) { return FormatSeconds(durationSeconds); }

}  // namespace tovanta
