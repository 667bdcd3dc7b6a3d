/*
 * Makes media inputs with the ffmpeg tool, measures files from outside the engine with ffprobe and
 * ffmpeg, and fills and runs conversion jobs. Tool calls are shell text handed to Run, with paths
 * passed through Quote, and the captured output is then parsed. A typical test takes an input from
 * Fixture, names its output in a TempDir, builds the record with MakeJob, calls RunJob and reads
 * the result back. Fixtures stay on disk and are shared between tests, so a test must not change
 * one in place. Fixture and TempDir throw when setup fails, while Probe reports through its ok and
 * error fields.
 */
#include "tests/engine/media_helpers.h"

#include "engine/av_util.h"
#include "profiles/thread_plan.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tovanta::test {

// ---- shell ----------------------------------------------------------------------------

std::string Quote(const std::string& arg) {
  // Inside single quotes the shell takes everything literally except the single quote itself, so
  // that one closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  // An empty argument becomes '' and still counts as an argument.
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Captures standard output alone; a caller that wants the tool's messages adds 2>&1 to the
// command, and one that parses the output sends them to /dev/null.
std::string Run(const std::string& command, int* exitCode) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    // A pipe that cannot be opened gives -1, which no normal exit status equals, since those run
    // from 0 to 255.
    if (exitCode) *exitCode = -1;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // Reading to the end comes first: pclose waits for the command, which could otherwise still be
  // blocked writing to a full pipe.
  int status = pclose(pipe);
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// ---- files ----------------------------------------------------------------------------

TempDir::TempDir() {
  // The fallback name serves a TempDir made while no test is running.
  std::string name = "test";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests have slashes in their names, which would turn into folders that do not
    // exist: Outputs/ParallelEncoderTest becomes Outputs_ParallelEncoderTest.
    for (char& c : name)
      if (c == '/') c = '_';
  }
  fs::create_directories(TOVANTA_TEST_TMP_DIR);
  std::string templ = std::string(TOVANTA_TEST_TMP_DIR) + "/" + name + "-XXXXXX";
  // mkdtemp replaces the six X characters inside templ itself, so templ holds the real folder name
  // only after this call.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed for " + templ);
  m_path = templ;
}

TempDir::~TempDir() {
  if (std::getenv("TOVANTA_KEEP_TEST_FILES")) return;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

bool FileExists(const std::string& path) {
  // An error while looking, such as an unreadable parent folder, counts as not there.
  std::error_code ec;
  return fs::exists(fs::u8path(path), ec);
}

std::string ReadBytes(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as a file of zero bytes;
  // FileSize tells the two apart.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the bytes exact, and an existing file is replaced rather than added to.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // -1 marks a file that is missing or cannot be measured, so 0 is left to mean an empty file.
  return ec ? -1 : static_cast<int64_t>(size);
}

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so sorting is what lets a test compare against a
  // fixed list. A folder that cannot be opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Fixture(const std::string& name, const std::string& args) {
  const std::string dir = TOVANTA_TEST_FIXTURE_DIR;
  fs::create_directories(dir);
  char key[32];
  // The key covers both the arguments and the name, so changing a fixture's arguments leads to a
  // new file instead of reusing the old one.
  std::snprintf(key, sizeof key, "%016zx", std::hash<std::string>{}(args + "|" + name));
  const std::string path = dir + "/" + key + "-" + name;
  // A hit returns at once without looking at the contents; the file got this name only after
  // ffmpeg had succeeded.
  if (FileExists(path)) return path;
  // Made under a private name and renamed, so parallel test processes never see half a file.
  const std::string tmp = dir + "/tmp" + std::to_string(getpid()) + "-" + name;
  int rc = 0;
  // args goes in unquoted so that the shell splits it into options. The temporary path still ends
  // in the fixture's name, which keeps the extension ffmpeg chooses the container by.
  std::string log = Run(std::string(FFMPEG_EXE) + " -nostdin -v error -y " + args + " " + Quote(tmp) +
                            " 2>&1",
                        &rc);
  if (rc != 0) throw std::runtime_error("making fixture " + name + " failed: " + log);
  // Both names are in one folder, so the rename is a single step. If two processes made the same
  // fixture, the later rename replaces the earlier file.
  fs::rename(tmp, path);
  return path;
}

