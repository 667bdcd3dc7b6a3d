// End-to-end runs of tovanta-cli on small clips made with the ffmpeg tool; outputs are
// checked with ffprobe and ffmpeg, never with the engine's own probe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace tovanta::test {
namespace {

namespace fs = std::filesystem;

const std::string kCli = TOVANTA_CLI_EXE;
const std::string kFfmpeg = FFMPEG_EXE;
const std::string kFfprobe = FFPROBE_EXE;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = line.find(sep, from)) != std::string::npos; from = at + 1) parts.push_back(line.substr(from, at - from));
  parts.push_back(line.substr(from));
  return parts;
}

struct Stream {
  std::string type;  // "video" or "audio"
  std::string codec;
  int width = 0, height = 0;
  int sampleRate = 0, channels = 0;
  std::string frameRate;  // r_frame_rate, e.g. "25/1"
  long bitRate = 0;
};

struct MediaInfo {
  bool ok = false;
  double duration = 0.0;
  std::vector<Stream> streams;
  const Stream* Find(const std::string& type) const {
    for (const Stream& s : streams)
      if (s.type == type) return &s;
    return nullptr;
  }
};

// ffprobe's view of a file.
MediaInfo Ffprobe(const std::string& path) {
  const RunResult r = RunProgram({kFfprobe, "-v", "error", "-of", "flat", "-show_entries",
                           "format=duration:stream=codec_type,codec_name,width,height,sample_rate,channels,r_frame_rate,bit_rate",
                           path});
  MediaInfo info;
  info.ok = r.exitCode == 0;
  std::map<int, Stream> streams;
  for (const std::string& line : Lines(r.out)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    if (key == "format.duration") {
      info.duration = std::atof(value.c_str());
      continue;
    }
    const std::vector<std::string> k = Split(key, '.');
    if (k.size() != 4 || k[0] != "streams") continue;
    Stream& s = streams[std::atoi(k[2].c_str())];
    const std::string& field = k[3];
    if (field == "codec_type") s.type = value;
    if (field == "codec_name") s.codec = value;
    if (field == "width") s.width = std::atoi(value.c_str());
    if (field == "height") s.height = std::atoi(value.c_str());
    if (field == "sample_rate") s.sampleRate = std::atoi(value.c_str());
    if (field == "channels") s.channels = std::atoi(value.c_str());
    if (field == "r_frame_rate") s.frameRate = value;
    if (field == "bit_rate") s.bitRate = std::atol(value.c_str());
  }
  for (auto& [index, s] : streams) info.streams.push_back(s);
  return info;
}

