// The catalogue as it must be: every type's texts and every list entry with the value
// the mapping writes for it. The catalogue and mapping tests both check against this
// one copy.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "profiles/catalogue.h"

namespace tovanta::golden {

struct Entry {
  const char* text;
  int32_t value = 0;                 // codec id, bit rate, channel count or sample rate
  int32_t width = 0, height = 0;     // frame size
  double fps = 0.0;                  // frame rate as m_dFrameRate holds it
  int32_t rateNum = 0, rateDen = 0;  // and as the exact fraction
};

struct List {
  std::vector<Entry> entries;
  int defaultIndex = -1;
  std::vector<std::string> Texts() const;
};

struct Type {
  int index;
  const char* listText;
  const char* label;
  const char* extension;
  bool audioOnly;
  std::array<List, kListCount> lists;  // in ParamList order
};

void PrintTo(const Type& type, std::ostream* os);  // names a failing case by its list text

// Types 0 to 10, in order.
const std::array<Type, kConversionTypeCount>& Catalogue();

}  // namespace tovanta::golden