std::string VideoSource(int w, int h, double fps, double seconds) {
  std::ostringstream s;
  // Rate times length gives the picture count a test can expect: 25 fps for 20 s makes 500.
  s << "-f lavfi -i testsrc2=s=" << w << "x" << h << ":r=" << fps << ":d=" << seconds;
  return s.str();
}

std::string ToneSource(int freq, int rate, int channels, double seconds) {
  std::ostringstream s;
  s << "-f lavfi -i sine=f=" << freq << ":r=" << rate << ":d=" << seconds;
  // The sine source is mono, so more channels need a layout filter, joined by a comma as part of
  // the same lavfi graph. Any count above 1 other than 2 or 6 gets the 7.1 layout, which has 8
  // channels.
  if (channels > 1) {
    // The same tone on every channel.
    s << ",aformat=channel_layouts=" << (channels == 2 ? "stereo" : channels == 6 ? "5.1" : "7.1");
  }
  return s.str();
}

BadFiles MakeBadFiles(const TempDir& dir) {
  BadFiles b;
  b.text = dir / "notes.avi";
  std::string text;
  for (int i = 0; i < 200; ++i) text += "This is a plain text file, not a video. Line " + std::to_string(i) + "\n";
  WriteBytes(b.text, text);

  b.empty = dir / "empty.mp4";
  WriteBytes(b.empty, "");

  // The first half of a real MP4: its index (written at the end) is missing.
  const std::string whole = ReadBytes(Fixture("whole_160x120_2s.mp4", VideoSource(160, 120, 25, 2) + " " +
                                                                          ToneSource(440, 44100, 2, 2) +
                                                                          " -c:v mpeg4 -c:a aac"));
  b.truncated = dir / "truncated.mp4";
  WriteBytes(b.truncated, whole.substr(0, whole.size() / 2));

  // A fixed seed gives the same 64 KiB on every run, so a failure can be repeated.
  std::string noise(64 * 1024, '\0');
  uint32_t x = 0x12345678;
  for (char& c : noise) {
    x = x * 1664525u + 1013904223u;
    // Takes the top byte, because the low bits of this kind of generator repeat after short
    // periods.
    c = static_cast<char>(x >> 24);
  }
  b.random = dir / "noise.avi";
  WriteBytes(b.random, noise);

  // A real AVI whose video fourcc no decoder knows.
  std::string avi = ReadBytes(
      Fixture("fmp4_160x120_1s.avi", VideoSource(160, 120, 25, 1) + " -c:v mpeg4 -vtag FMP4"));
  // Both tags are four bytes, so no size or offset in the AVI shifts. The search resumes at the
  // replaced spot and still moves on, since QQQQ does not match again.
  for (size_t at = avi.find("FMP4"); at != std::string::npos; at = avi.find("FMP4", at)) avi.replace(at, 4, "QQQQ");
  b.unknownCodec = dir / "unknown_codec.avi";
  WriteBytes(b.unknownCodec, avi);

  std::string mkv = ReadBytes(Fixture("aac_160x120_1s.mkv", VideoSource(160, 120, 25, 1) + " " +
                                                                 ToneSource(440, 44100, 2, 1) + " -c:v mpeg4 -c:a aac"));
  const size_t id = mkv.find("A_AAC");
  if (id == std::string::npos) throw std::runtime_error("no audio codec id in the Matroska fixture");
  // Five characters replace five, which keeps the length stored in front of the Matroska string
  // correct.
  mkv.replace(id, 5, "A_QQQ");
  b.unknownAudio = dir / "unknown_audio.mkv";
  WriteBytes(b.unknownAudio, mkv);

  // Neither pictures nor sound.
  b.subtitles = dir / "subtitles.srt";
  WriteBytes(b.subtitles, "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:02,000\nWorld\n");

  // Just a path; nothing is written there.
  b.missing = dir / "does_not_exist.mp4";
  return b;
}

