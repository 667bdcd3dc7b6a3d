/*
 * Checks how many files a job converts at once, one table row per situation. Each row fills a new
 * job with its output settings, passes the type and core count beside it, and compares the result
 * with the expected number.
 */
#include "profiles/parallel_choice.h"

#include <gtest/gtest.h>

#include <memory>

namespace tovanta {
namespace {

TEST(ParallelChoice, FromTheTypeTheFrameSizeAndTheCores) {
  const struct {
    const char* name;
    int type;
    bool audioOnly;
    int width, height, files, cores;
    // In these rows it is the smallest of a cap, the files and the cores, but at least 1: 480x320
    // with 3 files on 16 cores gives 3, and 0 cores gives 1.
    int expected;
    // Rows that leave this out get 0; with H.264, 480x320 on 15 cores expects 4 instead of 8.
    int videoCodec = 0;
  } cases[] = {
      {"audio_only_on_16_cores", 5, true, 0, 0, 10, 16, 8},
      {"audio_only_type_without_the_flag", 5, false, 480, 320, 10, 16, 8},
      {"audio_only_on_2_cores", 5, true, 0, 0, 10, 2, 2},
      {"small_frames", 0, false, 480, 320, 20, 15, 8},
      {"640x480_is_small", 3, false, 640, 480, 20, 6, 6},
      {"fewer_files_than_threads", 0, false, 480, 320, 3, 16, 3},
      {"one_file", 0, false, 480, 320, 1, 16, 1},
      {"one_core", 0, false, 480, 320, 20, 1, 1},
      {"no_cores_known", 0, false, 480, 320, 20, 0, 1},
      {"just_above_640x480", 0, false, 640, 482, 20, 16, 1},
      {"720x576", 3, false, 720, 576, 20, 16, 1},
      {"1080p", 3, false, 1920, 1080, 20, 16, 1},
      {"h264_small_frames", 8, false, 480, 320, 20, 15, 4, codec::kH264},
      {"h264_720x576_is_small", 10, false, 720, 576, 20, 16, 4, codec::kH264},
      {"h264_1280x720", 10, false, 1280, 720, 20, 16, 1, codec::kH264},
      {"h264_on_2_cores", 10, false, 720, 576, 20, 2, 2, codec::kH264},
      {"h264_two_files", 10, false, 720, 576, 2, 16, 2, codec::kH264},
      {"h264_one_file", 10, false, 720, 576, 1, 16, 1, codec::kH264},
      {"h264_codec_but_sound_only", 5, true, 0, 0, 10, 16, 8, codec::kH264},
      {"no_files", 0, false, 480, 320, 0, 16, 1},
  };
  for (const auto& c : cases) {
    // A new job per row keeps one row's settings out of the next.
    auto job = std::make_unique<ConversionJob>();
    job->m_bAudioOnly = c.audioOnly;
    job->m_nWidth = c.width;
    job->m_nHeight = c.height;
    job->m_nFileCount = c.files;
    job->m_nVideoCodecId = c.videoCodec;
    EXPECT_EQ(ChooseParallelFiles(c.type, *job, c.cores), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tovanta
