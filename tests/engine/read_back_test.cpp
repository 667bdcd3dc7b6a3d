// Reading an output back before it is named: a whole file passes; a cut, stretched,
// incomplete or damaged one fails with what is wrong with it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/output/read_back.h"
#include "engine/output/written_packets.h"
#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

// 4 s of pictures and sound, as type 0 writes them.
std::string GoodMp4() {
  return Fixture("readback_good_4s.mp4",
                 VideoSource(320, 240, 25, 4) + " " + ToneSource(440, 44100, 2, 4) + " -c:v mpeg4 -c:a aac");
}
std::string GoodAvi() {
  return Fixture("readback_good_4s.avi",
                 VideoSource(320, 240, 25, 4) + " " + ToneSource(440, 44100, 2, 4) + " -c:v mpeg4 -c:a mp3");
}

// The first 'keep' of the file's bytes.
std::string Cut(const TempDir& dir, const std::string& from, double keep, const std::string& name) {
  const std::string bytes = ReadBytes(from);
  const std::string to = dir / name;
  WriteBytes(to, bytes.substr(0, static_cast<size_t>(bytes.size() * keep)));
  return to;
}

// The file with a run of noise over its middle.
std::string Damaged(const TempDir& dir, const std::string& from, const std::string& name) {
  std::string bytes = ReadBytes(from);
  uint32_t x = 12345;
  for (size_t i = bytes.size() * 2 / 5; i < bytes.size() * 3 / 5; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(x >> 24);
  }
  const std::string to = dir / name;
  WriteBytes(to, bytes);
  return to;
}

// Reads the file back as an output before it has its name: through its descriptor, its
// pictures made small where the decoder can.
ReadBackResult ReadBackOfOutput(const std::string& path, const ReadBackExpectation& e, int threads) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  const ReadBackResult r = ReadBackDescriptor(fd, path, e, threads);
  close(fd);
  return r;
}

ReadBackExpectation Both(double range) {
  ReadBackExpectation e;
  e.video = e.audio = true;
  e.range = range;
  return e;
}

TEST(ReadBack, WholeOutputsPassWithTheirLengths) {
  for (const std::string& path : {GoodMp4(), GoodAvi()}) {
    SCOPED_TRACE(path);
    const ReadBackResult r = ReadBackFile(path, Both(4.0), 2);
    EXPECT_TRUE(r.ok) << r.reason;
    EXPECT_NEAR(r.videoSeconds, 4.0, 0.05);
    EXPECT_NEAR(r.audioSeconds, 4.0, 0.05);
    // A range the file does not last is no pass, whichever side it misses.
    EXPECT_FALSE(ReadBackFile(path, Both(3.5), 2).ok);
    EXPECT_FALSE(ReadBackFile(path, Both(4.5), 2).ok);
    // Without a range only the streams and their decoding count.
    EXPECT_TRUE(ReadBackFile(path, Both(-1.0), 2).ok);
  }
}

TEST(ReadBack, StreamEndingInsideTheRangeLastsItsOwnPart) {
  // The sound of a source that ends at 3 s, in a range of 4 s.
  const std::string src = Fixture("readback_short_sound.mp4", VideoSource(320, 240, 25, 4) + " " +
                                                                  ToneSource(440, 44100, 2, 3) + " -c:v mpeg4 -c:a aac");
  ReadBackExpectation e = Both(4.0);
  EXPECT_FALSE(ReadBackFile(src, e, 1).ok);
  e.audioAtLeast = 3.0;
  const ReadBackResult r = ReadBackFile(src, e, 1);
  EXPECT_TRUE(r.ok) << r.reason;
  // The allowance never lets a stream outlast the range.
  e.range = 3.0;
  EXPECT_FALSE(ReadBackFile(src, e, 1).ok);
}

struct BadCase {
  const char* name;
  std::string (*make)(const TempDir& dir);
  ReadBackExpectation expected;
  const char* reason;  // what the reason must say
};