// ---- ffprobe --------------------------------------------------------------------------

int MediaInfo::Count(const std::string& type) const {
  int n = 0;
  for (const auto& s : streams) n += s.type == type;
  return n;
}

// The pointer leads into streams, so it is valid only while this MediaInfo lives and its vector is
// unchanged. Keep the result of Probe in a variable before calling this.
const StreamInfo* MediaInfo::First(const std::string& type) const {
  for (const auto& s : streams)
    if (s.type == type) return &s;
  return nullptr;
}

namespace {

// Parses ffprobe's "flat" output: key=value or key="value" per line.
std::map<std::string, std::string> ParseFlat(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first equals sign, so a value may contain more of them.
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    // The length check keeps a lone quote character from being taken as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    out[line.substr(0, eq)] = value;
  }
  return out;
}

bool ToDouble(const std::string& s, double* v) {
  // An absent or N/A value leaves *v as it was. Text after the number also returns false, though
  // *v has been written by then, so callers set their own fallback.
  if (s.empty() || s == "N/A") return false;
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  return end && *end == '\0';
}

// Absent and N/A both give 0, so a 0 in a StreamInfo can also mean that ffprobe stated no value.
int ToInt(const std::string& s) { return s.empty() || s == "N/A" ? 0 : std::atoi(s.c_str()); }

}  // namespace

MediaInfo Probe(const std::string& path, bool countFrames) {
  MediaInfo info;
  int rc = 0;
  const std::string cmd =
      std::string(FFPROBE_EXE) +
      " -v error -show_entries "
      "stream=index,codec_type,codec_name,codec_tag_string,width,height,sample_rate,channels,"
      "avg_frame_rate,r_frame_rate,time_base" +
      (countFrames ? ",nb_read_frames" : "") +
      ":packet=stream_index,pts_time,dts_time,duration_time,size:format=format_name,duration" +
      (countFrames ? " -count_frames" : "") + " -of flat " + Quote(path) + " 2>/dev/null";
  auto kv = ParseFlat(Run(cmd, &rc));
  if (rc != 0) {
    // The first run dropped its messages to keep the output parseable, so a second run collects
    // them.
    info.error = Run(std::string(FFPROBE_EXE) + " -v error " + Quote(path) + " 2>&1");
    return info;
  }
  info.ok = true;
  info.formatName = kv["format.format_name"];
  if (!ToDouble(kv["format.duration"], &info.formatDuration)) info.formatDuration = -1.0;
  // Here i is the entry's place in the output, while the stream's own number is its index field.
  // The loop tests with count because operator[] would add the missing key.
  for (int i = 0; kv.count("streams.stream." + std::to_string(i) + ".index"); ++i) {
    const std::string p = "streams.stream." + std::to_string(i) + ".";
    StreamInfo s;
    s.index = ToInt(kv[p + "index"]);
    s.type = kv[p + "codec_type"];
    s.codec = kv[p + "codec_name"];
    s.tag = kv[p + "codec_tag_string"];
    s.width = ToInt(kv[p + "width"]);
    s.height = ToInt(kv[p + "height"]);
    s.sampleRate = ToInt(kv[p + "sample_rate"]);
    s.channels = ToInt(kv[p + "channels"]);
    s.avgFrameRate = kv[p + "avg_frame_rate"];
    s.rFrameRate = kv[p + "r_frame_rate"];
    s.timeBase = kv[p + "time_base"];
    // Without counting, frames keeps its -1, which differs from a stream with 0 decoded frames.
    if (countFrames) s.frames = ToInt(kv[p + "nb_read_frames"]);
    info.streams.push_back(s);
  }
  for (int i = 0;; ++i) {
    const std::string p = "packets.packet." + std::to_string(i) + ".";
    auto it = kv.find(p + "stream_index");
    if (it == kv.end()) break;
    int index = ToInt(it->second);
    StreamInfo* s = nullptr;
    for (auto& st : info.streams)
      if (st.index == index) s = &st;
    if (!s) continue;
    double t = 0.0, d = 0.0;
    // Falls back to the decode time where there is no presentation time. A packet with neither is
    // left out of the packet and byte totals too.
    if (!ToDouble(kv[p + "pts_time"], &t) && !ToDouble(kv[p + "dts_time"], &t)) continue;
    if (!ToDouble(kv[p + "duration_time"], &d)) d = 0.0;
    // Minimum and maximum are needed because packets come in decode order: times 0.00, 0.08, 0.04
    // with duration 0.04 give firstPts 0.00 and endPts 0.12. The first packet sets both whatever
    // its time, so the count must go up after these tests.
    if (s->packets == 0 || t < s->firstPts) s->firstPts = t;
    if (s->packets == 0 || t + d > s->endPts) s->endPts = t + d;
    s->packets++;
    s->bytes += ToInt(kv[p + "size"]);
  }
  return info;
}