// True when ffmpeg decodes the whole file without a single error message.
::testing::AssertionResult DecodesCleanly(const std::string& path) {
  const RunResult r = RunProgram({kFfmpeg, "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  if (r.exitCode == 0 && r.err.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " does not decode cleanly (exit " << r.exitCode << "): " << r.err;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovanta-cli-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    out_ = (dir_ / "out").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string PathIn(const std::string& name) const { return (dir_ / name).string(); }

  // Starts 'count' converters at once on one list of six 1 s clips (a to f, given back in
  // 'sources') into the output folder, each with these options besides.
  std::vector<std::unique_ptr<Process>> StartConvertersSharingAFolder(std::vector<std::string>& sources,
                                                                       const std::vector<std::string>& options,
                                                                       int count) {
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) sources.push_back(MakeClip(std::string(name) + ".mp4", 1));
    const std::string list = PathIn("list");
    {
      std::ofstream out(list);
      for (const std::string& source : sources) out << source << "\n";
    }
    std::vector<std::string> argv{kCli, "-q", "-j", "2", "-t", "5"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-o", out_, "--files-from", list});
    std::vector<std::unique_ptr<Process>> converters;
    for (int i = 0; i < count; ++i) converters.push_back(std::make_unique<Process>(argv));
    return converters;
  }
  // Waits for each converter: it must end well with a line of three fields per source.
  // The lines' fields, of every converter.
  static std::vector<std::vector<std::string>> ReportedLines(std::vector<std::unique_ptr<Process>>& converters,
                                                             size_t sources) {
    std::vector<std::vector<std::string>> reported;
    for (auto& converter : converters) {
      const RunResult r = converter->Wait();
      EXPECT_EQ(r.exitCode, 0) << r.err;
      const std::vector<std::string> lines = Lines(r.out);
      EXPECT_EQ(lines.size(), sources) << r.out;
      for (const std::string& line : lines) {
        reported.push_back(Split(line, '\t'));
        EXPECT_EQ(reported.back().size(), 3u) << line;
        if (reported.back().size() != 3u) reported.pop_back();
      }
    }
    return reported;
  }

  // A clip from the lavfi test sources: video (testsrc) unless size is empty, audio
  // (sine) unless audioCodec is empty.
  std::string MakeClip(const std::string& name, double seconds, const std::string& size = "160x120",
                       const std::vector<std::string>& codecs = {"-c:v", "mpeg4", "-c:a", "aac"}, int fps = 25,
                       bool audio = true) {
    const std::string path = PathIn(name);
    fs::create_directories(fs::path(path).parent_path());
    const std::string d = std::to_string(seconds);
    std::vector<std::string> args = {kFfmpeg, "-nostdin", "-v", "error", "-y"};
    if (!size.empty()) {
      args.insert(args.end(), {"-f", "lavfi", "-i",
                               "testsrc=size=" + size + ":rate=" + std::to_string(fps) + ":duration=" + d});
    }
    if (audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d});
    args.insert(args.end(), codecs.begin(), codecs.end());
    args.push_back(path);
    const RunResult r = RunProgram(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
  }

  std::string MakeJunk(const std::string& name) {
    const std::string path = PathIn(name);
    std::ofstream(path) << "this is not a media file\n";
    return path;
  }

  RunResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), kCli);
    return RunProgram(args);
  }

  std::string OutputFor(const std::string& base) const { return (fs::path(out_) / base).string(); }

  // Every name in the output folder, hidden ones included; none when it does not exist.
  std::vector<std::string> NamesInOutputFolder() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(out_, ec)) names.push_back(e.path().filename().string());
    return names;
  }

  // Waits (at most 60 s) until the converter pid has a file of the output folder open that
  // holds some of its source (more than a header: a stopped output with nothing in it is
  // not kept): the output being written, named or not (an output has no name until it
  // is finished).
  void WaitForOutputBeingWritten(pid_t pid) const {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      for (const fs::directory_entry& e : fs::directory_iterator(fds, ec)) {
        const std::string target = fs::read_symlink(e.path(), ec).string();
        struct stat st;
        if (target.rfind(out_ + "/", 0) == 0 && ::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size >= 64 * 1024)
          return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  fs::path dir_;
  std::string out_;
};

// --- Conversions: one per type with its defaults, and list entries picked by text ---

struct ConversionCase {
  const char* name;
  std::vector<std::string> options;
  const char* extension;
  const char* videoCodec;  // "" when the output has no video stream
  int width, height;
  const char* frameRate;   // "" when not checked
  const char* audioCodec;
  int sampleRate, channels;
  long audioBitRate;       // 0 when not checked
};

class CliConversionTest : public CliTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(CliConversionTest, WritesTheChosenFormat) {
  const ConversionCase& c = GetParam();
  const std::string src = MakeClip("src/clip.mp4", 2, "320x240", {"-c:v", "mpeg4", "-c:a", "aac"}, 30);
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"-q", "-o", out_, src});
  const RunResult r = Cli(args);
  const std::string expected = OutputFor(std::string("clip") + c.extension);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "完成\t" + src + "\t" + expected + "\n");
  EXPECT_EQ(r.err, "");

  const MediaInfo info = Ffprobe(expected);
  ASSERT_TRUE(info.ok) << expected;
  const Stream* video = info.Find("video");
  if (std::string(c.videoCodec).empty()) {
    EXPECT_EQ(video, nullptr) << "an audio-only type writes no video stream";
  } else {
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, c.videoCodec);
    EXPECT_EQ(video->width, c.width);
    EXPECT_EQ(video->height, c.height);
    if (*c.frameRate) {
      EXPECT_EQ(video->frameRate, c.frameRate);
    }
  }
  const Stream* audio = info.Find("audio");
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->codec, c.audioCodec);
  EXPECT_EQ(audio->sampleRate, c.sampleRate);
  EXPECT_EQ(audio->channels, c.channels);
  if (c.audioBitRate) {
    EXPECT_EQ(audio->bitRate, c.audioBitRate);
  }
  // The SWF container carries no duration that ffprobe reads.
  if (std::string(c.extension) != ".swf") {
    EXPECT_NEAR(info.duration, 2.0, 0.35);
  }
  EXPECT_TRUE(DecodesCleanly(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Types, CliConversionTest,
    ::testing::Values(
        // Every type with its default entries (the source is 320x240 at 30 fps).
        ConversionCase{"t0", {}, ".mp4", "mpeg4", 480, 320, "30/1", "aac", 44100, 2, 0},
        ConversionCase{"t1", {"-t", "1"}, ".3gp", "h263", 352, 288, "", "amr_nb", 8000, 1, 0},
        ConversionCase{"t2", {"-t", "2"}, ".flv", "flv1", 480, 320, "", "mp3", 44100, 2, 80000},
        ConversionCase{"t3", {"-t", "3"}, ".wmv", "wmv1", 480, 320, "", "wmav1", 44100, 2, 0},
        ConversionCase{"t4", {"--type", "4"}, ".asf", "wmv1", 480, 320, "", "wmav1", 44100, 2, 0},
        ConversionCase{"t5", {"-t", "5"}, ".mp3", "", 0, 0, "", "mp3", 44100, 2, 80000},
        ConversionCase{"t6", {"-t", "6"}, ".wma", "", 0, 0, "", "wmav1", 44100, 2, 0},
        ConversionCase{"t7", {"-t", "7"}, ".swf", "flv1", 480, 320, "", "mp3", 44100, 2, 0},
        ConversionCase{"t8", {"-t", "8"}, ".flv", "h264", 480, 320, "", "aac", 44100, 2, 0},
        ConversionCase{"t9", {"-t", "9"}, ".avi", "mpeg4", 480, 320, "", "mp3", 44100, 2, 80000},
        ConversionCase{"t10", {"-t", "10"}, ".mp4", "h264", 720, 576, "", "aac", 44100, 2, 0},
        // Entries picked by their text, in any case, with the aliases of --fps and --channels.
        ConversionCase{"t3_upper_codecs", {"-t", "3", "--vcodec", "WMV2", "--acodec", "WMAV2", "--rate", "48000"},
                       ".wmv", "wmv2", 480, 320, "", "wmav2", 48000, 2, 0},
        ConversionCase{"t9_xvid_pcm", {"-t", "9", "--vcodec", "xvid", "--acodec", "pcm_s16le"}, ".avi", "mpeg4", 480,
                       320, "", "pcm_s16le", 44100, 2, 0},
        ConversionCase{"t0_size_fps_mono", {"--size", "640X480", "--fps", "15.0", "--channels", "MONO", "--rate", "22050"},
                       ".mp4", "mpeg4", 640, 480, "15/1", "aac", 22050, 1, 0},
        ConversionCase{"t0_320x180_keep_stereo", {"--size", "320x180", "--fps", "Keep", "--channels", "双声道"}, ".mp4",
                       "mpeg4", 320, 176, "30/1", "aac", 44100, 2, 0},
        ConversionCase{"t10_h264_hd", {"-t", "10", "--vcodec", "h.264", "--size", "1280x720", "--rate", "48000"}, ".mp4",
                       "h264", 1280, 720, "", "aac", 48000, 2, 0},
        ConversionCase{"t1_small_amr", {"--type=1", "--size", "176X144", "--abitrate", "12.2", "--channels", "1"}, ".3gp",
                       "h263", 176, 144, "", "amr_nb", 8000, 1, 0},
        ConversionCase{"t5_mp3_128_stereo", {"-t", "5", "--acodec", "MP3", "--abitrate", "128", "--channels", "stereo"},
                       ".mp3", "", 0, 0, "", "mp3", 44100, 2, 128000}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// --- A batch with a file the probe rejects and a source of another container ---

TEST_F(CliTest, MixedBatchReportsEachFileInListOrder) {
  const std::string a = MakeClip("a.mp4", 2);
  const std::string bad = MakeJunk("bad.avi");
  const std::string c = MakeClip("c.avi", 2, "160x120", {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
  const RunResult r = Cli({"-o", out_, a, bad, c});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"完成\t" + a + "\t" + OutputFor("a.mp4"), "失败\t" + bad + "\t",
                                                    "完成\t" + c + "\t" + OutputFor("c.mp4")}));
  const std::vector<std::string> errLines = Lines(r.err);
  ASSERT_EQ(errLines.size(), 1u) << r.err;
  EXPECT_EQ(errLines[0].rfind(bad + ": ", 0), 0u) << errLines[0];
  EXPECT_GT(errLines[0].size(), bad.size() + 2) << "the reason is missing";
  EXPECT_FALSE(fs::exists(OutputFor("bad.mp4")));
  EXPECT_TRUE(DecodesCleanly(OutputFor("a.mp4")));
  EXPECT_TRUE(DecodesCleanly(OutputFor("c.mp4")));
}

// Several files at once (-j) or one after another: the same result lines, in list order,
// and the same outputs.
TEST_F(CliTest, FilesConvertedAtOnceReportInListOrder) {
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f" + std::to_string(i);
    // Longer files first, so later files end before earlier ones when they run at once.
    files.push_back(i == 2 ? MakeJunk(name + ".avi") : MakeClip(name + ".mp4", 6 - i, "320x240"));
  }
  for (const char* jobs : {"1", "4", "auto"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    fs::remove_all(out_);
    std::vector<std::string> args = {"-q", "-j", jobs, "-o", out_};
    args.insert(args.end(), files.begin(), files.end());
    const RunResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 1);
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) {
      const std::string out = OutputFor("f" + std::to_string(i) + ".mp4");
      expected.push_back(i == 2 ? "失败\t" + files[i] + "\t" : "完成\t" + files[i] + "\t" + out);
    }
    EXPECT_EQ(Lines(r.out), expected);
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    for (int i = 0; i < 6; ++i) {
      if (i == 2) continue;
      const MediaInfo info = Ffprobe(OutputFor("f" + std::to_string(i) + ".mp4"));
      ASSERT_TRUE(info.ok) << i;
      EXPECT_NEAR(info.duration, 6 - i, 0.15) << i;
      ASSERT_NE(info.Find("video"), nullptr) << i;
      EXPECT_EQ(info.Find("video")->width, 480) << i;
    }
  }
}

// The same file three times at once: the names one after another would give, in order.
TEST_F(CliTest, NamesFollowTheListWithSeveralFilesAtOnce) {
  const std::string clip = MakeClip("clip.mp4", 2, "320x240");
  const RunResult r = Cli({"-q", "-j", "4", "-o", out_, clip, clip, clip});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"完成\t" + clip + "\t" + OutputFor("clip.mp4"),
                                                    "完成\t" + clip + "\t" + OutputFor("clip(0).mp4"),
                                                    "完成\t" + clip + "\t" + OutputFor("clip(1).mp4")}));
}