const BadCase kBadCases[] = {
    {"truncated_avi", [](const TempDir& d) { return Cut(d, GoodAvi(), 0.5, "cut.avi"); }, Both(4.0), "video does not decode at "},
    {"truncated_mp4", [](const TempDir& d) { return Cut(d, GoodMp4(), 0.9, "cut.mp4"); }, Both(4.0),
     "it does not open: "},
    {"video_twice_its_sound",
     [](const TempDir&) {
       return Fixture("readback_8s_video_4s_sound.mp4", VideoSource(320, 240, 25, 8) + " " +
                                                            ToneSource(440, 44100, 2, 4) + " -c:v mpeg4 -c:a aac");
     },
     Both(4.0), "video 8.00 s for a range of 4.00 s"},
    {"missing_sound",
     [](const TempDir&) { return Fixture("readback_pictures_only.mp4", VideoSource(320, 240, 25, 4) + " -c:v mpeg4"); },
     Both(4.0), "no audio stream"},
    {"missing_pictures",
     [](const TempDir&) { return Fixture("readback_sound_only.m4a", ToneSource(440, 44100, 2, 4) + " -c:a aac"); },
     Both(4.0), "no video stream"},
    {"damaged_middle", [](const TempDir& d) { return Damaged(d, GoodMp4(), "damaged.mp4"); }, Both(4.0), " does not decode at "},
    {"damaged_middle_avi", [](const TempDir& d) { return Damaged(d, GoodAvi(), "damaged.avi"); }, Both(4.0), "video does not decode at "},
    {"not_media", [](const TempDir& d) {
       WriteBytes(d / "text.mp4", "nothing but text\n");
       return d / "text.mp4";
     },
     Both(4.0), "it does not open: "},
};

TEST(ReadBack, BrokenOutputsFailWithTheReason) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = c.make(dir);
    const ReadBackResult r = ReadBackFile(path, c.expected, 2);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    EXPECT_EQ(ReadBackFailure(r), "the output did not read back: " + r.reason);
  }
}

// Reads path on one thread, then on two and four: each passes on the threads it was given
// (not read again on one), with the lengths one thread gives.
void ExpectTheSameOnSeveralThreads(const std::string& path, const ReadBackExpectation& e, double seconds) {
  const ReadBackResult one = ReadBackFile(path, e, 1);
  ASSERT_TRUE(one.ok) << one.reason;
  EXPECT_NEAR(e.video ? one.videoSeconds : one.audioSeconds, seconds, 0.05);
  for (int threads : {2, 4}) {
    const ReadBackResult several = ReadBackFile(path, e, threads);
    EXPECT_TRUE(several.ok) << several.reason;
    EXPECT_EQ(several.threads, threads) << "read again on one thread";
    EXPECT_EQ(several.videoSeconds, one.videoSeconds) << threads << " threads";
    EXPECT_EQ(several.audioSeconds, one.audioSeconds) << threads << " threads";
  }
}

TEST(ReadBack, SoundOnSeveralThreadsCountsAsOnOne) {
  // 20 s: several runs of packets, each decoded on its own after the packets before it.
  const std::string mp3 = Fixture("readback_tone_20s.mp3", ToneSource(440, 44100, 2, 20) + " -c:a libmp3lame -b:a 80k");
  const std::string aac = Fixture("readback_tone_20s.m4a", ToneSource(440, 44100, 2, 20) + " -c:a aac");
  // WMA's decoder gives a packet's frames only once the next packet has come.
  const std::string wma = Fixture("readback_tone_20s.wma", ToneSource(440, 44100, 2, 20) + " -c:a wmav1 -b:a 80k");
  ReadBackExpectation sound;
  sound.audio = true;
  sound.range = 20.0;
  for (const std::string& path : {mp3, aac, wma}) {
    SCOPED_TRACE(path);
    ExpectTheSameOnSeveralThreads(path, sound, 20.0);
    // Damage far into the file is found there, on any number of threads.
    TempDir dir;
    const std::string damaged = Damaged(dir, path, "damaged" + path.substr(path.rfind('.')));
    for (int threads : {1, 4}) {
      const ReadBackResult r = ReadBackFile(damaged, sound, threads);
      EXPECT_FALSE(r.ok) << threads << " threads";
      // The ASF reader skips what it cannot read: the sound comes out short.
      EXPECT_TRUE(r.reason.find("audio does not decode at ") != std::string::npos ||
                  r.reason.find(" for a range of 20.00 s") != std::string::npos)
          << r.reason;
    }
  }
}