std::string DecodeErrors(const std::string& path) {
  // -enc_time_base -1 keeps the null muxer from reporting timestamps of millisecond
  // containers (FLV, ASF) as errors of the file.
  return Run(std::string(FFMPEG_EXE) + " -nostdin -v error -i " + Quote(path) +
             " -enc_time_base -1 -f null - 2>&1");
}

double ToneFrequency(const std::string& path) {
  constexpr int kRate = 48000;
  std::string pcm = Run(std::string(FFMPEG_EXE) + " -nostdin -v error -i " + Quote(path) +
                        " -map 0:a:0 -ac 1 -ar " + std::to_string(kRate) + " -f s16le - 2>/dev/null");
  const size_t n = pcm.size() / 2;
  const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
  // Leave out the edges (encoder delay, fades) and count upward zero crossings.
  const size_t from = std::min(n, size_t(kRate / 10)), to = n > size_t(kRate / 10) ? n - kRate / 10 : 0;
  // With 4800 samples cut from each end, at least 0.1 s must remain, so 14400 samples (0.3 s) or
  // fewer give 0. This also returns before s[from] is read when ffmpeg delivered nothing.
  if (to <= from + kRate / 10) return 0.0;
  int crossings = 0;
  bool negative = s[from] < 0;
  for (size_t i = from + 1; i < to; ++i) {
    // The gap between -200 and 200 keeps small noise around zero from counting as extra crossings.
    // One second of 440 Hz leaves 38400 samples with about 352 crossings, and 352 * 48000 / 38400
    // = 440.
    if (negative && s[i] > 200) {
      ++crossings;
      negative = false;
    } else if (!negative && s[i] < -200) {
      negative = true;
    }
  }
  return crossings * double(kRate) / double(to - from);
}

std::vector<double> FrameLuma(const std::string& path) {
  std::string raw = Run(std::string(FFMPEG_EXE) + " -nostdin -v error -i " + Quote(path) +
                        " -map 0:v:0 -fps_mode passthrough -vf scale=16:16,format=gray -f rawvideo - "
                        "2>/dev/null");
  std::vector<double> out;
  // Each picture is scaled to 16 x 16 gray, so it takes 256 bytes; an incomplete one at the end is
  // ignored.
  for (size_t at = 0; at + 256 <= raw.size(); at += 256) {
    double sum = 0;
    // char may be signed, and without the cast bright pixels above 127 would add negative values.
    for (size_t i = 0; i < 256; ++i) sum += static_cast<unsigned char>(raw[at + i]);
    out.push_back(sum / 256.0);
  }
  return out;
}

