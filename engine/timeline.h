// A file's timeline: where conversion begins on the source's clock (the origin), the
// range it covers, where each picture goes on the output's frame-rate grid, the silence
// the sound needs before it and across gaps, the percentage, and whether the source
// ended short. Plain numbers only: the conversion thread asks it, the reading thread
// keeps its own TimestampJoin, and neither holds a library handle here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovanta {

class Timeline {
 public:
  // The range on the source's clock: start seconds, end (negative: to the end of the
  // input) and the span to convert from the start.
  void SetRange(double start, double end, double span);
  // The source seconds a range converts as the list tells: its span, or to the end the
  // listed length from the start (0 unknown).
  static double RangeSeconds(double start, double end, double span, double listed);
  double Start() const { return m_start; }
  bool Bounded() const { return m_bounded; }
  double Span() const { return m_span; }
  // The source seconds the file converts: its span, or to the end of the input the
  // length from the start (0 unknown). The percentage is counted against it.
  void SetLengthToEnd(double sourceLength);
  double ProgressLength() const { return m_progressLength; }

  // The origin, kept here only: the source time (seconds) that becomes 0 in the output.
  // A stream start offered from the beginning moves it to the earliest one; a reading
  // from the beginning after a failed seek fixes it at the start and drops what lies
  // before; otherwise the first timed packet sets it.
  void OfferStreamStart(double sourceSeconds);
  void SetOriginDroppingWhatLiesBefore(double sourceSeconds);
  void AdoptFirstPacketTime(double sourceSeconds);
  bool HaveOrigin() const { return m_haveOrigin; }
  double Origin() const { return m_origin; }
  bool DropsBeforeStart() const { return m_dropBeforeStart; }

  // Pictures. The grid has one slot per period of the output's frame rate; a bounded
  // range ends at the slot that reaches its span.
  void SetVideo(double period, double sourceFramePeriod);
  bool VideoDone() const { return !m_hasVideo || m_videoDone; }
  // A picture's time from the origin: its own, or where it has none, one source frame
  // after the last picture. Source seconds in, output seconds out.
  double PictureTime(std::optional<double> sourceSeconds);
  // A picture that ends before the start (read from the beginning after a failed seek).
  bool PictureBeforeStart(double t) const;
  // The frame-rate rule: the slot of a picture at t, or -1 when it is dropped (it would
  // start more than a period early, or lies past the range).
  int64_t PlaceOnGrid(double t);
  // Slots from 'from' on are taken by repeated pictures: the rule places later ones after.
  void MoveGridTo(int64_t slot);
  int64_t NextSlot() const { return m_nextTick; }
  // Where each picture takes a slot whatever its time (a still, sound that outlasts its
  // pictures): the slots the last picture is repeated up to, sound of that many seconds
  // encoded; all: up to its end, else while it runs far ahead.
  int64_t SlotsForSound(double soundSeconds, bool all) const;

  // Sound.
  void SetAudio(int sampleRate);
  bool AudioDone() const { return !m_hasAudio || m_audioDone; }
  void EndAudio() { m_audioDone = true; }
  // Samples the range holds (INT64_MAX to the end of the input).
  int64_t SampleCap() const { return m_sampleCap; }
  // Samples (at the frame's own rate) to leave out of a frame at t that begins before
  // the start, where what lies before it is dropped.
  int64_t SamplesBeforeStart(double t, int sampleRate) const;
  // Silence before the first samples, which come at t (none when untimed): sound that
  // starts after the origin keeps its distance from the picture.
  double LeadingSilence(std::optional<double> t);
  bool AudioStarted() const { return m_audioStarted; }
  // Silence for a gap in the sound's timestamps before a frame of that many seconds at
  // t (untimed: none, and the next is not compared).
  double GapSilence(std::optional<double> t, double frameSeconds);

  // Every stream present has reached the end of a bounded range.
  bool RangeCovered() const { return m_bounded && VideoDone() && AudioDone(); }
  // The source seconds converted: the further of the sound encoded and the pictures placed.
  double SecondsDone(double audioSeconds) const;
  // The percentage: of the progress length, or without one, of the bytes read (a bounded
  // range without length is done at once).
  int32_t Percent(double secondsDone, int64_t bytesRead, int64_t inputSize) const;

  static constexpr double kTimeEpsilon = 1e-6;

 private:
  double m_start = 0.0, m_span = 0.0, m_progressLength = 0.0;
  bool m_bounded = true;

  bool m_haveOrigin = false;
  double m_origin = 0.0;
  bool m_dropBeforeStart = false;

  bool m_hasVideo = false, m_videoDone = false;
  double m_period = 0.04, m_sourceFramePeriod = 0.04;
  int64_t m_nextTick = 0, m_tickCap = 0;
  double m_lastPictureTime = -1.0;

  bool m_hasAudio = false, m_audioDone = false;
  int m_sampleRate = 0;
  int64_t m_sampleCap = 0;
  bool m_audioStarted = false;
  bool m_haveNextFrameTime = false;
  double m_nextFrameTime = 0.0;
};

// Recordings joined end to end in a container that allows timestamp jumps: one timeline
// is kept across each jump by shifting every packet after it. Microseconds throughout.
class TimestampJoin {
 public:
  enum Stream { kVideo = 0, kAudio = 1 };
  // The shift every packet read now takes first.
  int64_t Shift() const { return m_shift; }
  // A packet of that stream at dts (already shifted) lasting 'duration': the further
  // shift it and all after it take (0 when it continues its stream).
  int64_t Follow(Stream stream, int64_t dts, int64_t duration);

 private:
  int64_t m_shift = 0;
  int64_t m_expected[2] = {INT64_MIN, INT64_MIN};
  int64_t m_latest[2] = {INT64_MIN, INT64_MIN};
};

// What the reading side knows at the end of the input, for the check of a short end.
struct InputEndFacts {
  double listed = -1.0;       // the length the file list showed (negative: unknown)
  double rangeEnd = -1.0;     // a bounded range's end (negative: to the end)
  bool reachedAny = false;    // a timed packet was read
  double reached = 0.0;       // the latest packet end read, from the input's start
  bool playlist = false;      // segments that may each start their clock afresh
  bool anyUnread = false;     // streams left unread (pictures of an audio-only type)
  double readStated = -1.0;   // the longest stated length of the streams read
  int64_t sizeNow = -1, readUpTo = -1, sizeAtOpen = -1;
  bool lengthFromBitRate = false;  // the length was guessed from the size and bit rate
};
// True, with the reason, when the source ended more than a second before the length the
// list showed (or the range's end) and holds nothing more to read (a file cut short; one
// still growing is not).
bool EndedShort(const InputEndFacts& facts, std::string* reason);

}  // namespace tovanta
