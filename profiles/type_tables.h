// The value tables behind the catalogue: every list entry with the engine value it
// stands for. The catalogue shows the texts, the mapping writes the values; both read
// these tables, so a text and its value can never drift apart.
#pragma once

#include <cstdint>
#include <span>

namespace tovanta::detail {

struct IntEntry {  // bit rates (bit/s), channel counts, sample rates (Hz)
  const char* text;
  int32_t value;
};
struct SizeEntry {
  const char* text;
  int32_t width;
  int32_t height;
};
struct RateEntry {  // 0.0 and 0/1 keep the source frame rate
  const char* text;
  double framesPerSecond;  // what the record's m_dFrameRate holds
  int32_t rateNum;         // the exact rate the encoder runs at: 29.97 is 30000/1001
  int32_t rateDen;
};
struct CodecEntry {
  const char* text;
  int32_t codecId;
};

template <class Entry>
struct Table {
  std::span<const Entry> entries;  // empty: the type does not offer the list
  int defaultIndex = -1;
};

struct TypeTables {
  const char* listText;
  const char* label;
  const char* extension;
  bool audioOnly;
  Table<CodecEntry> videoCodecs;
  Table<IntEntry> videoBitRates;
  Table<SizeEntry> frameSizes;
  Table<RateEntry> frameRates;
  Table<CodecEntry> audioCodecs;
  Table<IntEntry> audioBitRates;
  Table<IntEntry> channels;
  Table<IntEntry> sampleRates;
};

// Type 0..10; any other index yields type 0.
const TypeTables& TypeTablesOf(int type);

}  // namespace tovanta::detail
