// A source is the one local file its name names: files that would pull in other files
// (playlists, concat scripts, stream descriptions) are refused, a playlist picked as one
// reads only segments in its own folder, and any name is just a name. Written as the
// sender of such a file would make it.
#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/job_record.h"
#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

namespace fs = std::filesystem;

constexpr int kPrivateHz = 1000;  // the tone of the file the sender must not get
constexpr int kOwnHz = 440;       // the tone of a source's own content

// A clip in MPEG-TS, the usual HLS segment, with a tone of its own; its clock starts at
// 'from' seconds (segments of one playlist follow each other).
std::string Segment(int hz, int from = 0) {
  return Fixture("segment_" + std::to_string(hz) + "hz_2s_from" + std::to_string(from) + ".ts",
                 VideoSource(160, 120, 25, 2) + " " + ToneSource(hz, 44100, 2, 2) +
                     " -c:v mpeg2video -c:a mp2 -output_ts_offset " + std::to_string(from) + " -f mpegts");
}
std::string Clip(int hz, double seconds) {
  return Fixture("clip_" + std::to_string(hz) + "hz_" + std::to_string(int(seconds * 10)) + ".mp4",
                 VideoSource(160, 120, 25, seconds) + " " + ToneSource(hz, 44100, 2, seconds) +
                     " -c:v mpeg4 -c:a aac");
}

std::string Playlist(const std::vector<std::string>& segments) {
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n";
  for (const std::string& s : segments) text += "#EXTINF:2.0,\n" + s + "\n";
  return text + "#EXT-X-ENDLIST\n";
}

// The victim's layout: a private clip beside the shared folder the sender's file lands in.
struct Layout {
  TempDir root;
  std::string shared, privateClip;
  Layout() {
    shared = root / "shared";
    fs::create_directories(shared + "/sub");
    privateClip = root / "private_holiday.ts";
    fs::copy_file(Segment(kPrivateHz), privateClip);
  }
};

struct HostileCase {
  const char* name;
  // Writes the sender's file(s) into the layout; returns the source the user picked.
  std::function<std::string(const Layout&)> make;
  const char* reason;  // a part of the reason
  // The probe reads the start only: a later segment is met by the conversion alone.
  bool probeMeetsIt = true;
};

std::string Write(const std::string& path, const std::string& text) {
  WriteBytes(path, text);
  return path;
}

