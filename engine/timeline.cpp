#include "engine/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tovanta {

namespace {
// A gap in the sound's timestamps under this is left alone.
constexpr double kGapSeconds = 0.020;
// Larger gaps than this are jumps of the clock, not silence.
constexpr double kJumpSeconds = 10.0;
// Where every slot needs a picture, the last one is repeated once the sound is this far
// ahead of the pictures: further than a threaded decoder holds pictures back (ten of a
// one-per-second source), nearer than what the muxer would hold of the sound.
constexpr double kSoundLeadSeconds = 20.0;
// A source may end this much before the end it stated (seconds) and still count as whole.
constexpr double kShortEndTolerance = 1.0;
// In a container that allows timestamp jumps, a packet more than this far from where its
// stream's next one was expected, or this far behind the last one, begins a new recording.
constexpr int64_t kJumpMicroseconds = 10 * 1000000LL;
constexpr int64_t kBackMicroseconds = 1000000LL / 10;

// hh:mm:ss of whole seconds.
std::string ClockText(double seconds) {
  const int64_t whole = seconds > 0.0 ? static_cast<int64_t>(seconds) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
  return text;
}
}  // namespace

void Timeline::SetRange(double start, double end, double span) {
  m_start = start;
  m_bounded = end >= 0.0;
  m_span = span;
  m_progressLength = span;
}

double Timeline::RangeSeconds(double start, double end, double span, double listed) {
  if (end >= 0.0) return std::max(span, 0.0);
  return listed > start ? listed - start : 0.0;
}

void Timeline::SetLengthToEnd(double sourceLength) {
  if (!m_bounded) m_progressLength = sourceLength > 0.0 ? sourceLength - m_start : 0.0;
}

void Timeline::OfferStreamStart(double sourceSeconds) {
  if (!m_haveOrigin || sourceSeconds < m_origin) m_origin = sourceSeconds;
  m_haveOrigin = true;
}

void Timeline::SetOriginDroppingWhatLiesBefore(double sourceSeconds) {
  m_origin = sourceSeconds;
  m_haveOrigin = true;
  m_dropBeforeStart = true;
}

void Timeline::AdoptFirstPacketTime(double sourceSeconds) {
  if (m_haveOrigin) return;
  m_origin = sourceSeconds;
  m_haveOrigin = true;
}

void Timeline::SetVideo(double period, double sourceFramePeriod) {
  m_hasVideo = true;
  m_period = period;
  if (sourceFramePeriod > 0.0) m_sourceFramePeriod = sourceFramePeriod;
  m_tickCap = m_bounded ? static_cast<int64_t>(std::ceil(m_span / period - kTimeEpsilon)) : INT64_MAX;
  m_videoDone = m_tickCap <= 0;
}

double Timeline::PictureTime(std::optional<double> sourceSeconds) {
  const double t = sourceSeconds ? *sourceSeconds - m_origin
                                 : (m_lastPictureTime < 0 ? 0.0 : m_lastPictureTime + m_sourceFramePeriod);
  m_lastPictureTime = t;
  return t;
}

bool Timeline::PictureBeforeStart(double t) const {
  return m_dropBeforeStart && t + m_sourceFramePeriod <= kTimeEpsilon;
}

int64_t Timeline::PlaceOnGrid(double t) {
  // Reference clock: where the output audio stands at this picture's time. The audio is
  // written from the origin on (a late start behind its silence), so that is the
  // picture's own source time. (The audio encoded so far is no such clock: a threaded
  // decoder hands out its first picture only after half a second of audio has gone
  // through.)
  const double reference = std::max(t, 0.0);
  const double videoTime = m_nextTick * m_period;
  if (m_videoDone || videoTime > reference + m_period + kTimeEpsilon) return -1;  // more than a period early
  int64_t slot = m_nextTick;
  if (reference > videoTime) slot += static_cast<int64_t>(std::floor((reference - videoTime) / m_period + kTimeEpsilon));
  if (slot >= m_tickCap) {
    m_videoDone = true;
    return -1;
  }
  m_nextTick = slot + 1;
  return slot;
}

void Timeline::MoveGridTo(int64_t slot) { m_nextTick = std::max(m_nextTick, slot); }

int64_t Timeline::SlotsForSound(double soundSeconds, bool all) const {
  const double soundTime = soundSeconds - (all ? 0.0 : kSoundLeadSeconds);
  if (soundTime <= 0.0) return 0;
  // At the end the pictures cover the sound (each takes the sound of its period along).
  const int64_t slots = all ? static_cast<int64_t>(std::ceil(soundTime / m_period - kTimeEpsilon))
                            : static_cast<int64_t>(std::llround(soundTime / m_period));
  return std::min(slots, m_tickCap);
}