// --if-exists skip keeps a complete output and says 跳过; number (the default) writes the
// next free name; --no-verify converts without reading the output back.
TEST_F(CliTest, IfExistsSkipKeepsACompleteOutput) {
  const std::string a = MakeClip("a.mp4", 2, "320x240");
  const std::string b = MakeClip("b.mp4", 2, "320x240");
  ASSERT_EQ(Cli({"-q", "-o", out_, a}).exitCode, 0);
  // b's output name holds half an output: not complete, so b converts.
  {
    std::ifstream in(OutputFor("a.mp4"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(OutputFor("b.mp4"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  RunResult r = Cli({"-q", "--if-exists", "skip", "-o", out_, a, b});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"跳过\t" + a + "\t" + OutputFor("a.mp4"),
                                                    "完成\t" + b + "\t" + OutputFor("b(0).mp4")}));
  // Why b got the next free name is said on stderr.
  EXPECT_NE(r.err.find(b + ": " + OutputFor("b.mp4") + " does not read back as this file's output ("),
            std::string::npos)
      << r.err;
  r = Cli({"-q", "--if-exists=number", "--no-verify", "-o", out_, a});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"完成\t" + a + "\t" + OutputFor("a(0).mp4")}));
  EXPECT_TRUE(DecodesCleanly(OutputFor("a(0).mp4")));
  r = Cli({"-q", "--if-exists", "always", "-o", out_, a});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("valid values: skip, number"), std::string::npos) << r.err;
}

TEST_F(CliTest, EngineFailureGivesTheReasonOfEveryFile) {
  // The output folder's parent does not exist: the folder is made one level only, so
  // no output can be made.
  const std::string a = MakeClip("a.mp4", 1);
  const std::string b = MakeClip("b.mp4", 1);
  const std::string folder = PathIn("missing/out");
  const RunResult r = Cli({"-q", "-o", folder, a, b});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"失败\t" + a + "\t", "失败\t" + b + "\t"}));
  const std::vector<std::string> errLines = Lines(r.err);
  ASSERT_EQ(errLines.size(), 2u) << r.err;
  EXPECT_EQ(errLines[0].rfind(a + ": ", 0), 0u) << errLines[0];
  EXPECT_EQ(errLines[1].rfind(b + ": ", 0), 0u) << errLines[1];
  EXPECT_GT(errLines[1].size(), b.size() + 2);
  EXPECT_FALSE(fs::exists(PathIn("missing")));
}

TEST_F(CliTest, OutputColumnNamesTheFreeNameReallyWritten) {
  // Two sources with one base name, and that name already taken in the output folder.
  const std::string a = MakeClip("one/clip.mp4", 1);
  const std::string b = MakeClip("two/clip.mp4", 1);
  fs::create_directories(out_);
  std::ofstream(OutputFor("clip.mp4")) << "keep me";
  const RunResult r = Cli({"-q", "-o", out_, a, b});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<std::string> first = Split(lines[0], '\t');
  const std::vector<std::string> second = Split(lines[1], '\t');
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(first[0], "完成");
  EXPECT_EQ(second[0], "完成");
  EXPECT_NE(first[2], OutputFor("clip.mp4"));
  EXPECT_NE(second[2], OutputFor("clip.mp4"));
  EXPECT_NE(first[2], second[2]);
  EXPECT_TRUE(DecodesCleanly(first[2]));
  EXPECT_TRUE(DecodesCleanly(second[2]));
  std::ifstream kept(OutputFor("clip.mp4"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

// --- The output folder and the output names ---

TEST_F(CliTest, ANameTooLongForTheFolderIsCutBeforeTheConversion) {
  // A 252-byte name from .ts into .mp4, and again when that name is taken: each output
  // name is cut to the 255 bytes a name may hold, its extension and number kept.
  std::string stem;
  for (int i = 0; i < 84; ++i) stem += "猫";
  const std::string src = MakeClip(stem + ".ts", 1, "160x120", {"-c:v", "mpeg2video", "-c:a", "mp2"});
  const RunResult r = Cli({"-q", "-j", "1", "-o", out_, src, src});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string first = OutputFor(stem.substr(0, 83 * 3) + ".mp4");
  const std::string second = OutputFor(stem.substr(0, 82 * 3) + "(0).mp4");
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"完成\t" + src + "\t" + first, "完成\t" + src + "\t" + second}));
  EXPECT_TRUE(DecodesCleanly(first));
  EXPECT_TRUE(DecodesCleanly(second));
}

struct FolderCase {
  const char* name;
  const char* folder;  // below the test's folder; FILE: a plain file there, RO: a read-only mount
  int error;
};

class CliFolderTest : public CliTest, public ::testing::WithParamInterface<FolderCase> {};

// A folder that cannot be made fails every file with the reason, before any conversion.
TEST_P(CliFolderTest, ThatCannotBeMadeSaysSoWithItsReason) {
  const FolderCase& c = GetParam();
  std::ofstream(PathIn("FILE")) << "x";
  fs::create_directories(PathIn("RO"));
  if (std::string(c.folder).rfind("RO/", 0) == 0) {
    if (geteuid() != 0 || RunProgram({"/bin/mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", PathIn("RO")}).exitCode != 0)
      GTEST_SKIP() << "cannot mount a read-only file system here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { RunProgram({"/bin/umount", "-l", path}); }
  } unmount{PathIn("RO")};
  const std::string a = MakeClip("a.mp4", 1), b = MakeClip("b.mp4", 1);
  const std::string folder = PathIn(c.folder);
  const RunResult r = Cli({"-q", "-o", folder, a, b});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"失败\t" + a + "\t", "失败\t" + b + "\t"}));
  const std::string reason = "无法创建输出目录:" + folder + " (" + std::strerror(c.error) + ")";
  EXPECT_EQ(Lines(r.err), (std::vector<std::string>{a + ": " + reason, b + ": " + reason}));
}