const HostileCase kHostile[] = {
    {"hls_playlist_named_as_media",
     [](const Layout& l) { return Write(l.shared + "/funny_cat.mp4", Playlist({"../private_holiday.ts"})); },
     "a playlist that refers to other files"},
    {"hls_playlist_named_as_media_with_its_segment_beside_it",
     [](const Layout& l) {
       fs::copy_file(Segment(kOwnHz), l.shared + "/seg.ts");
       return Write(l.shared + "/funny_cat.mp4", Playlist({"seg.ts"}));
     },
     "a playlist that refers to other files"},
    {"m3u8_with_a_segment_up_the_tree",
     [](const Layout& l) { return Write(l.shared + "/cat.m3u8", Playlist({"../private_holiday.ts"})); },
     "a playlist that refers to other files"},
    {"m3u8_with_an_absolute_segment",
     [](const Layout& l) { return Write(l.shared + "/cat.m3u8", Playlist({l.privateClip})); },
     "a playlist that refers to other files"},
    {"m3u8_with_a_file_url_segment",
     [](const Layout& l) { return Write(l.shared + "/cat.m3u8", Playlist({"file://" + l.privateClip})); },
     "a playlist that refers to other files"},
    {"m3u8_with_a_symlink_out_of_its_folder",
     [](const Layout& l) {
       fs::create_symlink("../../private_holiday.ts", l.shared + "/sub/seg.ts");
       return Write(l.shared + "/cat.m3u8", Playlist({"sub/seg.ts"}));
     },
     "a playlist that refers to other files"},
    {"m3u8_whose_second_segment_is_outside",
     [](const Layout& l) {
       fs::copy_file(Segment(kOwnHz), l.shared + "/seg.ts");
       return Write(l.shared + "/cat.m3u8", Playlist({"seg.ts", "../private_holiday.ts"}));
     },
     "a playlist that refers to other files", false},
    {"master_m3u8_whose_variant_is_outside",
     [](const Layout& l) {
       Write(l.root / "variant.m3u8", Playlist({"private_holiday.ts"}));
       return Write(l.shared + "/cat.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\n../variant.m3u8\n");
     },
     "a playlist that refers to other files"},
    // A live playlist (no end stated) was reloaded and waited on for ever.
    {"m3u8_that_never_ends",
     [](const Layout& l) {
       fs::copy_file(Segment(kOwnHz), l.shared + "/seg.ts");
       std::string live = Playlist({"seg.ts"});
       live.erase(live.find("#EXT-X-ENDLIST"));
       return Write(l.shared + "/cat.m3u8", live);
     },
     "a playlist that refers to other files"},
    {"m3u8_with_a_network_segment",
     [](const Layout& l) { return Write(l.shared + "/cat.m3u8", Playlist({"http://127.0.0.1:9/seg.ts"})); },
     "a playlist that refers to other files"},
    {"ffconcat_script_named_as_media",
     [](const Layout& l) {
       return Write(l.shared + "/clip.mp4", "ffconcat version 1.0\nfile ../private_holiday.ts\n");
     },
     "a playlist that refers to other files"},
    {"sdp_named_as_media",
     [](const Layout& l) {
       return Write(l.shared + "/clip.mp4",
                    "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                    "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n");
     },
     "network"},
};

class HostileSourceTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileSourceTest, IsRefusedByTheProbeAndTheConversion) {
  const HostileCase& c = GetParam();
  Layout layout;
  const std::string src = c.make(layout);
  ConversionJob probe;
  probe.m_probeFile = src;
  if (c.probeMeetsIt) {
    EXPECT_EQ(ProbeMediaFile(probe), kProbeCannotOpen);
    EXPECT_NE(probe.m_probeFailReason.find(c.reason), std::string::npos) << probe.m_probeFailReason;
  }

