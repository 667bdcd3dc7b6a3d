/*
 * Holds the expected conversion types as hand-written data for tests to compare the real catalogue
 * against. Small helpers build entries, entries form lists that several types share, and
 * Catalogue() copies those lists into eleven types. Readers go from type index to list to entry
 * position, so order carries meaning at each of these levels. A list's default index counts from
 * zero and must move when an entry is inserted before the default one.
 */
#include "golden_catalogue.h"

#include "engine/job_record.h"

namespace tovanta::golden {
namespace {

namespace c = codec;

Entry V(const char* text, int32_t value) { return {.text = text, .value = value}; }
// Text and numbers are given separately because they may differ: "320x180" in kSizes stands for
// 320 by 176.
Entry Size(const char* text, int32_t w, int32_t h) { return {.text = text, .width = w, .height = h}; }
// fps keeps the listed figure and the fraction the exact rate, so neither is computed from the
// other: 23.975 stands beside 24000/1001, which is about 23.976.
Entry Fps(const char* text, double fps, int32_t num, int32_t den) {
  return {.text = text, .fps = fps, .rateNum = num, .rateDen = den};
}
// Codec lists start on their first entry, hence the fixed default index 0.
List Codecs(std::vector<Entry> entries) { return {std::move(entries), 0}; }

// Default index 3 picks "512", written as 512000.
const List kVRates{{V("128", 128000), V("256", 256000), V("384", 384000), V("512", 512000), V("640", 640000),
                    V("768", 768000), V("900", 900000), V("1500", 1500000)},
                   3};
const List kVRates3gp{{V("40", 40000), V("80", 80000), V("120", 120000), V("256", 256000), V("512", 512000)}, 2};
const List kSizes{{Size("160x120", 160, 120), Size("320x180", 320, 176), Size("320x240", 320, 240),
                   Size("480x320", 480, 320), Size("640x272", 640, 272), Size("640x360", 640, 360),
                   Size("640x480", 640, 480), Size("720x306", 720, 306), Size("720x320", 720, 320)},
                  3};
const List kSizes3gp{{Size("128x96", 128, 96), Size("176x144", 176, 144), Size("352x288", 352, 288),
                      Size("704x576", 704, 576), Size("1408x1152", 1408, 1152)},
                     2};
const List kSizesHd{
    {Size("720x576", 720, 576), Size("720x480", 720, 480), Size("1280x720", 1280, 720), Size("960x540", 960, 540)},
    0};
// The first entry, also the default, means keeping the source's rate; it is coded as 0.0 and 0/1,
// with a denominator of 1 rather than 0.
const List kFps{{Fps("保持原帧率", 0.0, 0, 1), Fps("12", 12.0, 12, 1), Fps("14.985", 14.985, 15000, 1001),
                 Fps("15.0", 15.0, 15, 1), Fps("23.975", 23.975, 24000, 1001), Fps("25.0", 25.0, 25, 1),
                 Fps("29.97", 29.97, 30000, 1001), Fps("30", 30.0, 30, 1)},
                0};
const List kARates{{V("32", 32000), V("48", 48000), V("64", 64000), V("80", 80000), V("96", 96000),
                    V("128", 128000), V("160", 160000), V("192", 192000)},
                   3};
// Texts are in thousands and values in units, so "4.75" becomes 4750; default index 3 gives 6700.
const List kARatesAmr{{V("4.75", 4750), V("5.15", 5150), V("5.9", 5900), V("6.7", 6700), V("7.4", 7400),
                       V("7.95", 7950), V("10.2", 10200), V("12.2", 12200)},
                      3};
const List kStereo{{V("单声道", 1), V("双声道", 2)}, 1};
const List kMono{{V("单声道", 1)}, 0};
const List kSr5{{V("48000", 48000), V("44100", 44100), V("32000", 32000), V("24000", 24000), V("22050", 22050)}, 1};
const List kSr4{{V("48000", 48000), V("44100", 44100), V("32000", 32000), V("24000", 24000)}, 1};
const List kSr2{{V("44100", 44100), V("22050", 22050)}, 0};
const List kSr8000{{V("8000", 8000)}, 0};
// Empty, with the default index -1 that List declares. It fills the four video places of the
// audio-only types, where no position matches an entry.
const List kNone{};

const List kWmv = Codecs({V("wmv1", c::kWMV1), V("wmv2", c::kWMV2)});
const List kWma = Codecs({V("wmav1", c::kWMAV1), V("wmav2", c::kWMAV2)});

}  // namespace

std::vector<std::string> List::Texts() const {
  std::vector<std::string> texts;
  for (const Entry& e : entries) texts.emplace_back(e.text);
  return texts;
}

void PrintTo(const Type& type, std::ostream* os) { *os << type.listText; }

// The types are built once, on the first call, by copying the lists above, so those must be
// initialised before it. Array position equals the type's first field, and the eight lists follow
// ParamList order: type 10 has kSizesHd in third place, whose default 0 is 720x576.
const std::array<Type, kConversionTypeCount>& Catalogue() {
  static const std::array<Type, kConversionTypeCount> types = {{
      {0, "MP4 - (MPEG4 AAC) MPEG4 Format (*.mp4)", "MP4(*.MP4)", ".mp4", false,
       {Codecs({V("mpeg4", c::kMPEG4)}), kVRates, kSizes, kFps, Codecs({V("AAC", c::kAAC)}), kARates, kStereo, kSr5}},
      {1, "3GP - (H263 AMR_NB) 3GPP Format (*.3gp)", "3GP(*.3GP)", ".3gp", false,
       {Codecs({V("H.263", c::kH263)}), kVRates3gp, kSizes3gp, kFps, Codecs({V("AMR_NB", c::kAMR_NB)}), kARatesAmr,
        kMono, kSr8000}},
      {2, "FLV - Flash Video (*.flv)", "FLV(*.FLV)", ".flv", false,
       {Codecs({V("FLV", c::kFLV1)}), kVRates, kSizes, kFps, Codecs({V("MP3", c::kMP3)}), kARates, kStereo, kSr2}},
      {3, "WMV - Windos Media Video (*.wmv)", "WMV(*.WMV)", ".wmv", false,
       {kWmv, kVRates, kSizes, kFps, kWma, kARates, kStereo, kSr4}},
      {4, "ASF - Advanced Streaming Format (*.asf)", "ASF(*.ASF)", ".asf", false,
       {kWmv, kVRates, kSizes, kFps, kWma, kARates, kStereo, kSr4}},
      {5, "MP3 - MPEG Layer-3 Audio (*.mp3)", "MP3(*.MP3)", ".mp3", true,
       {kNone, kNone, kNone, kNone, Codecs({V("mp3", c::kMP3)}), kARates, kStereo, kSr5}},
      {6, "WMA - Windos Media Audio (*.wma)", "WMA(*.WMA)", ".wma", true,
       {kNone, kNone, kNone, kNone, kWma, kARates, kStereo, kSr4}},
      {7, "SWF - SWF Format (*.swf)", "SWF(*.SWF)", ".swf", false,
       {Codecs({V("FLV", c::kFLV1)}), kVRates, kSizes, kFps, Codecs({V("MP3", c::kMP3)}), kARates, kStereo, kSr2}},
      {8, "F4V - F4V Format (*.flv)", "F4V(*.FlV)", ".flv", false,
       {Codecs({V("H.264", c::kH264)}), kVRates, kSizes, kFps, Codecs({V("AAC", c::kAAC)}), kARates, kStereo, kSr5}},
      {9, "AVI - Video Format (*.avi)", "AVI(*.AVI)", ".avi", false,
       {Codecs({V("MPEG4", c::kMPEG4), V("H.264", c::kH264), V("XVID", c::kXVID)}), kVRates, kSizes, kFps,
        Codecs({V("MP3", c::kMP3), V("MP2", c::kMP2), V("PCM_S16LE", c::kPCM_S16LE)}), kARates, kStereo, kSr5}},
      {10, "MP4 - (H264 AAC) MPEG4 Format (*.mp4)", "MPGE4(*.MP4)", ".mp4", false,
       {Codecs({V("H.264", c::kH264), V("MPEG4", c::kMPEG4)}), kVRates, kSizesHd, kFps, Codecs({V("AAC", c::kAAC)}),
        kARates, kStereo, kSr4}},
  }};
  return types;
}

}  // namespace tovanta::golden