TEST(ReadBack, PicturesOnSeveralThreadsCountAsOnOne) {
  // 20 s with a key frame every 12 pictures: several runs, each decoded apart from its key
  // frame, in the codecs and containers the types write; and one stream whose pictures
  // come out of order (B-frames), which is read in one piece.
  struct Case {
    const char* name;
    const char* args;
  };
  const Case cases[] = {
      {"mpeg4.mp4", "-c:v mpeg4 -g 12"},
      {"h263.3gp", "-c:v h263 -s 176x144 -g 12"},
      {"flv1.flv", "-c:v flv -g 12"},
      {"wmv1.wmv", "-c:v wmv1 -g 12"},
      {"wmv2.wmv", "-c:v wmv2 -g 12"},
      {"h264.mp4", "-c:v libx264 -profile:v baseline -g 12"},
      {"mpeg4_bframes.avi", "-c:v mpeg4 -bf 2 -g 12"},
  };
  ReadBackExpectation pictures;
  pictures.video = true;
  pictures.range = 20.0;
  pictures.videoPackets = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        Fixture(std::string("readback_pictures_20s_") + c.name, VideoSource(320, 240, 25, 20) + " " + c.args);
    ExpectTheSameOnSeveralThreads(path, pictures, 20.0);
    // Read back as a new output, with small pictures: the same verdict and lengths.
    const ReadBackResult whole = ReadBackFile(path, pictures, 1);
    for (int threads : {1, 4}) {
      const ReadBackResult small = ReadBackOfOutput(path, pictures, threads);
      EXPECT_TRUE(small.ok) << small.reason;
      EXPECT_TRUE(small.smallPictures) << "read again whole";
      EXPECT_EQ(small.videoSeconds, whole.videoSeconds) << threads << " threads";
    }
    // Damage in the middle is found on any number of threads, and at the same place; where
    // the reader skips what it cannot read (FLV, ASF), by the pictures missing; and with
    // small pictures too.
    TempDir dir;
    const std::string damaged = Damaged(dir, path, std::string("damaged_") + c.name);
    const ReadBackResult damagedOne = ReadBackFile(damaged, pictures, 1);
    EXPECT_FALSE(damagedOne.ok);
    EXPECT_TRUE(damagedOne.reason.find("video does not decode at ") == 0 ||
                damagedOne.reason.find(" of 500 pictures written") != std::string::npos)
        << damagedOne.reason;
    const ReadBackResult damagedSeveral = ReadBackFile(damaged, pictures, 4);
    EXPECT_EQ(damagedSeveral.ok, damagedOne.ok);
    EXPECT_EQ(damagedSeveral.reason, damagedOne.reason);
    EXPECT_EQ(damagedSeveral.videoSeconds, damagedOne.videoSeconds);
    for (int threads : {1, 4}) {
      const ReadBackResult damagedSmall = ReadBackOfOutput(damaged, pictures, threads);
      EXPECT_FALSE(damagedSmall.ok) << threads << " threads";
      EXPECT_FALSE(damagedSmall.smallPictures) << "a failure is the whole pictures' verdict";
      EXPECT_EQ(damagedSmall.reason, damagedOne.reason);
    }
  }
}