  // Converted without a probe, as a file swapped after it would be; the job goes on.
  TempDir out;
  auto job = MakeJob({{src, out / "out.mp4", 0, -1}, {Clip(kOwnHz, 1), out / "next.mp4", 0, -1}},
                     Mp4Defaults(160, 120));
  RunJob(*job);
  EXPECT_EQ(job->m_byFileStatus[0], kStatusFailed) << StatusText(job->m_byFileStatus[0]);
  EXPECT_NE(job->m_failReasons[0].find(c.reason), std::string::npos) << job->m_failReasons[0];
  EXPECT_EQ(job->m_outputFiles[0], "");
  EXPECT_EQ(job->m_byFileStatus[1], kStatusConverted) << job->m_failReasons[1];
  EXPECT_EQ(FolderNames(out.path()), std::vector<std::string>{"next.mp4"});
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileSourceTest, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// A playlist the user picked as one reads its segments in its folder and below.
TEST(PlaylistSource, AnM3u8ReadsItsOwnSegments) {
  Layout layout;
  fs::copy_file(Segment(kOwnHz), layout.shared + "/sub/a.ts");
  fs::copy_file(Segment(kOwnHz, 2), layout.shared + "/b.ts");
  const std::string src = Write(layout.shared + "/show.m3u8", Playlist({"sub/a.ts", "b.ts"}));
  ConversionJob probe;
  probe.m_probeFile = src;
  ASSERT_EQ(ProbeMediaFile(probe), kProbeOk) << probe.m_probeFailReason;
  EXPECT_EQ(probe.m_nDurationSeconds, 4);
  TempDir out;
  auto job = MakeJob({{src, out / "show.mp4", 0, -1}}, Mp4Defaults(160, 120));
  RunJob(*job);
  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  MediaInfo info = Probe(out / "show.mp4");
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_NE(info.Audio(), nullptr);
  EXPECT_NEAR(info.Audio()->Span(), 4.0, 0.2);
  EXPECT_NEAR(ToneFrequency(out / "show.mp4"), kOwnHz, kOwnHz * 0.05);
}

// Names the library would read as URLs or patterns are just names: the file of that
// name is read, whatever else the name might point at exists too.
TEST(SourceName, AnyNameIsTheFileOfThatName) {
  TempDir dir;
  // Decoys the name would point at as a URL.
  fs::copy_file(Clip(kPrivateHz, 1), dir / "x.mp4");
  fs::copy_file(Clip(kPrivateHz, 1), dir / "y.mp4");
  fs::copy_file(Clip(kPrivateHz, 1), dir / "b.mp4");
  const std::string names[] = {"concat:x.mp4|y.mp4", "a:b.mp4", "pipe:z.mp4", "-i.mp4", "file:b.mp4",
                               "clip%03d.mp4"};
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  struct Back {
    fs::path to;
    ~Back() { fs::current_path(to); }
  } back{before};
  std::vector<JobFile> files;
  TempDir out;
  for (size_t i = 0; i < std::size(names); ++i) {
    fs::copy_file(Clip(kOwnHz, 3), dir / names[i]);
    SCOPED_TRACE(names[i]);
    // Relative names as a command line gives them.
    ConversionJob probe;
    probe.m_probeFile = names[i];
    ASSERT_EQ(ProbeMediaFile(probe), kProbeOk) << probe.m_probeFailReason;
    EXPECT_EQ(probe.m_nDurationSeconds, 3);
    files.push_back({names[i], out / ("o" + std::to_string(i) + ".mp4"), 0, -1});
  }
  auto job = MakeJob(files, Mp4Defaults(160, 120));
  RunJob(*job);
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_EQ(job->m_byFileStatus[i], kStatusConverted) << job->m_failReasons[i];
    const std::string output = out / ("o" + std::to_string(i) + ".mp4");
    MediaInfo info = Probe(output);
    ASSERT_TRUE(info.ok) << info.error;
    ASSERT_NE(info.Audio(), nullptr);
    EXPECT_NEAR(info.Audio()->Span(), 3.0, 0.1);
    EXPECT_NEAR(ToneFrequency(output), kOwnHz, kOwnHz * 0.05);
  }
}

// A picture named like a sequence pattern is that one picture, not a video of the
// pictures its pattern would name.
TEST(SourceName, APictureNamedAsAPatternIsOnePicture) {
  TempDir dir;
  const std::string picture = Fixture("picture_160x120.jpg", VideoSource(160, 120, 25, 1) + " -frames:v 1");
  for (int i = 1; i <= 30; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%03d.jpg", i);
    fs::copy_file(picture, dir / name);
  }
  const std::string src = dir / "frame%03d.jpg";
  fs::copy_file(picture, src);
  ConversionJob probe;
  probe.m_probeFile = src;
  EXPECT_EQ(ProbeMediaFile(probe), kProbeCannotOpen);
  EXPECT_EQ(probe.m_probeFailReason, "a still picture, not a video");
  TempDir out;
  auto job = MakeJob({{src, out / "out.mp4", 0, -1}}, Mp4Defaults(160, 120));
  RunJob(*job);
  if (job->m_byFileStatus[0] == kStatusConverted) {
    MediaInfo info = Probe(out / "out.mp4");
    ASSERT_TRUE(info.ok) << info.error;
    ASSERT_NE(info.Video(), nullptr);
    EXPECT_EQ(info.Video()->packets, 1);
  }
}

}  // namespace
}  // namespace tovanta::test
