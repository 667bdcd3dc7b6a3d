/*
 * Turns the per-type tables into ConversionType records and hands out references to them. The
 * first call that needs a type builds the whole set; later calls share it, and it is const, so a
 * reference stays good until the program's statics are destroyed. Default positions and the
 * start-up lists are read through GetConversionType too, so its rule for bad indexes holds for
 * them as well.
 */
#include "profiles/catalogue.h"

#include "profiles/type_tables.h"

namespace tovanta {

namespace {

template <class Entry>
ChoiceList ChoicesOf(const detail::Table<Entry>& table) {
  ChoiceList list;
  for (const Entry& entry : table.entries) list.entries.emplace_back(entry.text);
  // An empty list gets -1 whatever default its table states, so that no position ever points into
  // a list without entries.
  list.defaultIndex = list.entries.empty() ? -1 : table.defaultIndex;
  return list;
}

ConversionType BuildType(int index) {
  const detail::TypeTables& t = detail::TypeTablesOf(index);
  ConversionType type;
  type.index = index;
  type.listText = t.listText;
  type.label = t.label;
  type.extension = t.extension;
  type.audioOnly = t.audioOnly;
  type.lists[kListVideoCodec] = ChoicesOf(t.videoCodecs);
  type.lists[kListVideoBitRate] = ChoicesOf(t.videoBitRates);
  type.lists[kListFrameSize] = ChoicesOf(t.frameSizes);
  type.lists[kListFrameRate] = ChoicesOf(t.frameRates);
  type.lists[kListAudioCodec] = ChoicesOf(t.audioCodecs);
  type.lists[kListAudioBitRate] = ChoicesOf(t.audioBitRates);
  type.lists[kListChannels] = ChoicesOf(t.channels);
  type.lists[kListSampleRate] = ChoicesOf(t.sampleRates);
  return type;
}

const std::array<ConversionType, kConversionTypeCount>& AllTypes() {
  // A local static is initialised once even when several threads make the first call together.
  static const std::array<ConversionType, kConversionTypeCount> types = [] {
    std::array<ConversionType, kConversionTypeCount> built;
    for (int i = 0; i < kConversionTypeCount; ++i) built[static_cast<size_t>(i)] = BuildType(i);
    return built;
  }();
  return types;
}

}  // namespace

const ConversionType& GetConversionType(int index) {
  if (index < 0 || index >= kConversionTypeCount) index = 0;
  return AllTypes()[static_cast<size_t>(index)];
}

std::array<int, kListCount> DefaultPositions(int type) {
  std::array<int, kListCount> positions{};
  for (int k = 0; k < kListCount; ++k) positions[k] = GetConversionType(type).lists[k].defaultIndex;
  return positions;
}

// The start-up lists are those of type 0.
const std::array<ChoiceList, kListCount>& IpodPresetLists() { return GetConversionType(0).lists; }

}  // namespace tovanta