// Times of the first picture of each bright run, as a player's clock shows them.
std::vector<double> FlashTimes(const std::string& path, bool sourceClock) {
  // The filter prints a line with pts_time for each picture, followed by its YAVG line. With
  // sourceClock, -copyts keeps the file's own timestamps instead of letting ffmpeg shift the start
  // to 0.
  const std::string text = Run(std::string(FFMPEG_EXE) + " -nostdin -v error" + (sourceClock ? " -copyts" : "") +
                               " -i " + Quote(path) +
                               " -map 0:v:0 -fps_mode passthrough -vf " +
                               Quote("signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=-") +
                               " -f null - 2>/dev/null");
  std::vector<double> flashes;
  std::istringstream in(text);
  std::string line;
  double time = 0.0;
  bool bright = false;
  while (std::getline(in, line)) {
    const size_t at = line.find("pts_time:");
    if (at != std::string::npos) {
      // Remembered for the YAVG line that follows; 9 is the length of "pts_time:".
      time = std::atof(line.c_str() + at + 9);
      continue;
    }
    const size_t eq = line.find("YAVG=");
    if (eq == std::string::npos) continue;
    const bool now = std::atof(line.c_str() + eq + 5) > 128.0;
    // Only the change from dark to bright counts: averages 20, 200, 210, 30, 220 give two flashes,
    // at the second and fifth pictures. A bright first picture counts as well.
    if (now && !bright) flashes.push_back(time);
    bright = now;
  }
  return flashes;
}