void Timeline::SetAudio(int sampleRate) {
  m_hasAudio = true;
  m_sampleRate = sampleRate;
  m_sampleCap = m_bounded ? std::llround(m_span * sampleRate) : INT64_MAX;
  m_audioDone = m_sampleCap <= 0;
}

int64_t Timeline::SamplesBeforeStart(double t, int sampleRate) const {
  if (!m_dropBeforeStart || t >= 0.0 || sampleRate <= 0) return 0;
  return std::llround(-t * sampleRate);
}

double Timeline::LeadingSilence(std::optional<double> t) {
  m_audioStarted = true;
  // Rounded to whole samples by the queue; under half a millisecond is none.
  if (!t || *t < 0.0005) return 0.0;
  return *t;
}

double Timeline::GapSilence(std::optional<double> t, double frameSeconds) {
  if (!t) {
    m_haveNextFrameTime = false;
    return 0.0;
  }
  const double gap = m_haveNextFrameTime ? *t - m_nextFrameTime : 0.0;
  m_nextFrameTime = *t + frameSeconds;
  m_haveNextFrameTime = true;
  // Sound that resumes later than its last frame ended keeps its place beside the picture:
  // the gap is filled with silence. A fragmented MP4 without an edit list stretches its
  // first sound frame over the picture's start (AAC's priming and 2 B-frames: 57 ms).
  // Smaller gaps are timestamps' rounding; larger ones jumps of the clock.
  if (gap < kGapSeconds || gap > kJumpSeconds) return 0.0;
  return gap;
}

double Timeline::SecondsDone(double audioSeconds) const {
  const double videoSeconds = m_hasVideo ? double(m_nextTick) * m_period : 0.0;
  return std::max(audioSeconds, videoSeconds);
}

int32_t Timeline::Percent(double secondsDone, int64_t bytesRead, int64_t inputSize) const {
  if (m_progressLength <= 0.0) {
    // Without a length to the end the percentage follows the read position instead.
    if (m_bounded) return 100;
    if (inputSize > 0 && bytesRead >= 0) return static_cast<int32_t>(std::min<int64_t>(bytesRead * 100 / inputSize, 100));
    return 0;
  }
  const double percent = secondsDone * 100.0 / m_progressLength;
  return percent >= 100.0 ? 100 : static_cast<int32_t>(percent);
}

int64_t TimestampJoin::Follow(Stream stream, int64_t dts, int64_t duration) {
  int64_t further = 0;
  if (m_expected[stream] != INT64_MIN) {
    const int64_t jump = dts - m_expected[stream];
    if (jump < -kJumpMicroseconds || jump > kJumpMicroseconds || dts + kBackMicroseconds < m_latest[stream]) {
      // The new recording continues where this stream was to go on; one shift for both
      // streams, so that they stay together across the jump.
      m_shift -= jump;
      further = -jump;
      dts -= jump;
    }
  }
  m_expected[stream] = dts + std::max<int64_t>(duration, 0);
  m_latest[stream] = std::max(m_latest[stream], dts);
  return further;
}

bool EndedShort(const InputEndFacts& f, std::string* reason) {
  // Only against the length the list showed: a header's own statement may be wrong
  // (the probe tells what the file holds). Nothing timed read: the output says so itself.
  if (f.listed < 0.0 || !f.reachedAny) return false;
  // A playlist's segments may each start their clock afresh: its packets tell no length.
  if (f.playlist) return false;
  double expected = f.listed;
  if (f.rangeEnd >= 0.0) expected = std::min(expected, f.rangeEnd);
  // Streams left unread may end later than those read: then the read streams' own stated
  // lengths bound it, and without them nothing.
  if (f.anyUnread) {
    if (f.readStated < 0.0) return false;
    expected = std::min(expected, f.readStated);
  }
  if (f.reached >= expected - kShortEndTolerance) return false;
  // Compared with what the source holds now: a file still growing has more to read.
  if (f.sizeNow >= 0 && f.readUpTo >= 0 && f.sizeNow > f.readUpTo) return false;
  const bool cut = f.sizeNow >= 0 && f.sizeAtOpen >= 0 && f.sizeNow < f.sizeAtOpen;
  // A length guessed from the size and the bit rate is no statement of the source's.
  if (!cut && f.lengthFromBitRate) return false;
  *reason = "the source ended at " + ClockText(f.reached) + " of " + ClockText(expected);
  return true;
}

}  // namespace tovanta
