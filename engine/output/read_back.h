// Reading an output back before it gets its name: the whole file demuxed and every
// stream decoded. It is complete when each stream it promises is there, decodes without
// an error and lasts the converted range (within the larger of 0.1 s and one frame).
#pragma once

#include <string>

namespace tovanta {

struct WrittenDigest;

// What the output must hold.
struct ReadBackExpectation {
  bool video = false;  // a video stream
  bool audio = false;  // an audio stream
  // The source seconds converted, which each stream must last; negative: the lengths are
  // not checked.
  double range = -1.0;
  // A stream whose source ended (or began) inside the range lasts at least this much
  // instead, and at most the range (negative: the range).
  double videoAtLeast = -1.0;
  double audioAtLeast = -1.0;
  // The pictures' packets written, which must all be read back (negative: not counted):
  // a reader that skips what it cannot read leaves a gap no length shows.
  int64_t videoPackets = -1;
};

struct ReadBackResult {
  bool ok = false;
  // Why it is not complete: "video 7.96 s for a range of 4.00 s", "no audio stream",
  // "video does not decode at 1.20 s: Invalid data found when processing input" ...
  std::string reason;
  int code = 0;  // the library's code behind the reason, 0 where there is none
  double videoSeconds = 0.0;  // what each stream lasts (0 without it)
  double audioSeconds = 0.0;
  // The reading that gave this verdict: its threads, and whether it asked for small
  // pictures (made where the decoder can). What fails on several threads, or with small
  // pictures, is read again on one thread with whole pictures.
  int threads = 0;
  bool smallPictures = false;
  // The verdict came from comparing the file's packets with what their writer decoded
  // (WrittenPackets), not from decoding the file again.
  bool compared = false;
};

// The text a failed read-back gives the file: "the output did not read back: REASON".
std::string ReadBackFailure(const ReadBackResult& result);

// Reads back the file open as fd (an output before it is named), its format guessed as
// for a file called name. The video is decoded on up to 'threads' threads, its pictures
// made at an eighth of their size where the decoder can (the check needs their times and
// the decoder's verdict on the bit stream, not their pixels); an output that fails so is
// read again whole. Where written holds what the output's writer decoded, a file whose
// every packet matches it passes on the file's times alone; any other is decoded.
ReadBackResult ReadBackDescriptor(int fd, const std::string& name, const ReadBackExpectation& expected,
                                  int threads, const WrittenDigest* written = nullptr);
// The same for the file at path (an output already there, which may be anything: its
// pictures are made whole), opened as a source is.
ReadBackResult ReadBackFile(const std::string& path, const ReadBackExpectation& expected, int threads);

}  // namespace tovanta
