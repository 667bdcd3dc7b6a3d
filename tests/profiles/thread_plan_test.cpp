#include "profiles/thread_plan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tovanta {
namespace {

// The three kinds of job the table covers: H.264 720x576 from 640x480 clips (type 10),
// WMV 480x320 from 1080p (type 3), MP3 from songs (type 5).
enum Kind { kSD, kHD, kAudio };

PlanSettings SettingsOf(Kind kind) {
  switch (kind) {
    case kSD: return {codec::kH264, 720, 576, false};
    case kHD: return {codec::kWMV1, 480, 320, false};
    case kAudio: break;
  }
  return {codec::kNone, 0, 0, true};
}

std::vector<PlanFile> FilesOf(Kind kind, int count) {
  PlanFile file;
  if (kind == kSD) file = {640, 480, 5.0, true};
  if (kind == kHD) file = {1920, 1080, 60.0, true};
  if (kind == kAudio) file = {0, 0, 60.0, false};
  return std::vector<PlanFile>(static_cast<size_t>(count), file);
}

const char* NameOf(Kind kind) { return kind == kSD ? "SD" : kind == kHD ? "HD" : "audio"; }

// What every plan keeps, whatever the numbers: the files at once share the cores, and
// each count is one the engine can use.
void ExpectSound(const ThreadPlan& p, int cores, int files, const std::string& where) {
  EXPECT_EQ(p.cores, std::max(cores, 1)) << where;
  EXPECT_GE(p.filesAtOnce, 1) << where;
  EXPECT_LE(p.filesAtOnce, std::max(files, 1)) << where;
  EXPECT_GE(p.encodersPerOutput, 1) << where;
  EXPECT_GE(p.filterGraphs, 1) << where;
  EXPECT_GE(p.decodedPictures, p.filterGraphs > 1 ? 2 : 1) << where;
  EXPECT_GE(p.decodedSounds, 1) << where;
  EXPECT_GE(p.probeThreads, 1) << where;
  EXPECT_LE(p.probeThreads, std::max(files, 1)) << where;
  if (p.filesAtOnce > 1) {
    // Each running file takes its share; no file starts graphs or encoders of its own.
    EXPECT_GE(p.decoderThreads, 1) << where;
    EXPECT_LE(p.filesAtOnce * p.decoderThreads, std::max(p.cores, p.filesAtOnce)) << where;
    EXPECT_EQ(p.filterGraphs, 1) << where;
  }
  // More files than cores share them, but never more than twice the most chosen at once.
  EXPECT_LE(p.filesAtOnce, 2 * std::min(p.cores, kMostParallelFiles)) << where;
  if (p.encodersPerOutput > 1) {
    EXPECT_LE(p.filesAtOnce * p.encodersPerOutput, p.cores) << where;
  }
  // The batch's last k files together take no more than the cores.
  EXPECT_LT(p.lastFiles, std::max(p.filesAtOnce, 1)) << where;
  for (int k = 1; k <= p.lastFiles; ++k) {
    const ThreadPlan f = p.ForFile(k);
    EXPECT_LE(k * f.decoderThreads, std::max(p.cores, k)) << where << ", " << k << " left";
    EXPECT_LE(k * std::max(f.encoderThreads, 1), std::max(p.cores, k)) << where << ", " << k << " left";
  }
}

TEST(ThreadPlan, TableOfCoresKindsAndCounts) {
  const struct Row {
    int cores;
    Kind kind;
    int files;
    int atOnce, decoder, encoder, encoders, graphs;
  } rows[] = {
      // cores kind   files atOnce decoder encoder encoders graphs
      {1, kSD, 1, 1, 1, 0, 1, 1},      {1, kSD, 20, 1, 1, 0, 1, 1},
      {1, kHD, 1, 1, 1, 0, 1, 1},      {1, kHD, 20, 1, 1, 0, 1, 1},
      {1, kAudio, 1, 1, 1, 0, 1, 1},   {1, kAudio, 10, 1, 1, 0, 1, 1},
      {2, kSD, 1, 1, 3, 0, 1, 1},      {2, kSD, 20, 2, 1, 1, 1, 1},
      {2, kHD, 1, 1, 3, 0, 1, 1},      {2, kHD, 20, 2, 1, 1, 1, 1},
      {2, kAudio, 1, 1, 3, 0, 1, 1},   {2, kAudio, 10, 2, 1, 1, 1, 1},
      {4, kSD, 1, 1, 4, 0, 1, 2},      {4, kSD, 20, 4, 1, 1, 1, 1},
      {4, kHD, 1, 1, 4, 0, 2, 2},      {4, kHD, 20, 4, 1, 1, 1, 1},
      {4, kAudio, 1, 1, 4, 0, 1, 1},   {4, kAudio, 10, 5, 1, 1, 1, 1},
      {8, kSD, 1, 1, 6, 0, 1, 2},      {8, kSD, 20, 8, 1, 1, 1, 1},
      {8, kHD, 1, 1, 6, 0, 2, 4},      {8, kHD, 20, 10, 1, 1, 1, 1},
      {8, kAudio, 1, 1, 6, 0, 1, 1},   {8, kAudio, 10, 10, 1, 1, 1, 1},
      {15, kSD, 1, 1, 9, 0, 1, 2},    {15, kSD, 20, 8, 1, 1, 1, 1},
      {15, kHD, 1, 1, 9, 0, 2, 4},    {15, kHD, 20, 10, 1, 1, 1, 1},
      {15, kAudio, 1, 1, 9, 0, 1, 1}, {15, kAudio, 10, 10, 1, 1, 1, 1},
      {64, kSD, 1, 1, 10, 0, 1, 2},    {64, kSD, 20, 8, 8, 8, 1, 1},
      {64, kHD, 1, 1, 10, 0, 2, 4},    {64, kHD, 20, 10, 6, 6, 2, 1},
      {64, kAudio, 1, 1, 10, 0, 1, 1}, {64, kAudio, 10, 10, 6, 6, 1, 1},
  };
  for (const Row& r : rows) {
    const std::string where =
        std::to_string(r.cores) + " cores, " + NameOf(r.kind) + ", " + std::to_string(r.files) + " files";
    const ThreadPlan p = PlanThreads(r.cores, FilesOf(r.kind, r.files), SettingsOf(r.kind));
    ExpectSound(p, r.cores, r.files, where);
    EXPECT_EQ(p.filesAtOnce, r.atOnce) << where;
    EXPECT_EQ(p.decoderThreads, r.decoder) << where;
    EXPECT_EQ(p.encoderThreads, r.encoder) << where;
    EXPECT_EQ(p.encodersPerOutput, r.encoders) << where;
    EXPECT_EQ(p.filterGraphs, r.graphs) << where;
  }
}

// Files at once from the type, the output frame size and the cores.
TEST(ThreadPlan, FilesAtOnceFromTheTypeTheFrameSizeAndTheCores) {
  const struct {
    const char* name;
    int type;
    bool audioOnly;
    int width, height, files, cores;
    int expected;
    int videoCodec = 0;
  } cases[] = {
      {"audio_only_on_16_cores", 5, true, 0, 0, 10, 16, 10},
      {"audio_only_type_without_the_flag", 5, false, 480, 320, 10, 16, 10},
      {"audio_only_on_2_cores", 5, true, 0, 0, 10, 2, 2},
      {"small_frames", 0, false, 480, 320, 20, 15, 10},
      {"640x480_is_small", 3, false, 640, 480, 20, 6, 10},
      {"fewer_files_than_threads", 0, false, 480, 320, 3, 16, 3},
      {"one_file", 0, false, 480, 320, 1, 16, 1},
      {"one_core", 0, false, 480, 320, 20, 1, 1},
      {"no_cores_known", 0, false, 480, 320, 20, 0, 1},
      {"just_above_640x480", 0, false, 640, 482, 20, 16, 1},
      {"720x576", 3, false, 720, 576, 20, 16, 1},
      {"1080p", 3, false, 1920, 1080, 20, 16, 1},
      {"h264_small_frames", 8, false, 480, 320, 20, 15, 8, codec::kH264},
      {"h264_720x576_is_small", 10, false, 720, 576, 20, 16, 8, codec::kH264},
      {"h264_1280x720", 10, false, 1280, 720, 20, 16, 1, codec::kH264},
      {"h264_on_2_cores", 10, false, 720, 576, 20, 2, 2, codec::kH264},
      {"h264_two_files", 10, false, 720, 576, 2, 16, 2, codec::kH264},
      {"h264_one_file", 10, false, 720, 576, 1, 16, 1, codec::kH264},
      {"h264_nine_files_on_8_cores", 10, false, 720, 576, 9, 8, 8, codec::kH264},
      {"h264_codec_but_sound_only", 5, true, 0, 0, 10, 16, 10, codec::kH264},
      {"no_files", 0, false, 480, 320, 0, 16, 1},
      // Even rounds: the files at once grow while fewer slots of the last round stay idle.
      {"nine_songs_on_8_cores", 5, true, 0, 0, 9, 8, 9},
      {"sixteen_songs_on_8_cores", 5, true, 0, 0, 16, 8, 8},
      {"seventeen_songs_on_8_cores", 5, true, 0, 0, 17, 8, 9},
      {"a_hundred_songs_on_8_cores", 5, true, 0, 0, 100, 8, 10},
      {"ten_songs_on_4_cores", 5, true, 0, 0, 10, 4, 5},
      {"seven_songs_on_4_cores", 5, true, 0, 0, 7, 4, 7},
      {"eleven_songs_on_2_cores", 5, true, 0, 0, 11, 2, 2},
  };
  for (const auto& c : cases) {
    auto job = std::make_unique<ConversionJob>();
    job->m_bAudioOnly = c.audioOnly;
    job->m_nWidth = c.width;
    job->m_nHeight = c.height;
    job->m_nFileCount = c.files;
    job->m_nVideoCodecId = c.videoCodec;
    const ThreadPlan plan = PlanThreads(c.cores, std::vector<PlanFile>(size_t(c.files)), PlanSettingsOf(c.type, *job));
    EXPECT_EQ(plan.filesAtOnce, c.expected) << c.name;
    ExpectSound(plan, c.cores, c.files, c.name);
  }
}

// Several encoders only for the native one-core encoders but H.263, on four cores or
// more per file, for pictures of at least 176x144 (two below 640x480); several graphs
// (half the cores, at most four) only for a file alone, on four cores or more, from
// sources of at least 640x480 (an unknown size counts as large).
TEST(ThreadPlan, EncodersAndGraphsWhereOneCannotUseTheCores) {
  const struct Row {
    int codec, width, height, cores, encoders;
  } encoderRows[] = {
      // Below 640x480 two keep up; from there half the file's cores, up to 8.
      {codec::kWMV2, 480, 320, 16, 2},       {codec::kWMV1, 480, 320, 15, 2},  {codec::kMSMPEG4V3, 480, 320, 8, 2},
      {codec::kFLV1, 480, 320, 4, 2},        {codec::kFLV1, 176, 144, 16, 2},  {codec::kMPEG4, 720, 320, 32, 2},
      {codec::kMPEG1VIDEO, 480, 320, 6, 2},  {codec::kMPEG2VIDEO, 480, 320, 16, 2},
      {codec::kWMV2, 640, 480, 16, 8},       {codec::kWMV1, 640, 480, 15, 7},  {codec::kMSMPEG4V3, 640, 480, 8, 4},
      {codec::kMPEG4, 640, 480, 6, 3},       {codec::kMPEG4, 640, 480, 32, 8},  {codec::kWMV2, 640, 480, 4, 2},
      {codec::kWMV2, 480, 320, 2, 1},        {codec::kWMV2, 480, 320, 3, 1},   {codec::kWMV2, 160, 120, 16, 1},
      {codec::kH263, 352, 288, 16, 1},       {codec::kH264, 480, 320, 16, 1},  {codec::kXVID, 480, 320, 16, 1},
      {codec::kMJPEG, 480, 320, 16, 1},      {codec::kDVVIDEO, 720, 576, 16, 1}, {codec::kRV20, 480, 320, 16, 1},
  };
  for (const Row& r : encoderRows) {
    const ThreadPlan p = PlanThreads(r.cores, {PlanFile{1920, 1080, 60.0, true}}, {r.codec, r.width, r.height, false});
    EXPECT_EQ(p.encodersPerOutput, r.encoders)
        << "codec " << r.codec << " " << r.width << "x" << r.height << " cores " << r.cores;
  }
  // The slice-threaded MPEG-1/2/4 encoders run on one thread each; the others take the
  // automatic count alone and their share of the cores at once.
  for (int codecId : {codec::kMPEG4, codec::kMPEG1VIDEO, codec::kMPEG2VIDEO}) {
    EXPECT_EQ(PlanThreads(16, FilesOf(kHD, 1), {codecId, 480, 320, false}).encoderThreads, 1) << codecId;
    EXPECT_EQ(PlanThreads(16, FilesOf(kHD, 2), {codecId, 480, 320, false}).encoderThreads, 1) << codecId;
  }
  EXPECT_EQ(PlanThreads(16, FilesOf(kHD, 1), {codec::kXVID, 480, 320, false}).encoderThreads, 0);
  EXPECT_EQ(PlanThreads(16, FilesOf(kHD, 2), {codec::kXVID, 480, 320, false}).encoderThreads, 8);
  // Files at once share the cores: 16 cores, two files of 640x480 WMV2 get 4 encoders each.
  EXPECT_EQ(PlanThreads(16, FilesOf(kHD, 2), {codec::kWMV2, 640, 480, false}).encodersPerOutput, 4);

  const struct {
    int width, height, cores, graphs;
  } graphRows[] = {
      {1920, 1080, 16, 4}, {1920, 1080, 15, 4}, {1280, 720, 4, 2}, {640, 480, 8, 4}, {3840, 2160, 64, 4},
      {1920, 1080, 6, 3},
      {1920, 1080, 3, 1},  {1920, 1080, 2, 1},  {640, 360, 16, 1}, {320, 240, 16, 1}, {0, 0, 8, 4},
  };
  for (const auto& r : graphRows) {
    const ThreadPlan p = PlanThreads(r.cores, {PlanFile{r.width, r.height, 10.0, true}}, SettingsOf(kHD));
    EXPECT_EQ(p.filterGraphs, r.graphs) << r.width << "x" << r.height << " on " << r.cores << " cores";
    EXPECT_EQ(p.decodedPictures, r.graphs > 1 ? 2 : 1) << r.width << "x" << r.height << " on " << r.cores;
  }
  // The largest source decides; a sound-only file has no picture to scale; no graphs
  // for an audio-only output.
  EXPECT_EQ(PlanThreads(8, {PlanFile{320, 240, 5, true}, PlanFile{1920, 1080, 5, true}}, SettingsOf(kHD)).filterGraphs, 1)
      << "two files at once";
  EXPECT_EQ(PlanThreads(8, {PlanFile{320, 240, 5, true}, PlanFile{1920, 1080, 5, true}}, SettingsOf(kHD), {1}).filterGraphs, 4);
  EXPECT_EQ(PlanThreads(8, {PlanFile{0, 0, 5, false}}, SettingsOf(kHD)).filterGraphs, 1);
  EXPECT_EQ(PlanThreads(8, FilesOf(kHD, 1), SettingsOf(kAudio)).filterGraphs, 1);
  EXPECT_EQ(PlanThreads(8, FilesOf(kHD, 1), SettingsOf(kAudio)).encodersPerOutput, 1);
}

// An override replaces its own field; what follows from it (the shares) follows.
TEST(ThreadPlan, OverridesReplaceTheirField) {
  ThreadOverrides one;
  one.filesAtOnce = 1;
  const ThreadPlan alone = PlanThreads(8, FilesOf(kSD, 20), SettingsOf(kSD), one);
  EXPECT_EQ(alone.filesAtOnce, 1);
  EXPECT_EQ(alone.decoderThreads, 6);
  // On one core a decoder runs no frame threads.
  EXPECT_EQ(PlanThreads(1, FilesOf(kHD, 1), SettingsOf(kHD)).decoderThreads, 1);
  EXPECT_EQ(alone.filterGraphs, 2);

  ThreadOverrides many;
  many.filesAtOnce = 64;  // never more than the files
  EXPECT_EQ(PlanThreads(8, FilesOf(kSD, 20), SettingsOf(kSD), many).filesAtOnce, 20);

  ThreadOverrides counts;
  counts.decoderThreads = 3;
  counts.encoderThreads = 5;
  counts.encodersPerOutput = 3;
  counts.filterGraphs = 3;
  const ThreadPlan wmv = PlanThreads(2, FilesOf(kHD, 1), SettingsOf(kHD), counts);
  EXPECT_EQ(wmv.decoderThreads, 3);
  EXPECT_EQ(wmv.encoderThreads, 5);
  EXPECT_EQ(wmv.encodersPerOutput, 3);
  EXPECT_EQ(wmv.filterGraphs, 3);
  EXPECT_EQ(wmv.decodedPictures, 2);
  // Several encoders only where the codec's output can be shared between them.
  EXPECT_EQ(PlanThreads(16, FilesOf(kSD, 1), SettingsOf(kSD), counts).encodersPerOutput, 1);
  EXPECT_EQ(PlanThreads(16, FilesOf(kHD, 1), {codec::kH263, 352, 288, false}, counts).encodersPerOutput, 1);
  counts.encodersPerOutput = 1;
  counts.filterGraphs = 1;
  const ThreadPlan single = PlanThreads(16, FilesOf(kHD, 1), SettingsOf(kHD), counts);
  EXPECT_EQ(single.encodersPerOutput, 1);
  EXPECT_EQ(single.filterGraphs, 1);
}

// One rule for the probe threads: listing uses the cores (at least two, at most the
// probe's limit); before a conversion no more than a job converts at once; an override
// counts; never more threads than files.
TEST(ThreadPlan, ProbeThreads) {
  const struct {
    int cores, files;
    ProbePurpose purpose;
    int override, expected;
  } rows[] = {
      {1, 200, ProbePurpose::kList, 0, 2},
      {15, 200, ProbePurpose::kList, 0, 15},
      {64, 200, ProbePurpose::kList, 0, kMaxProbesAtOnce},
      {15, 3, ProbePurpose::kList, 0, 3},
      {15, 0, ProbePurpose::kList, 0, 15},  // files unknown: the window's queue
      {1, 20, ProbePurpose::kBeforeConversion, 0, 1},
      {15, 20, ProbePurpose::kBeforeConversion, 0, kMostParallelFiles},
      {15, 20, ProbePurpose::kBeforeConversion, 2, 2},
      {4, 200, ProbePurpose::kList, 64, kMaxProbesAtOnce},
      {4, 5, ProbePurpose::kList, 12, 5},
  };
  for (const auto& r : rows)
    EXPECT_EQ(PlanProbeThreads(r.cores, r.files, r.purpose, r.override), r.expected)
        << r.cores << " cores, " << r.files << " files, override " << r.override;
  EXPECT_EQ(PlanThreads(15, FilesOf(kSD, 20), SettingsOf(kSD)).probeThreads, kMostParallelFiles);
}

// The read-back of a file's output runs beside the next file's conversion, on the file's
// share of the cores (at most 8), one thread where the files at once fill them. Sound is
// decoded on its way into the file where the files at once leave a core free; pictures,
// and files that fill the cores, are read back once written.
TEST(ThreadPlan, ReadBack) {
  const struct {
    int cores;
    Kind kind;
    int files, overrideFilesAtOnce, threads;
    bool asWritten;
  } rows[] = {
      {1, kHD, 1, 0, 1, false},     {4, kHD, 1, 0, 4, false},    {15, kHD, 1, 0, 8, false},
      {64, kHD, 20, 0, 6, false},   {8, kSD, 20, 0, 1, false},   {2, kSD, 1, 0, 2, false},
      {8, kAudio, 10, 0, 1, false}, {15, kAudio, 2, 0, 7, true}, {8, kHD, 20, 2, 4, false},
      {8, kAudio, 10, 16, 1, false}, {8, kAudio, 10, 4, 2, true}, {1, kAudio, 1, 0, 1, false},
      {2, kAudio, 1, 0, 2, true},   {2, kAudio, 10, 0, 1, false}, {8, kAudio, 3, 0, 2, true},
  };
  for (const auto& r : rows) {
    ThreadOverrides overrides;
    overrides.filesAtOnce = r.overrideFilesAtOnce;
    const ThreadPlan p = PlanThreads(r.cores, FilesOf(r.kind, r.files), SettingsOf(r.kind), overrides);
    const std::string row = std::to_string(r.cores) + " cores, " + NameOf(r.kind) + ", " + std::to_string(r.files) +
                            " files, " + std::to_string(p.filesAtOnce) + " at once";
    EXPECT_EQ(p.readBackThreads, r.threads) << row;
    EXPECT_EQ(p.checkAsWritten, r.asWritten) << row;
  }
  EXPECT_NE(DescribePlan(PlanThreads(2, FilesOf(kAudio, 1), SettingsOf(kAudio))).find("outputs decoded as written: yes\n"),
            std::string::npos);
}

// The record's facts: each file's listed length, video unless the output is sound only.
TEST(ThreadPlan, FilesOfAnAssembledJob) {
  auto job = std::make_unique<ConversionJob>();
  job->m_nFileCount = 2;
  job->m_dListedDuration[0] = 12.0;
  job->m_dListedDuration[1] = -1.0;
  const std::vector<PlanFile> files = PlanFilesOf(*job);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].seconds, 12.0);
  EXPECT_LT(files[1].seconds, 0.0);
  EXPECT_TRUE(files[0].hasVideo);
  job->m_bAudioOnly = true;
  EXPECT_FALSE(PlanFilesOf(*job)[1].hasVideo);
}

