/*
 * Holds the conversion type catalogue to a golden table, with one parameterized case for each row
 * golden::Catalogue() returns. A case looks its type up by the row's index and compares texts,
 * flag and parameter lists. The plain tests then cover lookups with a bad index, defaults that
 * stay inside their lists, and fixed texts. The last one ties the iPod preset to the lists of type
 * 0.
 */
#include "profiles/catalogue.h"

#include <gtest/gtest.h>

#include "golden_catalogue.h"

namespace tovanta {
namespace {

class CatalogueTest : public ::testing::TestWithParam<golden::Type> {};

TEST_P(CatalogueTest, TypeHasItsTextsAndLists) {
  const golden::Type& c = GetParam();
  const ConversionType& type = GetConversionType(c.index);
  EXPECT_EQ(type.index, c.index);
  EXPECT_EQ(type.listText, c.listText);
  EXPECT_EQ(type.label, c.label);
  EXPECT_EQ(type.extension, c.extension);
  EXPECT_EQ(type.audioOnly, c.audioOnly);
  // The defaults can be read two ways, here and through each list's defaultIndex; both are held to
  // the same golden number.
  const std::array<int, kListCount> defaults = DefaultPositions(c.index);
  for (int k = 0; k < kListCount; ++k) {
    EXPECT_EQ(type.lists[k].entries, c.lists[k].Texts()) << "list " << kParamListControlIds[k];
    EXPECT_EQ(type.lists[k].defaultIndex, c.lists[k].defaultIndex) << "list " << kParamListControlIds[k];
    EXPECT_EQ(defaults[k], c.lists[k].defaultIndex) << "list " << kParamListControlIds[k];
  }
}

// The case name is built from the index, so two golden rows with one index would clash: GoogleTest
// wants unique names.
INSTANTIATE_TEST_SUITE_P(EveryType, CatalogueTest, ::testing::ValuesIn(golden::Catalogue()),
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
      // An empty list has nothing to point at, so its default must be -1; a list of two entries
      // allows 0 or 1.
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

TEST(Catalogue, ChannelTextsAreThoseOfTheChannelList) {
  EXPECT_STREQ(kMonoText, "单声道");
  EXPECT_STREQ(kStereoText, "双声道");
  EXPECT_EQ(GetConversionType(0).lists[kListChannels].entries, (std::vector<std::string>{kMonoText, kStereoText}));
}

TEST(IpodPreset, InstallsTypeZeroListsWithTheirDefaults) {
  const auto& preset = IpodPresetLists();
  // Indexed by list number like the preset itself, so the texts do not follow kIpodPresetOrder.
  const std::array<std::string, kListCount> selected = {"mpeg4", "512", "480x320", "保持原帧率",
                                                        "AAC",   "80",  "双声道",  "44100"};
  for (int k = 0; k < kListCount; ++k) {
    // ASSERT ends the test on -1, which the cast below would turn into a huge subscript.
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