TEST(ReadBack, PicturesWithOneKeyFrameAreReadInOnePiece) {
  // 2250 pictures after a single key frame: no run could end, so the reading does not
  // hold them all as one; it reads them again on one thread, with the same verdict.
  const std::string path = Fixture("readback_one_key_frame_45s.mp4",
                                   VideoSource(160, 120, 50, 45) +
                                       " -c:v libx264 -preset ultrafast -profile:v baseline -g 100000 -sc_threshold 0");
  ReadBackExpectation pictures;
  pictures.video = true;
  pictures.range = 45.0;
  pictures.videoPackets = 2250;
  const ReadBackResult one = ReadBackFile(path, pictures, 1);
  ASSERT_TRUE(one.ok) << one.reason;
  const ReadBackResult several = ReadBackFile(path, pictures, 4);
  EXPECT_TRUE(several.ok) << several.reason;
  EXPECT_EQ(several.threads, 1);
  EXPECT_EQ(several.videoSeconds, one.videoSeconds);
}

TEST(WrittenPacketDigests, AnyChangeShowsAndTheSetUpMustMatch) {
  using Bytes = std::vector<uint8_t>;
  const Bytes frame = {0x12, 0x34, 0x00, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x01, 0x00};
  auto digest = [](const Bytes& b) { return PacketDigest(b.data(), static_cast<int>(b.size())); };
  Bytes changed = frame, longer = frame, shorter = frame;
  changed[5] ^= 0x10;
  longer.push_back(0);
  shorter.pop_back();
  EXPECT_NE(digest(changed), digest(frame));
  EXPECT_NE(digest(longer), digest(frame));  // a zero byte more
  EXPECT_NE(digest(shorter), digest(frame));
  EXPECT_EQ(digest(Bytes(frame)), digest(frame));

  // The set-up: the file's stream must set its decoder up as the written bytes did.
  const Bytes wma = {0, 0, 0, 0, 0x0f, 0x00};
  Bytes padded = wma, notPadding = wma, other = wma;
  padded.push_back(0);
  notPadding.push_back(7);
  other[4] = 0x0e;
  struct SetUpCase {
    const char* what;
    AVCodecID codec;
    Bytes written, file;
    bool same;
  };
  const SetUpCase cases[] = {
      {"the same bytes", AV_CODEC_ID_WMAV2, wma, wma, true},
      {"padded with zeros", AV_CODEC_ID_WMAV2, wma, padded, true},
      {"a byte more", AV_CODEC_ID_WMAV2, wma, notPadding, false},
      {"a byte less", AV_CODEC_ID_WMAV2, padded, wma, false},
      {"another byte", AV_CODEC_ID_WMAV2, wma, other, false},
      {"none in the file", AV_CODEC_ID_WMAV2, wma, {}, false},
      {"MPEG audio reads none", AV_CODEC_ID_MP3, {}, wma, true},
  };
  for (const SetUpCase& c : cases) {
    SCOPED_TRACE(c.what);
    AVCodecParameters* par = avcodec_parameters_alloc();
    par->codec_id = c.codec;
    if (!c.file.empty()) {
      par->extradata = static_cast<uint8_t*>(av_mallocz(c.file.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      std::copy(c.file.begin(), c.file.end(), par->extradata);
      par->extradata_size = static_cast<int>(c.file.size());
    }
    EXPECT_EQ(SameSetUp(c.codec, c.written, par), c.same);
    avcodec_parameters_free(&par);
  }
  // Another codec is never the same set-up.
  AVCodecParameters* par = avcodec_parameters_alloc();
  par->codec_id = AV_CODEC_ID_WMAV1;
  EXPECT_FALSE(SameSetUp(AV_CODEC_ID_MP3, {}, par));
  avcodec_parameters_free(&par);
}

TEST(ReadBack, ReadsAnUnnamedFileThroughItsWriter) {
  // An output before it has a name: open for writing only, never linked into the folder.
  TempDir dir;
  const int fd = open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string bytes = ReadBytes(GoodMp4());
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The writer's position stays where it was.
  const off_t before = lseek(fd, 0, SEEK_CUR);
  const ReadBackResult r = ReadBackDescriptor(fd, dir / "clip.mp4", Both(4.0), 4);
  EXPECT_TRUE(r.ok) << r.reason;
  EXPECT_NEAR(r.videoSeconds, 4.0, 0.05);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), before);
  close(fd);
  EXPECT_TRUE(FolderNames(dir.path()).empty());
}

}  // namespace
}  // namespace tovanta::test