// A batch's last files take the cores that the ended files leave: with k files left to
// start (fewer than at once), each of them gets cores / k; the files before keep their share.
TEST(ThreadPlan, LastFilesOfABatchTakeTheCoresTheEndedFilesLeave) {
  const struct Case {
    const char* name;
    int cores;
    Kind kind;
    int files, left;
    ThreadOverrides overrides;
    int decoder, encoder, encoders;
  } cases[] = {
      {"sd_first_file", 8, kSD, 20, 20, {}, 1, 1, 1},
      {"sd_eight_left", 8, kSD, 20, 8, {}, 1, 1, 1},
      {"sd_four_left", 8, kSD, 20, 4, {}, 2, 2, 1},
      {"sd_three_left", 8, kSD, 20, 3, {}, 2, 2, 1},
      {"sd_last", 8, kSD, 20, 1, {}, 8, 8, 1},
      {"sd_last_on_2_cores", 2, kSD, 20, 1, {}, 2, 2, 1},
      {"sd_last_on_15_cores", 15, kSD, 20, 1, {}, 15, 15, 1},
      // WMV takes several encoders, one thread each (two at 480x320).
      {"hd_last", 8, kHD, 20, 1, {}, 8, 8, 2},
      {"hd_two_left", 8, kHD, 20, 2, {}, 4, 4, 2},
      // The job's own counts hold for the last files too.
      {"encoder_override", 8, kSD, 20, 1, {0, 0, 1, 0, 0}, 8, 1, 1},
      {"files_override", 8, kSD, 20, 2, {4, 0, 0, 0, 0}, 4, 4, 1},
      // A file alone has nothing to take.
      {"one_file", 8, kSD, 1, 1, {}, 6, 0, 1},
      {"one_at_a_time", 8, kSD, 20, 1, {1, 0, 0, 0, 0}, 6, 0, 1},
  };
  for (const Case& c : cases) {
    const ThreadPlan p = PlanThreads(c.cores, FilesOf(c.kind, c.files), SettingsOf(c.kind), c.overrides);
    ExpectSound(p, c.cores, c.files, c.name);
    const ThreadPlan f = p.ForFile(c.left);
    EXPECT_EQ(f.decoderThreads, c.decoder) << c.name;
    EXPECT_EQ(f.encoderThreads, c.encoder) << c.name;
    EXPECT_EQ(f.encodersPerOutput, c.encoders) << c.name;
    // Only the four counts of a file change.
    EXPECT_EQ(f.filesAtOnce, p.filesAtOnce) << c.name;
    EXPECT_EQ(f.filterGraphs, p.filterGraphs) << c.name;
  }
  EXPECT_NE(DescribePlan(PlanThreads(8, FilesOf(kSD, 20), SettingsOf(kSD)))
                .find("a file started with 1 left: decoder threads 8, video encoder threads 8, video encoders 1, "
                      "filter threads 8\n"),
            std::string::npos);
}

// The plan as people read it names every count.
TEST(ThreadPlan, DescriptionNamesEveryCount) {
  const std::string text = DescribePlan(PlanThreads(8, FilesOf(kHD, 1), SettingsOf(kHD)));
  for (const char* line : {"cores: 8\n", "files at once: 1\n", "decoder threads: 6\n", "video encoder threads: automatic\n",
                           "video encoders per output: 2\n", "filter graphs: 4\n", "filter threads: automatic\n",
                           "probe threads: 1\n", "read-back threads: 8\n", "outputs decoded as written: no\n",
                           "decoded pictures queued: 2\n",
                           "decoded sounds queued: 64\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

}  // namespace
}  // namespace tovanta
