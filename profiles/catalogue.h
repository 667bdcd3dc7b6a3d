// The catalogue of the eleven conversion types and their eight parameter lists.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tovanta {

// The eight parameter lists of the main window, in this fixed order. The value of
// each enumerator indexes ConversionType::lists and the positions arrays.
enum ParamList : int {
  kListVideoCodec = 0,    // control 1061
  kListVideoBitRate = 1,  // control 1016
  kListFrameSize = 2,     // control 1011
  kListFrameRate = 3,     // control 1012
  kListAudioCodec = 4,    // control 1062
  kListAudioBitRate = 5,  // control 1013
  kListChannels = 6,      // control 1015
  kListSampleRate = 7,    // control 1014
  kListCount = 8
};

// Control identifiers of the eight lists, indexed by ParamList.
inline constexpr std::array<int, kListCount> kParamListControlIds = {1061, 1016, 1011, 1012,
                                                                      1062, 1013, 1015, 1014};

// One choice list: entries in display order and the default position (-1 when empty).
struct ChoiceList {
  std::vector<std::string> entries;
  int defaultIndex = -1;
};

struct ConversionType {
  int index = 0;
  std::string listText;   // text in the type list
  std::string label;      // text of the file list's output-format column
  std::string extension;  // appended to the base name, with its dot
  bool audioOnly = false;
  std::array<ChoiceList, kListCount> lists;
};

inline constexpr int kConversionTypeCount = 11;

// Type 0..10. An index outside that range yields type 0.
const ConversionType& GetConversionType(int index);

// The start-up preset: the lists of type 0, installed in this order of lists.
inline constexpr std::array<ParamList, kListCount> kIpodPresetOrder = {
    kListAudioCodec, kListVideoCodec, kListVideoBitRate, kListFrameSize,
    kListFrameRate,  kListAudioBitRate, kListChannels,  kListSampleRate};
const std::array<ChoiceList, kListCount>& IpodPresetLists();

// Entry texts that other parts name on their own (the command line gives them aliases).
inline constexpr const char* kKeepFrameRateText = "保持原帧率";  // the FPS list's first entry
inline constexpr const char* kMonoText = "单声道";
inline constexpr const char* kStereoText = "双声道";

// The default position of each list of the type (-1 for a list the type does not offer).
std::array<int, kListCount> DefaultPositions(int type);

}  // namespace tovanta
