// Helpers for the engine tests: fixtures made with the ffmpeg tool, outputs read back with
// ffprobe (never with the engine's own probe), and a compact way to fill and run a job.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/job_record.h"

namespace tovanta::test {

// ---- shell ----------------------------------------------------------------------------

// Quotes one argument for /bin/sh.
std::string Quote(const std::string& arg);
// Runs a shell command and returns its standard output; *exitCode gets its exit status.
std::string Run(const std::string& command, int* exitCode = nullptr);

// ---- files ----------------------------------------------------------------------------

// A fresh directory for one test's outputs, removed when the test ends
// (kept when TOVANTA_KEEP_TEST_FILES is set).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

bool FileExists(const std::string& path);
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
int64_t FileSize(const std::string& path);
// The names in a folder (hidden ones too), sorted.
std::vector<std::string> FolderNames(const std::string& dir);

// Makes (once per build tree, shared by all test processes) a fixture with the ffmpeg tool:
// `ffmpeg -v error -y <args> <file>`. The file name's extension picks the container unless
// args name a format. Returns the fixture's path; fails the current test if ffmpeg fails.
std::string Fixture(const std::string& name, const std::string& args);

// The usual sources, as ffmpeg input arguments.
// Colour bars with motion, w x h at fps for seconds.
std::string VideoSource(int w, int h, double fps, double seconds);
// A sine tone of freq Hz at rate Hz with the given channel count, for seconds.
std::string ToneSource(int freq, int rate, int channels, double seconds);

// Inputs that are not media, or not usable media, written into dir.
struct BadFiles {
  std::string text;          // plain text named .avi
  std::string empty;         // zero bytes
  std::string truncated;     // the first half of a real MP4 (its index is missing)
  std::string random;        // noise
  std::string unknownCodec;  // a real AVI whose video fourcc no decoder knows
  std::string unknownAudio;  // a real Matroska file whose audio codec no decoder knows
  std::string subtitles;     // neither pictures nor sound
  std::string missing;       // no such file
};
BadFiles MakeBadFiles(const TempDir& dir);

// ---- ffprobe --------------------------------------------------------------------------

struct StreamInfo {
  int index = -1;
  std::string type;   // "video", "audio", ...
  std::string codec;  // ffprobe's codec_name
  std::string tag;    // codec_tag_string
  int width = 0, height = 0;
  int sampleRate = 0, channels = 0;
  std::string avgFrameRate, rFrameRate, timeBase;
  int packets = 0;       // packets in the file
  int64_t bytes = 0;     // their total size
  int frames = -1;       // decoded frames (only when counted)
  double firstPts = 0.0; // earliest packet time, seconds
  double endPts = 0.0;   // latest packet time plus its duration, seconds
  // Length of the stream as its packets cover it.
  double Span() const { return packets > 0 ? endPts - firstPts : 0.0; }
  // Packets per second of span.
  double PacketRate() const { return Span() > 0 ? packets / Span() : 0.0; }
};

struct MediaInfo {
  bool ok = false;     // ffprobe could read the file
  std::string error;   // what ffprobe said when it could not
  std::string formatName;
  double formatDuration = -1.0;  // -1 when the container states none
  std::vector<StreamInfo> streams;

  int Count(const std::string& type) const;
  // The first stream of that type, or null.
  const StreamInfo* First(const std::string& type) const;
  const StreamInfo* Video() const { return First("video"); }
  const StreamInfo* Audio() const { return First("audio"); }
};

// Reads the streams and every packet of a file; countFrames also decodes to count frames.
MediaInfo Probe(const std::string& path, bool countFrames = false);

// What `ffmpeg -v error -i path -f null -` prints: empty for a file that decodes cleanly.
std::string DecodeErrors(const std::string& path);

// Frequency of the first audio stream's tone (mono mix, from its zero crossings), in Hz.
double ToneFrequency(const std::string& path);

// Mean luma (0-255) of every decoded picture of the first video stream.
std::vector<double> FrameLuma(const std::string& path);

// ---- jobs -----------------------------------------------------------------------------

// The nine output settings, as the parameter mapping writes them, plus the audio-only flag.
struct OutputSettings {
  int32_t videoCodec = codec::kMPEG4;
  int32_t videoBitRate = 512000;
  int32_t width = 480, height = 320;
  double frameRate = 0.0;
  int32_t audioCodec = codec::kAAC;
  int32_t audioBitRate = 80000;
  int32_t channels = 2;
  int32_t sampleRate = 44100;
  bool audioOnly = false;
};

// Conversion type 0 with its default entries.
OutputSettings Mp4Defaults();
// The same at another frame size.
OutputSettings Mp4Defaults(int32_t width, int32_t height);
// Every setting of a type with video, in the order a type's entries list them.
OutputSettings VideoSettings(int32_t videoCodec, int32_t videoBitRate, int32_t width, int32_t height,
                             int32_t audioCodec, int32_t audioBitRate, int32_t channels, int32_t sampleRate,
                             double frameRate = 0.0);
// An audio-only type: the video settings are zero and are not written into the job.
OutputSettings AudioOnlySettings(int32_t audioCodec, int32_t audioBitRate, int32_t channels, int32_t sampleRate);

struct JobFile {
  std::string input;
  std::string output;
  double start = 0.0;
  double end = -1.0;  // negative: to the end of the input
};

// A job record filled as the Convert command fills it.
std::unique_ptr<ConversionJob> MakeJob(const std::vector<JobFile>& files, const OutputSettings& s);
// Starts the worker and waits for it.
void RunJob(ConversionJob& job);

// Status byte as text, for messages.
std::string StatusText(uint8_t status);

}  // namespace tovanta::test
