/*
 * Holds the choices of the eleven conversion types as constant lists that pair a display text with
 * the engine value behind it. Each entry array is wrapped in a Table with its default position,
 * and kTypes joins those tables with a type's texts, extension and audio-only flag. TypeTablesOf
 * hands out a reference to one row, so a reader follows spans back to the arrays here and copies
 * nothing. Meaning hangs on position: a row's place in kTypes is its type number, and a default
 * counts entries from 0, so inserting or reordering changes what stored numbers select.
 */
#include "profiles/type_tables.h"

#include <array>

#include "engine/job_record.h"
#include "profiles/catalogue.h"

namespace tovanta::detail {
namespace {

// Shared lists; each keeps the same entries and default wherever a type uses it.
constexpr IntEntry kVideoRates[] = {{"128", 128000}, {"256", 256000}, {"384", 384000},
                                    {"512", 512000}, {"640", 640000}, {"768", 768000},
                                    {"900", 900000}, {"1500", 1500000}};
constexpr IntEntry kVideoRates3gp[] = {
    {"40", 40000}, {"80", 80000}, {"120", 120000}, {"256", 256000}, {"512", 512000}};

// "320x180" really encodes 176 lines: the encoders want a height divisible by 16.
constexpr SizeEntry kSizes[] = {{"160x120", 160, 120}, {"320x180", 320, 176}, {"320x240", 320, 240},
                                {"480x320", 480, 320}, {"640x272", 640, 272}, {"640x360", 640, 360},
                                {"640x480", 640, 480}, {"720x306", 720, 306}, {"720x320", 720, 320}};
// These are the five standard picture sizes of baseline H.263, the only video codec of the type
// that uses this list, so other sizes do not belong here.
constexpr SizeEntry kSizes3gp[] = {{"128x96", 128, 96},
                                   {"176x144", 176, 144},
                                   {"352x288", 352, 288},
                                   {"704x576", 704, 576},
                                   {"1408x1152", 1408, 1152}};
// PlanThreads treats these sizes differently for H.264: 720x576 (414720 pixels) and 720x480 stay
// within its limit for several files at once, while 960x540 (518400) and 1280x720 go one file
// after another.
constexpr SizeEntry kSizesHd[] = {
    {"720x576", 720, 576}, {"720x480", 720, 480}, {"1280x720", 1280, 720}, {"960x540", 960, 540}};

// The fractional texts are the 1001-denominator video rates, rounded for display.
constexpr RateEntry kFrameRates[] = {
    {kKeepFrameRateText, 0.0, 0, 1},     {"12", 12.0, 12, 1},   {"14.985", 14.985, 15000, 1001},
    {"15.0", 15.0, 15, 1},               {"23.975", 23.975, 24000, 1001}, {"25.0", 25.0, 25, 1},
    {"29.97", 29.97, 30000, 1001},       {"30", 30.0, 30, 1}};

constexpr IntEntry kAudioRates[] = {{"32", 32000}, {"48", 48000},   {"64", 64000},   {"80", 80000},
                                    {"96", 96000}, {"128", 128000}, {"160", 160000}, {"192", 192000}};
// Narrowband AMR has exactly these eight modes, so the list is closed; the texts are kbit/s and
// the values bit/s, "4.75" being 4750.
constexpr IntEntry kAudioRatesAmr[] = {{"4.75", 4750}, {"5.15", 5150}, {"5.9", 5900},   {"6.7", 6700},
                                       {"7.4", 7400},  {"7.95", 7950}, {"10.2", 10200}, {"12.2", 12200}};

constexpr IntEntry kChannelsStereo[] = {{kMonoText, 1}, {kStereoText, 2}};
constexpr IntEntry kChannelsMono[] = {{kMonoText, 1}};

constexpr IntEntry kSampleRates5[] = {
    {"48000", 48000}, {"44100", 44100}, {"32000", 32000}, {"24000", 24000}, {"22050", 22050}};
constexpr IntEntry kSampleRates4[] = {{"48000", 48000}, {"44100", 44100}, {"32000", 32000}, {"24000", 24000}};
// Flash sound headers have no code for 48000 or 32000 Hz, so the FLV and SWF types cannot share
// the longer lists.
constexpr IntEntry kSampleRates2[] = {{"44100", 44100}, {"22050", 22050}};
constexpr IntEntry kSampleRate8000[] = {{"8000", 8000}};

// The second value is the zero-based default: 3 picks "512", 512000 bit/s. An entry inserted
// before it silently moves the default.
constexpr Table<IntEntry> kVRates{kVideoRates, 3};
constexpr Table<IntEntry> kVRates3gp{kVideoRates3gp, 2};
constexpr Table<SizeEntry> kSizesList{kSizes, 3};
constexpr Table<SizeEntry> kSizes3gpList{kSizes3gp, 2};
constexpr Table<SizeEntry> kSizesHdList{kSizesHd, 0};
// Position 0 keeps the source's frame rate, so a type left at its defaults does not resample
// pictures in time.
constexpr Table<RateEntry> kFps{kFrameRates, 0};
constexpr Table<IntEntry> kARates{kAudioRates, 3};
constexpr Table<IntEntry> kARatesAmr{kAudioRatesAmr, 3};
constexpr Table<IntEntry> kStereo{kChannelsStereo, 1};
constexpr Table<IntEntry> kMono{kChannelsMono, 0};
// The default positions differ between the three longer sample rate lists, but each lands on 44100
// Hz.
constexpr Table<IntEntry> kSr5{kSampleRates5, 1};
constexpr Table<IntEntry> kSr4{kSampleRates4, 1};
constexpr Table<IntEntry> kSr2{kSampleRates2, 0};
constexpr Table<IntEntry> kSr8000{kSampleRate8000, 0};

// Codec lists belong to their type; a codec list always defaults to its first entry.
constexpr CodecEntry kMpeg4Lower[] = {{"mpeg4", codec::kMPEG4}};
constexpr CodecEntry kAacUpper[] = {{"AAC", codec::kAAC}};
constexpr CodecEntry kH263[] = {{"H.263", codec::kH263}};
constexpr CodecEntry kAmrNb[] = {{"AMR_NB", codec::kAMR_NB}};
constexpr CodecEntry kFlv[] = {{"FLV", codec::kFLV1}};
constexpr CodecEntry kMp3Upper[] = {{"MP3", codec::kMP3}};
constexpr CodecEntry kMp3Lower[] = {{"mp3", codec::kMP3}};
constexpr CodecEntry kWmv[] = {{"wmv1", codec::kWMV1}, {"wmv2", codec::kWMV2}};
constexpr CodecEntry kWma[] = {{"wmav1", codec::kWMAV1}, {"wmav2", codec::kWMAV2}};
constexpr CodecEntry kH264[] = {{"H.264", codec::kH264}};
constexpr CodecEntry kAviVideo[] = {{"MPEG4", codec::kMPEG4}, {"H.264", codec::kH264}, {"XVID", codec::kXVID}};
constexpr CodecEntry kAviAudio[] = {{"MP3", codec::kMP3}, {"MP2", codec::kMP2}, {"PCM_S16LE", codec::kPCM_S16LE}};
constexpr CodecEntry kH264Mpeg4[] = {{"H.264", codec::kH264}, {"MPEG4", codec::kMPEG4}};

// The result only views the array passed in, which must therefore outlive it; the arrays above
// last for the whole program.
constexpr Table<CodecEntry> Codecs(std::span<const CodecEntry> entries) { return {entries, 0}; }

// Fields are filled by position in the order of TypeTables. The audio-only rows 5 and 6 pass {}
// for the four picture lists, which leaves an empty span and default -1, so check for entries
// before using a default. An extension does not identify a type: 0 and 10 share .mp4, 2 and 8
// share .flv.
const std::array<TypeTables, 11> kTypes = {{
    {"MP4 - (MPEG4 AAC) MPEG4 Format (*.mp4)", "MP4(*.MP4)", ".mp4", false, Codecs(kMpeg4Lower), kVRates,
     kSizesList, kFps, Codecs(kAacUpper), kARates, kStereo, kSr5},
    {"3GP - (H263 AMR_NB) 3GPP Format (*.3gp)", "3GP(*.3GP)", ".3gp", false, Codecs(kH263), kVRates3gp,
     kSizes3gpList, kFps, Codecs(kAmrNb), kARatesAmr, kMono, kSr8000},
    {"FLV - Flash Video (*.flv)", "FLV(*.FLV)", ".flv", false, Codecs(kFlv), kVRates, kSizesList, kFps,
     Codecs(kMp3Upper), kARates, kStereo, kSr2},
    {"WMV - Windos Media Video (*.wmv)", "WMV(*.WMV)", ".wmv", false, Codecs(kWmv), kVRates, kSizesList, kFps,
     Codecs(kWma), kARates, kStereo, kSr4},
    {"ASF - Advanced Streaming Format (*.asf)", "ASF(*.ASF)", ".asf", false, Codecs(kWmv), kVRates, kSizesList,
     kFps, Codecs(kWma), kARates, kStereo, kSr4},
    {"MP3 - MPEG Layer-3 Audio (*.mp3)", "MP3(*.MP3)", ".mp3", true, {}, {}, {}, {}, Codecs(kMp3Lower), kARates,
     kStereo, kSr5},
    {"WMA - Windos Media Audio (*.wma)", "WMA(*.WMA)", ".wma", true, {}, {}, {}, {}, Codecs(kWma), kARates,
     kStereo, kSr4},
    {"SWF - SWF Format (*.swf)", "SWF(*.SWF)", ".swf", false, Codecs(kFlv), kVRates, kSizesList, kFps,
     Codecs(kMp3Upper), kARates, kStereo, kSr2},
    {"F4V - F4V Format (*.flv)", "F4V(*.FlV)", ".flv", false, Codecs(kH264), kVRates, kSizesList, kFps,
     Codecs(kAacUpper), kARates, kStereo, kSr5},
    {"AVI - Video Format (*.avi)", "AVI(*.AVI)", ".avi", false, Codecs(kAviVideo), kVRates, kSizesList, kFps,
     Codecs(kAviAudio), kARates, kStereo, kSr5},
    {"MP4 - (H264 AAC) MPEG4 Format (*.mp4)", "MPGE4(*.MP4)", ".mp4", false, Codecs(kH264Mpeg4), kVRates,
     kSizesHdList, kFps, Codecs(kAacUpper), kARates, kStereo, kSr4},
}};

}  // namespace

const TypeTables& TypeTablesOf(int type) {
  // The range is checked while the index is still signed: -1 cast to size_t would become a huge
  // position. 10 passes, 11 falls back to row 0, and the caller gets no sign of the replacement.
  if (type < 0 || type >= static_cast<int>(kTypes.size())) type = 0;
  return kTypes[static_cast<size_t>(type)];
}

}  // namespace tovanta::detail