INSTANTIATE_TEST_SUITE_P(Folders, CliFolderTest,
                         ::testing::Values(FolderCase{"below_a_file", "FILE/sub", ENOTDIR},
                                           FolderCase{"a_file_itself", "FILE", ENOTDIR},
                                           // one level is made: its parent must exist
                                           FolderCase{"missing_parent", "missing/sub", ENOENT},
                                           FolderCase{"missing_subfolder_of_a_read_only_mount", "RO/sub", EROFS}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// Folders whose names look like the library's URLs are folders: an output never goes to
// standard output or through a protocol.
TEST_F(CliTest, AFolderNamedLikeAUrlIsAFolder) {
  const std::string a = MakeClip("a.mp4", 1);
  for (const std::string folder : {"pipe:", "concat:x", "a:b"}) {
    const RunResult r = RunProgram({"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir_.string(), kCli, "-q", "-t", "5",
                                    "-o", folder, a});
    EXPECT_EQ(r.exitCode, 0) << folder << ": " << r.err;
    EXPECT_EQ(r.out, "完成\t" + a + "\t" + folder + "/a.mp3\n") << folder << ": the output went elsewhere";
    const MediaInfo info = Ffprobe(PathIn(folder + "/a.mp3"));
    EXPECT_TRUE(info.ok && info.Find("audio")) << folder;
  }
}

// --- Trim range ---

struct TrimCase {
  const char* name;
  std::vector<std::string> options;
  double sourceSeconds;
  double expectedSeconds;
};

class CliTrimTest : public CliTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(CliTrimTest, OutputCoversTheTrimRange) {
  const TrimCase& c = GetParam();
  const std::string src = MakeClip("clip.mp4", c.sourceSeconds);
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"-q", "-o", out_, src});
  const RunResult r = Cli(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const MediaInfo info = Ffprobe(OutputFor("clip.mp4"));
  ASSERT_TRUE(info.ok);
  EXPECT_NEAR(info.duration, c.expectedSeconds, 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, CliTrimTest,
    ::testing::Values(
        // Without --end the output runs to the source's real end, past its whole seconds.
        TrimCase{"default_end_is_the_real_end", {}, 3.6, 3.6},
        TrimCase{"start_and_end", {"--start", "00:00:01", "--end", "00:00:03"}, 4.0, 2.0},
        TrimCase{"start_only", {"--start", "1"}, 3.0, 2.0}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

// --- The source's real end: what the decoders get out of each output stream ---

// Seconds of one stream of a file as ffprobe decodes it, and the length of one of its
// frames (a picture, or the largest audio frame).
struct DecodedLength {
  double seconds = 0.0;
  double frame = 0.0;
};

DecodedLength DecodedVideo(const std::string& path) {
  const RunResult r = RunProgram({kFfprobe, "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                  "stream=nb_read_frames,r_frame_rate", "-of", "default=nw=1:nk=1", path});
  const std::vector<std::string> values = Lines(r.out);
  DecodedLength length;
  if (r.exitCode != 0 || values.size() != 2) return length;
  const std::vector<std::string> rate = Split(values[0], '/');
  const double fps = rate.size() == 2 ? std::atof(rate[0].c_str()) / std::atof(rate[1].c_str()) : 0.0;
  if (fps <= 0.0) return length;
  length.frame = 1.0 / fps;
  length.seconds = std::atof(values[1].c_str()) / fps;
  return length;
}

DecodedLength DecodedAudio(const std::string& path, int sampleRate) {
  const RunResult r = RunProgram({kFfprobe, "-v", "error", "-select_streams", "a:0", "-show_entries",
                                  "frame=nb_samples", "-of", "csv=p=0", path});
  DecodedLength length;
  if (r.exitCode != 0) return length;
  long samples = 0, largest = 0;
  for (const std::string& line : Lines(r.out)) {
    const long n = std::atol(line.c_str());
    samples += n;
    largest = std::max(largest, n);
  }
  length.seconds = double(samples) / sampleRate;
  length.frame = double(largest) / sampleRate;
  return length;
}

struct RealEndCase {
  const char* name;
  double sourceSeconds;
  bool video;               // the source (and the output) has a video stream
  std::vector<std::string> options;
  double expectedSeconds;
};

class CliRealEndTest : public CliTest, public ::testing::WithParamInterface<RealEndCase> {};

TEST_P(CliRealEndTest, EachStreamEndsWithinOneFrameOfTheRange) {
  const RealEndCase& c = GetParam();
  // Every picture a key frame, so that a start lands on its own picture and only the end
  // is measured.
  const std::string src = c.video ? MakeClip("clip.mp4", c.sourceSeconds, "160x120", {"-c:v", "mpeg4", "-g", "1", "-c:a", "aac"})
                                  : MakeClip("clip.wav", c.sourceSeconds, "", {"-c:a", "pcm_s16le"});
  std::vector<std::string> args = c.options;
  if (!c.video) args.insert(args.end(), {"-t", "5"});
  args.insert(args.end(), {"-q", "-o", out_, src});
  const RunResult r = Cli(args);
  const std::string output = OutputFor(c.video ? "clip.mp4" : "clip.mp3");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "完成\t" + src + "\t" + output + "\n");

  const DecodedLength audio = DecodedAudio(output, 44100);
  ASSERT_GT(audio.frame, 0.0) << "no audio decoded from " << output;
  EXPECT_NEAR(audio.seconds, c.expectedSeconds, audio.frame) << "audio";
  if (c.video) {
    const DecodedLength video = DecodedVideo(output);
    ASSERT_GT(video.frame, 0.0) << "no video decoded from " << output;
    EXPECT_NEAR(video.seconds, c.expectedSeconds, video.frame) << "video";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CliRealEndTest,
    ::testing::Values(
        // Without --end: the part of a second past the listed whole seconds is converted,
        // and a clip shorter than a second (listed as 00:00:00) is not empty.
        RealEndCase{"fraction_of_a_second_kept", 2.5, true, {}, 2.5},
        RealEndCase{"under_a_second", 0.4, true, {}, 0.4},
        RealEndCase{"audio_only", 2.99, false, {}, 2.99},
        RealEndCase{"start_without_end", 2.5, true, {"--start", "00:00:01"}, 1.5},
        // An --end that equals the listed duration was set by the user: it stops there.
        RealEndCase{"end_given_as_the_listed_seconds", 2.5, true, {"--end", "00:00:02"}, 2.0}),
    [](const ::testing::TestParamInfo<RealEndCase>& info) { return std::string(info.param.name); });

// --- Names with TAB, newline, carriage return and backslash ---

TEST_F(CliTest, ControlCharactersInNamesAreEscapedInEveryLine) {
  // dir_ itself holds none of them (mkdtemp uses letters and digits).
  const std::string src = MakeClip("a\tb\nc\\d\re.mp4", 1);
  const std::string bad = MakeJunk("x\ty\\z\n.avi");
  const std::string srcShown = dir_.string() + "/a\\tb\\nc\\\\d\\re.mp4";
  const std::string badShown = dir_.string() + "/x\\ty\\\\z\\n.avi";
  const std::string output = OutputFor("a\tb\nc\\d\re.mp4");
  const std::string outputShown = out_ + "/a\\tb\\nc\\\\d\\re.mp4";

  RunResult r = Cli({"-q", "-o", out_, src, bad});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "完成\t" + srcShown + "\t" + outputShown + "\n失败\t" + badShown + "\t\n");
  std::vector<std::string> errLines = Lines(r.err);
  ASSERT_EQ(errLines.size(), 1u) << r.err;
  EXPECT_EQ(errLines[0].rfind(badShown + ": 文件:" + badShown + " 无效! (", 0), 0u) << errLines[0];
  EXPECT_EQ(errLines[0].back(), ')') << errLines[0];
  EXPECT_TRUE(DecodesCleanly(output)) << "the output keeps the source's own base name";

  r = Cli({"--probe", src, bad});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, srcShown + "\t帧率:25.00  时长:00:00:01\t宽度:160      高度:120\n");
  errLines = Lines(r.err);
  ASSERT_EQ(errLines.size(), 1u) << r.err;
  EXPECT_EQ(errLines[0].rfind("文件:" + badShown + " 无效!", 0), 0u) << errLines[0];
}

// ESC and the other control bytes in a name would reach the terminal as commands (a
// title change, a cleared screen, colours): every line shows them as \\xHH, and printf
// '%b' turns the printed field back into the name.
TEST_F(CliTest, TerminalControlBytesInNamesAreEscapedInEveryLine) {
  const std::string name = "a\x1b]0;owned\x07\x1b[2Jb\x7f\x01\xc2\x9b" "c.mp4";
  const std::string shown = "a\\x1b]0;owned\\x07\\x1b[2Jb\\x7f\\x01\\xc2\\x9bc.mp4";
  const std::string src = MakeClip(name, 1);
  const std::string bad = MakeJunk("\x1b[31mred\x1b[0m.avi");
  const std::string badShown = dir_.string() + "/\\x1b[31mred\\x1b[0m.avi";

  RunResult r = Cli({"-q", "-o", out_, src, bad});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "完成\t" + dir_.string() + "/" + shown + "\t" + out_ + "/" + shown + "\n失败\t" + badShown + "\t\n");
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.rfind(badShown + ": 文件:" + badShown + " 无效! (", 0), 0u) << r.err;
  EXPECT_TRUE(DecodesCleanly(OutputFor(name)));

  r = Cli({"--probe", src, bad});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind(dir_.string() + "/" + shown + "\t", 0), 0u) << r.out;
  EXPECT_EQ(r.err.rfind("文件:" + badShown + " 无效!", 0), 0u) << r.err;

  r = Cli({"-t", "\x1b[2J", src});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("invalid type \"\\x1b[2J\""), std::string::npos) << r.err;

  // The field as printed, through printf '%b', is the name again.
  const RunResult back = RunProgram({"/usr/bin/printf", "%b", shown});
  EXPECT_EQ(back.out, name);
}

