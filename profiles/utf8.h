// UTF-8 as names are checked against it: the file list keeps a name's bytes that are not
// UTF-8, and tovanta-cli's JSON writes them apart.
#pragma once

#include <cstddef>
#include <string_view>

namespace tovanta {

// The length of the valid UTF-8 sequence at `at` (its code point in *code), or 0 when the
// byte there starts none: a stray continuation byte, an overlong form, a UTF-16 surrogate,
// a code point past U+10FFFF, or a sequence cut short.
inline size_t Utf8SequenceAt(std::string_view text, size_t at, char32_t* code = nullptr) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 1;
  char32_t least = 0;
  char32_t value = lead;
  if (lead >= 0x80) {
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2, least = 0x80, value = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
      length = 3, least = 0x800, value = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
      length = 4, least = 0x10000, value = lead & 0x07;
    else
      return 0;
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
      if ((byte(at + i) & 0xC0) != 0x80) return 0;
      value = (value << 6) | (byte(at + i) & 0x3F);
    }
    if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  }
  if (code) *code = value;
  return length;
}

}  // namespace tovanta
