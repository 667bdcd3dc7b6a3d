#include "profiles/catalogue.h"

#include <gtest/gtest.h>

namespace tovanta {
namespace {

using Entries = std::vector<std::string>;

// The shared lists as the main window shows them.
const ChoiceList kVRates{{"128", "256", "384", "512", "640", "768", "900", "1500"}, 3};
const ChoiceList kVRates3gp{{"40", "80", "120", "256", "512"}, 2};
const ChoiceList kSizes{{"160x120", "320x180", "320x240", "480x320", "640x272", "640x360", "640x480", "720x306",
                         "720x320"},
                        3};
const ChoiceList kSizes3gp{{"128x96", "176x144", "352x288", "704x576", "1408x1152"}, 2};
const ChoiceList kSizesHd{{"720x576", "720x480", "1280x720", "960x540"}, 0};
const ChoiceList kFps{{"保持原帧率", "12", "14.985", "15.0", "23.975", "25.0", "29.97", "30"}, 0};
const ChoiceList kARates{{"32", "48", "64", "80", "96", "128", "160", "192"}, 3};
const ChoiceList kARatesAmr{{"4.75", "5.15", "5.9", "6.7", "7.4", "7.95", "10.2", "12.2"}, 3};
const ChoiceList kStereo{{"单声道", "双声道"}, 1};
const ChoiceList kMono{{"单声道"}, 0};
const ChoiceList kSr5{{"48000", "44100", "32000", "24000", "22050"}, 1};
const ChoiceList kSr4{{"48000", "44100", "32000", "24000"}, 1};
const ChoiceList kSr2{{"44100", "22050"}, 0};
const ChoiceList kSr8000{{"8000"}, 0};
const ChoiceList kEmpty{{}, -1};

ChoiceList Codecs(Entries entries) { return {std::move(entries), 0}; }

struct TypeCase {
  int index;
  const char* listText;
  const char* label;
  const char* extension;
  bool audioOnly;
  std::array<ChoiceList, kListCount> lists;  // in ParamList order
};

const std::vector<TypeCase>& Catalogue() {
  static const std::vector<TypeCase> cases = {
      {0, "MP4 - (MPEG4 AAC) MPEG4 Format (*.mp4)", "MP4(*.MP4)", ".mp4", false,
       {Codecs({"mpeg4"}), kVRates, kSizes, kFps, Codecs({"AAC"}), kARates, kStereo, kSr5}},
      {1, "3GP - (H263 AMR_NB) 3GPP Format (*.3gp)", "3GP(*.3GP)", ".3gp", false,
       {Codecs({"H.263"}), kVRates3gp, kSizes3gp, kFps, Codecs({"AMR_NB"}), kARatesAmr, kMono, kSr8000}},
      {2, "FLV - Flash Video (*.flv)", "FLV(*.FLV)", ".flv", false,
       {Codecs({"FLV"}), kVRates, kSizes, kFps, Codecs({"MP3"}), kARates, kStereo, kSr2}},
      {3, "WMV - Windos Media Video (*.wmv)", "WMV(*.WMV)", ".wmv", false,
       {Codecs({"wmv1", "wmv2"}), kVRates, kSizes, kFps, Codecs({"wmav1", "wmav2"}), kARates, kStereo, kSr4}},
      {4, "ASF - Advanced Streaming Format (*.asf)", "ASF(*.ASF)", ".asf", false,
       {Codecs({"wmv1", "wmv2"}), kVRates, kSizes, kFps, Codecs({"wmav1", "wmav2"}), kARates, kStereo, kSr4}},
      {5, "MP3 - MPEG Layer-3 Audio (*.mp3)", "MP3(*.MP3)", ".mp3", true,
       {kEmpty, kEmpty, kEmpty, kEmpty, Codecs({"mp3"}), kARates, kStereo, kSr5}},
      {6, "WMA - Windos Media Audio (*.wma)", "WMA(*.WMA)", ".wma", true,
       {kEmpty, kEmpty, kEmpty, kEmpty, Codecs({"wmav1", "wmav2"}), kARates, kStereo, kSr4}},
      {7, "SWF - SWF Format (*.swf)", "SWF(*.SWF)", ".swf", false,
       {Codecs({"FLV"}), kVRates, kSizes, kFps, Codecs({"MP3"}), kARates, kStereo, kSr2}},
      {8, "F4V - F4V Format (*.flv)", "F4V(*.FlV)", ".flv", false,
       {Codecs({"H.264"}), kVRates, kSizes, kFps, Codecs({"AAC"}), kARates, kStereo, kSr5}},
      {9, "AVI - Video Format (*.avi)", "AVI(*.AVI)", ".avi", false,
       {Codecs({"MPEG4", "H.264", "XVID"}), kVRates, kSizes, kFps, Codecs({"MP3", "MP2", "PCM_S16LE"}), kARates,
        kStereo, kSr5}},
      {10, "MP4 - (H264 AAC) MPEG4 Format (*.mp4)", "MPGE4(*.MP4)", ".mp4", false,
       {Codecs({"H.264", "MPEG4"}), kVRates, kSizesHd, kFps, Codecs({"AAC"}), kARates, kStereo, kSr4}},
  };
  return cases;
}

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.listText; }

class CatalogueTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(CatalogueTest, TypeHasItsTextsAndLists) {
  const TypeCase& c = GetParam();
  const ConversionType& type = GetConversionType(c.index);
  EXPECT_EQ(type.index, c.index);
  EXPECT_EQ(type.listText, c.listText);
  EXPECT_EQ(type.label, c.label);
  EXPECT_EQ(type.extension, c.extension);
  EXPECT_EQ(type.audioOnly, c.audioOnly);
  for (int k = 0; k < kListCount; ++k) {
    EXPECT_EQ(type.lists[k].entries, c.lists[k].entries) << "list " << kParamListControlIds[k];
    EXPECT_EQ(type.lists[k].defaultIndex, c.lists[k].defaultIndex) << "list " << kParamListControlIds[k];
  }
}

INSTANTIATE_TEST_SUITE_P(EveryType, CatalogueTest, ::testing::ValuesIn(Catalogue()),
                         [](const auto& info) { return "Type" + std::to_string(info.param.index); });

TEST(Catalogue, IndexOutsideTheRangeYieldsTypeZero) {
  for (int bad : {-1, 11, 1000}) {
    const ConversionType& type = GetConversionType(bad);
    EXPECT_EQ(type.index, 0) << bad;
    EXPECT_EQ(type.listText, "MP4 - (MPEG4 AAC) MPEG4 Format (*.mp4)") << bad;
  }
}

TEST(Catalogue, EveryDefaultPointsAtAnEntry) {
  for (int i = 0; i < kConversionTypeCount; ++i) {
    for (const ChoiceList& list : GetConversionType(i).lists) {
      if (list.entries.empty()) {
        EXPECT_EQ(list.defaultIndex, -1) << "type " << i;
      } else {
        EXPECT_GE(list.defaultIndex, 0) << "type " << i;
        EXPECT_LT(list.defaultIndex, static_cast<int>(list.entries.size())) << "type " << i;
      }
    }
  }
}

TEST(Catalogue, KeepFrameRateIsTheFirstFrameRateEntry) {
  EXPECT_STREQ(kKeepFrameRateText, "保持原帧率");
  EXPECT_EQ(GetConversionType(9).lists[kListFrameRate].entries.front(), kKeepFrameRateText);
}

TEST(IpodPreset, InstallsTypeZeroListsWithTheirDefaults) {
  const auto& preset = IpodPresetLists();
  const std::array<std::string, kListCount> selected = {"mpeg4", "512", "480x320", "保持原帧率",
                                                        "AAC",   "80",  "双声道",  "44100"};
  for (int k = 0; k < kListCount; ++k) {
    ASSERT_GE(preset[k].defaultIndex, 0);
    EXPECT_EQ(preset[k].entries[static_cast<size_t>(preset[k].defaultIndex)], selected[k]);
    EXPECT_EQ(preset[k].entries, GetConversionType(0).lists[k].entries);
  }
  // Audio codec first, then the video lists, then the other audio lists.
  const std::array<ParamList, kListCount> order = {kListAudioCodec, kListVideoCodec,   kListVideoBitRate,
                                                   kListFrameSize,  kListFrameRate,    kListAudioBitRate,
                                                   kListChannels,   kListSampleRate};
  EXPECT_EQ(kIpodPresetOrder, order);
}

}  // namespace
}  // namespace tovanta