TEST_F(CliTest, HelpSaysHowNamesAreWritten) {
  const RunResult r = Cli({"--help"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("STATUS<TAB>SOURCE<TAB>OUTPUT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\\t, \\n, \\r and \\\\"), std::string::npos) << r.out;
}

// --- Inputs the probe refuses: the system's reason, no job, no output ---

enum class Refused { kMissing, kDirectory, kFifo };

struct RefusedCase {
  const char* name;
  Refused kind;
  int error;  // the errno whose text is the reason; 0: a reason of the engine's own
};

class CliRefusedInputTest : public CliTest, public ::testing::WithParamInterface<RefusedCase> {
 protected:
  void TearDown() override {
    if (writer_ >= 0) ::close(writer_);
    CliTest::TearDown();
  }
  // The input of the case. A FIFO is held open for writing, so a reader that opened it
  // would wait for data for ever.
  std::string MakeInput(Refused kind) {
    const std::string path = PathIn("input.mp4");
    if (kind == Refused::kDirectory) fs::create_directories(path);
    if (kind == Refused::kFifo) {
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
      writer_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      EXPECT_GE(writer_, 0) << std::strerror(errno);
    }
    return path;
  }
  int writer_ = -1;
};

TEST_P(CliRefusedInputTest, SaysWhyAndWritesNothing) {
  const RefusedCase& c = GetParam();
  const std::string path = MakeInput(c.kind);
  const std::string invalid = "文件:" + path + " 无效! (";
  // Checks the reason in "...无效! (REASON)" at the end of line.
  auto expectReason = [&](const std::string& line, const std::string& prefix) {
    ASSERT_EQ(line.rfind(prefix + invalid, 0), 0u) << line;
    ASSERT_EQ(line.back(), ')') << line;
    const std::string reason = line.substr(prefix.size() + invalid.size(), line.size() - prefix.size() - invalid.size() - 1);
    if (c.error) {
      EXPECT_EQ(reason, std::strerror(c.error));
    } else {
      EXPECT_FALSE(reason.empty());
      EXPECT_EQ(reason.find("cannot be opened as media"), std::string::npos) << "the general text, not the reason";
    }
  };

  RunResult r = Process({kCli, "-q", "-o", out_, path}).Wait(std::chrono::seconds(60));
  EXPECT_EQ(r.exitCode, 1) << "a refused input must neither hang nor crash: " << r.err;
  EXPECT_EQ(r.out, "失败\t" + path + "\t\n");
  std::vector<std::string> errLines = Lines(r.err);
  ASSERT_EQ(errLines.size(), 1u) << r.err;
  expectReason(errLines[0], path + ": ");
  EXPECT_EQ(NamesInOutputFolder(), std::vector<std::string>{});

  r = Process({kCli, "--probe", path}).Wait(std::chrono::seconds(60));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "");
  errLines = Lines(r.err);
  ASSERT_EQ(errLines.size(), 1u) << r.err;
  expectReason(errLines[0], "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, CliRefusedInputTest,
                         ::testing::Values(RefusedCase{"missing_file", Refused::kMissing, ENOENT},
                                           RefusedCase{"directory", Refused::kDirectory, EISDIR},
                                           RefusedCase{"fifo_with_a_writer", Refused::kFifo, 0}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(CliTest, JunkFileGivesTheLibrarysReason) {
  const std::string bad = MakeJunk("bad.mp4");
  const RunResult r = Cli({"--probe", bad});
  EXPECT_EQ(r.exitCode, 1);
  const std::string invalid = "文件:" + bad + " 无效! (";
  ASSERT_EQ(r.err.rfind(invalid, 0), 0u) << r.err;
  EXPECT_GT(r.err.size(), invalid.size() + 2) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - 2), ")\n") << r.err;
}

// --- 完成 only when something was converted; a failed file leaves no output ---

struct NothingCase {
  const char* name;
  std::vector<std::string> options;
};

class CliNothingToConvertTest : public CliTest, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(CliNothingToConvertTest, FailsWithAReasonAndLeavesNoFile) {
  const std::string src = MakeClip("clip.mp4", 2);
  std::vector<std::string> args = GetParam().options;
  args.insert(args.end(), {"-q", "-o", out_, src});
  const RunResult r = Cli(args);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "失败\t" + src + "\t\n");
  const std::vector<std::string> errLines = Lines(r.err);
  ASSERT_EQ(errLines.size(), 1u) << r.err;
  EXPECT_EQ(errLines[0].rfind(src + ": ", 0), 0u) << errLines[0];
  EXPECT_GT(errLines[0].size(), src.size() + 2) << "the reason is missing";
  EXPECT_EQ(errLines[0].find("conversion failed"), std::string::npos) << "the general text, not the reason";
  EXPECT_EQ(NamesInOutputFolder(), std::vector<std::string>{}) << "neither the output nor a leftover of it";
}

INSTANTIATE_TEST_SUITE_P(Ranges, CliNothingToConvertTest,
                         ::testing::Values(NothingCase{"start_past_the_end", {"--start", "00:00:05"}},
                                           NothingCase{"range_past_the_end", {"--start", "00:00:05", "--end", "00:00:09"}},
                                           NothingCase{"end_at_zero", {"--end", "00:00:00"}}),
                         [](const ::testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.name); });

TEST_F(CliTest, OutputThatCannotBeWrittenLeavesNoFile) {
  // The converter runs under a file-size limit far below the output's size: its writes
  // fail with EFBIG part way through the file.
  const std::string src = MakeClip("clip.mp4", 3, "320x240");
  const RunResult r = RunProgram({"/usr/bin/prlimit", "--fsize=40000", kCli, "-q", "-o", out_, src});
  EXPECT_EQ(r.exitCode, 1) << "the limit must fail the file, not end the converter: " << r.err;
  EXPECT_EQ(r.out, "失败\t" + src + "\t\n");
  const std::vector<std::string> errLines = Lines(r.err);
  ASSERT_EQ(errLines.size(), 1u) << r.err;
  EXPECT_EQ(errLines[0].rfind(src + ": ", 0), 0u) << errLines[0];
  EXPECT_NE(errLines[0].find(std::strerror(EFBIG)), std::string::npos) << errLines[0];
  EXPECT_FALSE(fs::exists(OutputFor("clip.mp4")));
  EXPECT_EQ(NamesInOutputFolder(), std::vector<std::string>{}) << "neither the output nor a leftover of it";

  // Without the limit the same job converts.
  const RunResult ok = Cli({"-q", "-o", out_, src});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_TRUE(DecodesCleanly(OutputFor("clip.mp4")));
}

// --- Usage errors: exit 2, a message naming the valid values, nothing written ---

struct UsageCase {
  const char* name;
  std::vector<std::string> options;  // the source file is appended unless withoutFile
  bool withoutFile;
  std::vector<std::string> messageParts;
};

class CliUsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsageTest, RefusesWithoutWritingAnything) {
  const UsageCase& c = GetParam();
  const std::string src = MakeClip("clip.mp4", 1);
  std::vector<std::string> args = {"-q", "-o", out_};
  args.insert(args.end(), c.options.begin(), c.options.end());
  if (!c.withoutFile) args.push_back(src);
  const RunResult r = Cli(args);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  for (const std::string& part : c.messageParts) EXPECT_NE(r.err.find(part), std::string::npos) << "missing \"" << part << "\" in: " << r.err;
  EXPECT_FALSE(fs::exists(out_)) << "a usage error wrote the output folder";
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CliUsageTest,
    ::testing::Values(
        UsageCase{"type_too_big", {"-t", "11"}, false, {"0 to 10", "MP4 - (H264 AAC) MPEG4 Format (*.mp4)"}},
        UsageCase{"type_negative", {"--type", "-1"}, false, {"0 to 10"}},
        UsageCase{"type_not_a_number", {"-t", "mp4"}, false, {"0 to 10"}},
        UsageCase{"unknown_option", {"--bitrate", "900"}, false, {"--bitrate", "--vbitrate"}},
        UsageCase{"no_file", {"-t", "3"}, true, {"FILE"}},
        UsageCase{"codec_of_another_type", {"--vcodec", "wmv2"}, false, {"wmv2", "mpeg4"}},
        UsageCase{"stereo_for_3gp", {"-t", "1", "--channels", "2"}, false, {"单声道"}},
        UsageCase{"video_list_of_audio_type", {"-t", "5", "--size", "640x480"}, false, {"--size"}},
        UsageCase{"frame_rate_not_offered", {"--fps", "31"}, false, {"31", "29.97", "keep"}},
        UsageCase{"size_not_offered", {"-t", "10", "--size", "640x480"}, false, {"720x576", "960x540"}},
        UsageCase{"bad_time", {"--end", "1:2"}, false, {"hh:mm:ss"}},
        UsageCase{"missing_value", {"--acodec"}, true, {"--acodec", "needs a value"}},
        UsageCase{"unknown_shape", {"--shape", "round"}, false, {"round", "fit, fill, stretch"}},
        UsageCase{"no_files_at_once", {"-j", "0"}, false, {"\"0\"", "1 (one after another) to 64", "auto"}},
        UsageCase{"too_many_at_once", {"--jobs=65"}, false, {"\"65\"", "to 64"}},
        UsageCase{"jobs_not_a_number", {"--jobs", "many"}, false, {"many", "auto"}},
        UsageCase{"jobs_without_value", {"-j"}, true, {"-j", "needs a value"}},
        UsageCase{"no_decoder_threads", {"--decoder-threads", "0"}, false, {"\"0\"", "threads per decoder", "1 to 64", "auto"}},
        UsageCase{"too_many_encoders", {"--video-encoders=65"}, false, {"\"65\"", "video encoders per output"}},
        UsageCase{"graphs_not_a_number", {"--video-filters", "x"}, false, {"\"x\"", "filter graphs per file"}},
        UsageCase{"encoder_threads_without_value", {"--encoder-threads"}, true, {"--encoder-threads", "needs a value"}}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// --- Picture shape ---

// The mean luma of a band of rows of the output's first picture, by the ffmpeg tool.
double BandLuma(const std::string& path, int y, int height) {
  const RunResult r = RunProgram({kFfmpeg, "-nostdin", "-v", "error", "-i", path, "-frames:v", "1", "-vf",
                                  "crop=iw:" + std::to_string(height) + ":0:" + std::to_string(y) +
                                      ",signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-",
                                  "-f", "null", "-"});
  const size_t at = r.out.find("lavfi.signalstats.YAVG=");
  return at == std::string::npos ? -1.0 : std::atof(r.out.c_str() + at + 23);
}

struct ShapeCase {
  const char* name;
  std::vector<std::string> options;
  bool barsAboveAndBelow;
};

class CliShapeTest : public CliTest, public ::testing::WithParamInterface<ShapeCase> {};

// A bright 16:9 picture into type 0's 480x320 frame: fit leaves black bars above and
// below, fill and stretch fill the frame; the frame size is always the chosen one.
TEST_P(CliShapeTest, WidePictureGoesIntoTheChosenFrame) {
  const ShapeCase& c = GetParam();
  const std::string src = PathIn("wide.mp4");
  const RunResult made = RunProgram({kFfmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "color=c=white:size=320x180:rate=25:duration=1", "-c:v", "mpeg4", "-q:v",
                                     "2", src});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::vector<std::string> args = {"-q", "-o", out_};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(src);
  const RunResult r = Cli(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string out = OutputFor("wide.mp4");
  const MediaInfo info = Ffprobe(out);
  const auto* v = info.Find("video");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->width, 480);
  EXPECT_EQ(v->height, 320);
  // 480x270 fits; 25 rows of bar above and below.
  const double top = BandLuma(out, 0, 16), bottom = BandLuma(out, 304, 16), middle = BandLuma(out, 150, 20);
  EXPECT_GT(middle, 200.0);
  if (c.barsAboveAndBelow) {
    EXPECT_LT(top, 40.0);
    EXPECT_LT(bottom, 40.0);
  } else {
    EXPECT_GT(top, 200.0);
    EXPECT_GT(bottom, 200.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CliShapeTest,
                         ::testing::Values(ShapeCase{"default_is_fit", {}, true},
                                           ShapeCase{"fit", {"--shape", "fit"}, true},
                                           ShapeCase{"fill", {"--shape", "FILL"}, false},
                                           ShapeCase{"stretch", {"--shape=stretch"}, false}),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// --- Interrupt ---

TEST_F(CliTest, InterruptFinishesTheCurrentOutputAndLeavesTheRestReady) {
  const std::string a = MakeClip("a.mp4", 1);
  const std::string b = MakeClip("b.mp4", 60, "640x480");
  const std::string c = MakeClip("c.mp4", 1);
  Process cli({kCli, "-q", "-j", "1", "-t", "10", "-o", out_, a, b, c});
  // One file at a time: file 1's result line means the worker has moved on to file 2; wait until its output
  // has data, then stop.
  ASSERT_TRUE(cli.WaitForStdoutLines(1, std::chrono::seconds(60))) << cli.Stdout();
  const std::string partial = OutputFor("b.partial.mp4");
  WaitForOutputBeingWritten(cli.Pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  cli.Signal(SIGINT);
  const RunResult r = cli.Wait();
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"完成\t" + a + "\t" + OutputFor("a.mp4"), "准备\t" + b + "\t" + partial,
                                                    "准备\t" + c + "\t"}));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(DecodesCleanly(partial));
  const MediaInfo info = Ffprobe(partial);
  ASSERT_TRUE(info.ok);
  EXPECT_GT(info.duration, 0.0);
  EXPECT_LT(info.duration, 59.0) << "the interrupted output should be shorter than its source";
  EXPECT_FALSE(fs::exists(OutputFor("c.mp4")));
  EXPECT_FALSE(fs::exists(OutputFor("b.mp4"))) << "a stopped output takes the real name";
}

// SIGTERM, SIGHUP (the terminal closed) and SIGPIPE (the reader of the lines went away)
// stop like Ctrl-C: the current output is finished, its result line printed, and nothing
// but that output is left in the folder; the exit status is 128 plus the signal.
class CliStopSignalTest : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(CliStopSignalTest, FinishesTheCurrentOutputAndLeavesNoTemporary) {
  struct sigaction inherited {};
  ASSERT_EQ(sigaction(GetParam(), nullptr, &inherited), 0);
  if (GetParam() == SIGHUP && inherited.sa_handler == SIG_IGN)
    GTEST_SKIP() << "SIGHUP is ignored here (nohup), and so in tovanta-cli";
  const std::string b = MakeClip("b.mp4", 60, "640x480");
  Process cli({kCli, "-q", "-t", "10", "-o", out_, b});
  const std::string partial = OutputFor("b.partial.mp4");
  WaitForOutputBeingWritten(cli.Pid());
  cli.Signal(GetParam());
  const RunResult r = cli.Wait();
  EXPECT_EQ(r.exitCode, 128 + GetParam()) << "the exit status names the signal: " << r.err;
  EXPECT_EQ(r.out, "准备\t" + b + "\t" + partial + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(DecodesCleanly(partial));
  EXPECT_EQ(NamesInOutputFolder(), std::vector<std::string>{"b.partial.mp4"});
}

INSTANTIATE_TEST_SUITE_P(Signals, CliStopSignalTest, ::testing::Values(SIGTERM, SIGHUP, SIGPIPE),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGHUP    ? "hang_up"
                                              : info.param == SIGPIPE ? "reader_gone"
                                                                      : "terminate");
                         });

// --- Catalogue and probe ---

TEST_F(CliTest, ListTypesPrintsEveryTypeWithItsLists) {
  const RunResult r = Cli({"--list-types"});
  ASSERT_EQ(r.exitCode, 0);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "0\tMP4 - (MPEG4 AAC) MPEG4 Format (*.mp4)\t.mp4");
  std::vector<std::string> typeLines;
  std::map<int, std::vector<std::string>> listsOf;
  for (const std::string& line : lines) {
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
      typeLines.push_back(line);
    else
      listsOf[static_cast<int>(typeLines.size()) - 1].push_back(line);
  }
  ASSERT_EQ(typeLines.size(), 11u);
  EXPECT_EQ(typeLines[3], "3\tWMV - Windos Media Video (*.wmv)\t.wmv");
  EXPECT_EQ(typeLines[8], "8\tF4V - F4V Format (*.flv)\t.flv");
  EXPECT_EQ(typeLines[10], "10\tMP4 - (H264 AAC) MPEG4 Format (*.mp4)\t.mp4");
  EXPECT_EQ(listsOf[0].size(), 8u);
  EXPECT_EQ(listsOf[5].size(), 4u) << "an audio-only type has no video lists";
  EXPECT_NE(std::find(listsOf[3].begin(), listsOf[3].end(), "  --vcodec\t[wmv1] wmv2"), listsOf[3].end());
  EXPECT_NE(std::find(listsOf[1].begin(), listsOf[1].end(), "  --abitrate\t4.75 5.15 5.9 [6.7] 7.4 7.95 10.2 12.2"),
            listsOf[1].end());
}

TEST_F(CliTest, ProbePrintsTheInformationLines) {
  const std::string a = MakeClip("a.mp4", 2.5, "320x240", {"-c:v", "mpeg4", "-c:a", "aac"}, 25);
  const std::string b = MakeClip("b.avi", 1, "160x120", {"-c:v", "mpeg4", "-r", "30000/1001"}, 30, false);
  const std::string bad = MakeJunk("bad.mp4");
  RunResult r = Cli({"--probe", a, bad, b});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{a + "\t帧率:25.00  时长:00:00:02\t宽度:320      高度:240",
                                                    b + "\t帧率:29.97  时长:00:00:01\t宽度:160      高度:120"}));
  EXPECT_EQ(r.err.rfind("文件:" + bad + " 无效! (", 0), 0u) << r.err;
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;

  r = Cli({"--probe", a});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