// Onsets of the tones: the first loud sample after at least 0.3 s of quiet (or at the
// very start). The audio is padded with silence to start at time 0 of the player's clock.
std::vector<double> BeepTimes(const std::string& path, bool sourceClock) {
  constexpr int kRate = 48000;
  const std::string pcm = Run(std::string(FFMPEG_EXE) + " -nostdin -v error" + (sourceClock ? " -copyts" : "") +
                              " -i " + Quote(path) +
                              " -map 0:a:0 -af aresample=async=1:first_pts=0 -ac 1 -ar " + std::to_string(kRate) +
                              " -f s16le - 2>/dev/null");
  const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
  const size_t n = pcm.size() / 2;
  std::vector<double> beeps;
  size_t quiet = kRate;  // the start counts as after a quiet stretch
  for (size_t i = 0; i < n; ++i) {
    if (std::abs(s[i]) > 3000) {
      // The threshold is 14400 samples. A tone also dips below 3000 around each zero crossing, but
      // only briefly, so those dips never add up to a new onset. An onset at sample 24000 is
      // reported as 0.5 s.
      if (quiet >= size_t(kRate * 3 / 10)) beeps.push_back(double(i) / kRate);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return beeps;
}

std::vector<uint8_t> GrayPicture(const std::string& path, double at, int* width, int* height) {
  const std::string size = Run(std::string(FFPROBE_EXE) + " -v error -select_streams v:0 -show_entries "
                               "stream=width,height -of csv=p=0:s=x " + Quote(path));
  *width = *height = 0;
  // On failure the result is empty, so callers should check it before using the size.
  if (std::sscanf(size.c_str(), "%dx%d", width, height) != 2) return {};
  char seek[32];
  std::snprintf(seek, sizeof seek, "%.3f", at);
  // Rotation is turned off so the picture keeps the stored width and height that ffprobe reported;
  // a rotated one could have them swapped.
  const std::string raw = Run(std::string(FFMPEG_EXE) + " -nostdin -v error -noautorotate -ss " + seek + " -i " + Quote(path) +
                              " -map 0:v:0 -frames:v 1 -vf format=gray -f rawvideo - 2>/dev/null");
  // Gray is one byte per pixel, so any other length means no complete picture came back, for
  // instance when at lies past the end.
  if (raw.size() != size_t(*width) * size_t(*height)) return {};
  return std::vector<uint8_t>(raw.begin(), raw.end());
}

// ---- jobs -----------------------------------------------------------------------------

OutputSettings Mp4Defaults() { return OutputSettings{}; }

OutputSettings Mp4Defaults(int32_t width, int32_t height) {
  OutputSettings s = Mp4Defaults();
  s.width = width;
  s.height = height;
  return s;
}

OutputSettings VideoSettings(int32_t videoCodec, int32_t videoBitRate, int32_t width, int32_t height,
                             int32_t audioCodec, int32_t audioBitRate, int32_t channels, int32_t sampleRate,
                             double frameRate) {
  OutputSettings s;
  s.videoCodec = videoCodec;
  s.videoBitRate = videoBitRate;
  s.width = width;
  s.height = height;
  s.frameRate = frameRate;
  s.audioCodec = audioCodec;
  s.audioBitRate = audioBitRate;
  s.channels = channels;
  s.sampleRate = sampleRate;
  return s;
}

OutputSettings AudioOnlySettings(int32_t audioCodec, int32_t audioBitRate, int32_t channels, int32_t sampleRate) {
  // The zeros do not reach the job: MakeJob skips the video fields once audioOnly is set.
  OutputSettings s = VideoSettings(0, 0, 0, 0, audioCodec, audioBitRate, channels, sampleRate);
  s.audioOnly = true;
  return s;
}

std::unique_ptr<ConversionJob> MakeJob(const std::vector<JobFile>& files, const OutputSettings& s) {
  auto job = std::make_unique<ConversionJob>();
  job->m_nFileCount = static_cast<int32_t>(files.size());
  job->m_inputFiles.clear();
  job->m_outputFiles.clear();
  for (size_t i = 0; i < files.size(); ++i) {
    job->m_inputFiles.push_back(files[i].input);
    job->m_outputFiles.push_back(files[i].output);
    job->m_dStartTime[i] = files[i].start;
    job->m_dEndTime[i] = files[i].end;
    // A true length only when an end is given: 2 to 5 gives 3, while the JobFile defaults 0 and -1
    // give -1.
    job->m_dSpan[i] = files[i].end - files[i].start;
  }
  // One empty reason per file, so a test can read its file's entry even if nothing failed.
  job->m_failReasons.assign(files.size(), std::string());
  if (!s.audioOnly) {
    // An audio-only type leaves the video settings as they were.
    job->m_nVideoCodecId = s.videoCodec;
    job->m_nVideoBitRate = s.videoBitRate;
    job->m_nWidth = s.width;
    job->m_nHeight = s.height;
    job->m_dFrameRate = s.frameRate;
  }
  job->m_nAudioCodecId = s.audioCodec;
  job->m_nAudioBitRate = s.audioBitRate;
  job->m_nChannels = s.channels;
  job->m_nSampleRate = s.sampleRate;
  job->m_bAudioOnly = s.audioOnly;
  job->m_bPreview = false;
  // File indexes start at 0, so -1 stands for no file yet.
  job->m_nCurrentFile = -1;
  job->m_bStop = false;
  job->m_nFileProgress = 0;
  // The cores shared out as a front end plans them, one file at a time (as the record's
  // default); a test may change a count after.
  ThreadOverrides oneAtATime;
  oneAtATime.filesAtOnce = 1;
  PlanSettings plan;
  plan.audioOnly = s.audioOnly;
  plan.videoCodec = s.audioOnly ? 0 : s.videoCodec;
  // Size comes from the job, not from s: for an audio-only type s holds zeros, while the record
  // still has its own values.
  plan.width = job->m_nWidth;
  plan.height = job->m_nHeight;
  // The plan is a plain field set before the worker starts, so a test that wants another count
  // changes it between MakeJob and RunJob.
  job->m_plan = PlanThreads(UsableCores(), std::vector<PlanFile>(files.size()), plan, oneAtATime);
  return job;
}

// Returns after the worker has ended, so the status bytes and fail reasons can be read straight
// away.
void RunJob(ConversionJob& job) {
  job.StartWorker();
  job.WaitForWorker();
}

std::string StatusText(uint8_t status) {
  switch (status) {
    case kStatusConverted: return "1 (converted)";
    case kStatusFailed: return "2 (failed)";
    case kStatusPending: return "0xFF (not finished)";
    // The byte is widened to int here, so an unlisted status prints as digits, not as a character.
    default: return std::to_string(status);
  }
}

}  // namespace tovanta::test