// The value of "name: value" in the plan's lines, or "" when the line is missing.
std::string PlanValue(const std::string& text, const std::string& name) {
  for (const std::string& line : Lines(text))
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  return "";
}

// --explain prints the plan of the job and converts nothing; the options that replace a
// count show in it; -v prints the same plan on stderr and converts.
TEST_F(CliTest, ExplainPrintsThePlanAndVerboseConvertsWithIt) {
  const std::string a = MakeClip("a.mp4", 1, "320x240");
  const std::string b = MakeClip("b.mp4", 1, "320x240");
  RunResult r = Cli({"--explain", "-t", "5", "-o", out_, a, b});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(out_)) << "--explain made the output folder";
  EXPECT_NE(PlanValue(r.out, "cores"), "") << r.out;
  const std::string atOnce = PlanValue(r.out, "files at once");
  EXPECT_TRUE(atOnce == "1" || atOnce == "2") << r.out;

  r = Cli({"--explain", "-t", "3", "-j", "1", "--video-encoders", "3", "--video-filters", "2", "--decoder-threads", "5",
           "--encoder-threads", "4", a, b});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(PlanValue(r.out, "files at once"), "1") << r.out;
  EXPECT_EQ(PlanValue(r.out, "video encoders per output"), "3") << r.out;
  EXPECT_EQ(PlanValue(r.out, "filter graphs"), "2") << r.out;
  EXPECT_EQ(PlanValue(r.out, "decoder threads"), "5") << r.out;
  EXPECT_EQ(PlanValue(r.out, "video encoder threads"), "4") << r.out;
  EXPECT_EQ(PlanValue(r.out, "decoded pictures queued"), "2") << r.out;

  r = Cli({"-v", "-j", "2", "-t", "3", "--video-encoders", "2", "-o", out_, a, b});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(PlanValue(r.err, "files at once"), "2") << r.err;
  EXPECT_EQ(PlanValue(r.err, "video encoders per output"), "2") << r.err;
  EXPECT_EQ(Lines(r.out).size(), 2u) << r.out;
  EXPECT_TRUE(fs::exists(fs::path(out_) / "a.wmv"));
  EXPECT_TRUE(fs::exists(fs::path(out_) / "b.wmv"));
}

TEST_F(CliTest, ProbeOfManyFilesPrintsThemInTheOrderGiven) {
  const std::string a = MakeClip("a.mp4", 2.5, "320x240", {"-c:v", "mpeg4", "-c:a", "aac"}, 25);
  const std::string b = MakeClip("b.avi", 1, "160x120", {"-c:v", "mpeg4", "-r", "30000/1001"}, 30, false);
  const std::string bad = MakeJunk("bad.mp4");
  std::vector<std::string> files;
  for (int i = 0; i < 8; ++i) files.insert(files.end(), {b, a, bad});
  std::vector<std::string> expectedOut, args = {"--probe"};
  for (const std::string& f : files) {
    if (f == a) expectedOut.push_back(a + "\t帧率:25.00  时长:00:00:02\t宽度:320      高度:240");
    if (f == b) expectedOut.push_back(b + "\t帧率:29.97  时长:00:00:01\t宽度:160      高度:120");
  }
  args.insert(args.end(), files.begin(), files.end());
  for (const char* jobs : {"1", "6"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    std::vector<std::string> withJobs = args;
    withJobs.insert(withJobs.begin(), {"-j", jobs});
    const RunResult r = Cli(withJobs);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Lines(r.out), expectedOut);
    const std::vector<std::string> errLines = Lines(r.err);
    ASSERT_EQ(errLines.size(), 8u) << r.err;
    for (const std::string& line : errLines) EXPECT_EQ(line.rfind("文件:" + bad + " 无效! (", 0), 0u) << line;
  }
}

// --- Progress display: only on a terminal, and not with -q ---

TEST_F(CliTest, ProgressGoesToATerminalOnly) {
  // Type 10 at its frame size is slow enough that the 300 ms ticks see both files.
  const std::string a = MakeClip("a.mp4", 5, "320x240");
  const std::string b = MakeClip("b.mp4", 5, "320x240");
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "progress");
    const std::string folder = out_ + (quiet ? "-q" : "");
    std::vector<std::string> args = {kCli, "-j", "1", "-t", "10", "-o", folder, a, b};
    if (quiet) args.push_back("-q");
    const RunResult r = Process(args, /*stderrOnPty=*/true).Wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 2u) << "result lines stay on stdout";
    if (quiet) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find("正在转换 " + b + ":   "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("% 已完成"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("总计当前文件: "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(" 个文件"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("剩余时间 "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("\033[2A"), std::string::npos) << "the block is redrawn in place";
    }
  }
}

// --- For batch engines: JSON results and file lists ---

// The value of "key" in one of tovanta-cli's JSON lines: a string's escaped text, or a
// number or null as written.
std::string JsonField(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  const size_t at = line.find(tag);
  if (at == std::string::npos) return "<missing>";
  size_t from = at + tag.size();
  if (line[from] == '"') {
    size_t to = from + 1;
    while (to < line.size() && line[to] != '"') to += line[to] == '\\' ? 2 : 1;
    return line.substr(from + 1, to - from - 1);
  }
  return line.substr(from, line.find_first_of(",}", from) - from);
}

TEST_F(CliTest, JsonGivesOneObjectPerFileInListOrder) {
  const std::string a = MakeClip("a.mp4", 2);
  const std::string bad = MakeJunk("bad.avi");
  const std::string odd = MakeClip("caf\xe9\x1b.mp4", 1);  // Latin-1 and ESC in the name
  const RunResult r = Cli({"--json", "-q", "-o", out_, a, bad, odd});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
  }
  const std::string oddJson = PathIn("caf\\udce9\\u001b.mp4");
  const std::string oddOut = (fs::path(out_) / "caf\\udce9\\u001b.mp4").string();
  struct Expected {
    std::string status, source, output;
    double duration;
    std::string outputFile;  // on disk; empty: none
  };
  const Expected expected[] = {{"converted", a, OutputFor("a.mp4"), 2.0, OutputFor("a.mp4")},
                               {"failed", bad, "null", 0.0, ""},
                               {"converted", oddJson, oddOut, 1.0, OutputFor("caf\xe9\x1b.mp4")}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i]);
    const Expected& e = expected[i];
    EXPECT_EQ(JsonField(lines[i], "status"), e.status);
    EXPECT_EQ(JsonField(lines[i], "source"), e.source);
    EXPECT_EQ(JsonField(lines[i], "output"), e.output);
    EXPECT_NEAR(std::atof(JsonField(lines[i], "duration").c_str()), e.duration, 0.05);
    const double seconds = std::atof(JsonField(lines[i], "seconds").c_str());
    if (e.outputFile.empty()) {
      EXPECT_EQ(JsonField(lines[i], "output_bytes"), "null");
      EXPECT_EQ(seconds, 0.0);
      EXPECT_NE(JsonField(lines[i], "reason").find("无效"), std::string::npos);
    } else {
      EXPECT_EQ(JsonField(lines[i], "output_bytes"), std::to_string(fs::file_size(e.outputFile)));
      EXPECT_GT(seconds, 0.0);
      EXPECT_LT(seconds, 60.0);
      EXPECT_EQ(JsonField(lines[i], "reason"), "<missing>");
      EXPECT_TRUE(DecodesCleanly(e.outputFile));
    }
  }
  // The reasons stay on stderr as they are without --json.
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
}

// The converters the two tests below start at once on one list.
constexpr int kConverters = 4;

// Several converters at once on the same list into one folder (tasks of a batch engine that
// overlap): none overwrites or loses another's output, and nothing half-written is left.
// Each takes its own free names, so each source ends with one output per converter.
TEST_F(CliTest, ConvertersSharingAFolderNeverOverwriteEachOther) {
  std::vector<std::string> sources;
  std::vector<std::unique_ptr<Process>> converters = StartConvertersSharingAFolder(sources, {}, kConverters);
  std::vector<std::string> reported;
  for (const std::vector<std::string>& fields : ReportedLines(converters, sources.size())) {
    EXPECT_EQ(fields[0], "完成") << fields[1];
    reported.push_back(fs::path(fields[2]).filename().string());
  }
  // Every output reported is in the folder, under a name no other converter reported, and
  // the folder holds nothing else.
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(std::adjacent_find(reported.begin(), reported.end()), reported.end()) << "an output reported twice";
  std::vector<std::string> present = NamesInOutputFolder();
  std::sort(present.begin(), present.end());
  EXPECT_EQ(present, reported);
  for (const char* stem : {"a", "b", "c", "d", "e", "f"}) {
    for (const std::string suffix : {"", "(0)", "(1)", "(2)"}) {
      const std::string output = OutputFor(stem + suffix + ".mp3");
      const MediaInfo info = Ffprobe(output);
      EXPECT_TRUE(info.ok) << output;
      EXPECT_NEAR(info.duration, 1.0, 0.1) << output;
    }
  }
}

// The same with --if-exists skip: however the converters meet, each source ends with one
// output; one converter says 完成 for it and every other 跳过 with that output.
TEST_F(CliTest, SkippingConvertersSharingAFolderLeaveOneOutputEach) {
  std::vector<std::string> sources;
  std::vector<std::unique_ptr<Process>> converters = StartConvertersSharingAFolder(sources, {"--if-exists", "skip"}, kConverters);
  std::map<std::string, int> converted, skipped;
  for (const std::vector<std::string>& fields : ReportedLines(converters, sources.size())) {
    const std::string stem = fs::path(fields[1]).stem().string();
    EXPECT_EQ(fields[2], OutputFor(stem + ".mp3")) << fields[1];
    if (fields[0] == "完成")
      ++converted[stem];
    else if (fields[0] == "跳过")
      ++skipped[stem];
    else
      ADD_FAILURE() << fields[0] << " " << fields[1];
  }
  std::vector<std::string> expected;
  for (const char* stem : {"a", "b", "c", "d", "e", "f"}) {
    SCOPED_TRACE(stem);
    EXPECT_EQ(converted[stem], 1);
    EXPECT_EQ(skipped[stem], kConverters - 1);
    expected.push_back(std::string(stem) + ".mp3");
    const MediaInfo info = Ffprobe(OutputFor(stem + std::string(".mp3")));
    EXPECT_TRUE(info.ok);
    EXPECT_NEAR(info.duration, 1.0, 0.1);
  }
  std::vector<std::string> present = NamesInOutputFolder();
  std::sort(present.begin(), present.end());
  EXPECT_EQ(present, expected);
}

// --files-from: names one per line or NUL-separated, from a file or stdin, in the place of
// the option among the arguments.
struct FilesFromCase {
  const char* name;
  std::string list;                 // the list's bytes
  std::vector<std::string> before;  // clips named on the command line before the option
  std::vector<std::string> after;   // and after it
  bool nul = false;
  bool fromStdin = false;
  std::vector<std::string> order;   // the clips of the result lines
};
void PrintTo(const FilesFromCase& c, std::ostream* os) { *os << c.name; }

class CliFilesFromTest : public CliTest, public ::testing::WithParamInterface<FilesFromCase> {};

TEST_P(CliFilesFromTest, ConvertsTheListedFilesInTheirPlace) {
  const FilesFromCase& c = GetParam();
  std::map<std::string, std::string> clips;
  for (const std::string name : {"a", "b", "c", "new\nline"}) clips[name] = MakeClip(name + ".mp4", 1);
  // @x@ in the case's list stands for the path of clip x.
  std::string list = c.list;
  for (size_t at; (at = list.find('@')) != std::string::npos;) {
    const size_t end = list.find('@', at + 1);
    const std::string name = list.substr(at + 1, end - at - 1);
    list.replace(at, end - at + 1, clips.at(name == "new" ? "new\nline" : name));
  }
  const std::string listFile = PathIn("list");
  std::ofstream(listFile, std::ios::binary) << list;
  std::vector<std::string> args = {kCli, "-q", "-t", "5", "-o", out_};
  for (const std::string& name : c.before) args.push_back(clips.at(name));
  if (c.nul) args.push_back("-0");
  args.insert(args.end(), {"--files-from", c.fromStdin ? "-" : listFile});
  for (const std::string& name : c.after) args.push_back(clips.at(name));
  // From stdin: the list file is the converter's standard input.
  if (c.fromStdin) args.insert(args.begin(), {"/bin/bash", "-c", "f=$1; shift; exec \"$@\" < \"$f\"", "bash", listFile});
  const RunResult r = RunProgram(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> expected;
  for (const std::string& name : c.order) {
    const std::string shown = name == "new\nline" ? "new\\nline" : name;
    expected.push_back("完成\t" + PathIn(shown + ".mp4") + "\t" + OutputFor(shown + ".mp3"));
  }
  EXPECT_EQ(Lines(r.out), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CliFilesFromTest,
    ::testing::Values(
        FilesFromCase{"lines", "@a@\n@b@\n", {}, {}, false, false, {"a", "b"}},
        FilesFromCase{"empty_lines_and_no_last_newline", "\n@b@\n\n@a@", {}, {}, false, false, {"b", "a"}},
        FilesFromCase{"between_arguments", "@b@\n", {"a"}, {"c"}, false, false, {"a", "b", "c"}},
        FilesFromCase{"nul_separated_name_with_newline", std::string("@a@\0@new@\0", 10), {}, {}, true, false,
                      {"a", "new\nline"}},
        FilesFromCase{"stdin", "@c@\n@a@\n", {}, {"b"}, false, true, {"c", "a", "b"}},
        FilesFromCase{"stdin_nul_separated", std::string("@b@\0", 4), {}, {}, true, true, {"b"}}),
    [](const ::testing::TestParamInfo<FilesFromCase>& info) { return std::string(info.param.name); });

TEST_F(CliTest, AFileListThatCannotBeUsedIsAUsageError) {
  const std::string missing = PathIn("no-such-list");
  const std::string withNul = PathIn("nul-list");
  std::ofstream(withNul, std::ios::binary) << std::string("a.mp4\0b.mp4\0", 12);
  const std::string empty = PathIn("empty-list");
  std::ofstream(empty) << "\n\n";
  const std::string nothing = PathIn("nothing");
  std::ofstream{nothing};
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--files-from", missing}, "option --files-from: cannot read \"" + missing + "\" (No such file or directory)"},
      {{"--files-from", withNul}, "holds a NUL byte; with -0 the names are NUL-separated"},
      {{"--files-from", empty}, "option --files-from: the list names no file"},
      {{"-0", "--files-from", nothing}, "option --files-from: the list names no file"},
      {{"--files-from"}, "option --files-from needs a value"},
      {{"--null=1", "--files-from", empty}, "option --null takes no value"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-q", "-o", out_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Cli(args);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(out_)) << "nothing is made for a usage error";
}

}  // namespace
}  // namespace tovanta::test
