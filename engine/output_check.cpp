// Whether an output is complete: what the finished output must hold to read back before
// it is named, and an output already under the name, where the job skips what is done.
// The reader tells what the source held, the timeline the range, the writer what it wrote.
#include <sys/stat.h>

#include <algorithm>

#include "engine/av_util.h"
#include "engine/file_conversion.h"
#include "engine/media_duration.h"
#include "engine/output/finished_output.h"
#include "engine/output/read_back.h"

namespace tovanta {

ReadBackExpectation FileConversion::ExpectedOutput() const {
  // A stream the source declares but gives nothing of (an empty sound track) is absent.
  ReadBackExpectation expected;
  expected.video = m_writer.Wrote(true);
  expected.audio = m_writer.Wrote(false);
  if (expected.video) expected.videoPackets = m_writer.VideoPacketsWritten();
  if (!m_timeline.HaveOrigin()) return expected;
  const double origin = m_timeline.Origin();
  using Kind = DecodedQueue::Kind;
  // Where the source's stream ends, seconds from the origin; sound lasts at least its
  // samples.
  auto ends = [&](const InputReader::ReadExtent& e) { return std::max(e.end, e.start + e.decodedSeconds) - origin; };
  // The range is what the source held of the streams used, within the trim.
  double reached = -1.0;
  for (Kind kind : {Kind::kVideo, Kind::kAudio}) {
    const InputReader::ReadExtent& e = m_reader.Extent(kind);
    if (m_writer.Wrote(kind == Kind::kVideo) && e.any) reached = std::max(reached, ends(e));
  }
  if (reached < 0.0) return expected;
  expected.range = m_timeline.Bounded() ? std::min(m_timeline.Span(), reached) : reached;
  // A stream the source holds less of lasts only that.
  auto atLeast = [&](Kind kind) {
    const InputReader::ReadExtent& e = m_reader.Extent(kind);
    if (!e.any) return -1.0;
    return std::min(expected.range, ends(e)) - std::max(0.0, e.start - origin);
  };
  expected.videoAtLeast = atLeast(Kind::kVideo);
  expected.audioAtLeast = atLeast(Kind::kAudio);
  return expected;
}

bool FileConversion::SkipCompleteOutput() {
  if (m_job.m_ifOutputExists != ConversionJob::IfOutputExists::kSkip) return false;
  if (static_cast<size_t>(m_index) >= m_job.m_skipped.size()) return false;
  const std::string existing = FitOutputName(m_job.m_outputFiles[m_index]);
  struct stat st;
  if (stat(existing.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

  // What this file's output would hold: its streams, the source's length within the range.
  const AVFormatContext* input = m_reader.Context();
  ReadBackExpectation expected;
  expected.video = m_reader.VideoIndex() >= 0;
  expected.audio = m_reader.AudioIndex() >= 0;
  const double start = m_job.m_dStartTime[m_index];
  const double length = m_reader.StatedLength();
  double range = length > 0.0 ? length - start : -1.0;
  if (m_job.m_dEndTime[m_index] >= 0.0) range = range >= 0.0 ? std::min(range, m_job.m_dSpan[m_index]) : m_job.m_dSpan[m_index];
  if (range <= 0.0) return false;  // nothing to measure it by: it converts
  expected.range = range;
  const double inputStart = input->start_time != AV_NOPTS_VALUE ? input->start_time / 1e6 : 0.0;
  auto atLeast = [&](int index) {
    if (index < 0) return -1.0;
    const AVStream* s = input->streams[index];
    if (s->duration == AV_NOPTS_VALUE || s->duration <= 0 || s->start_time == AV_NOPTS_VALUE) return -1.0;
    const double begins = s->start_time * av_q2d(s->time_base) - inputStart - start;
    const double ends = begins + s->duration * av_q2d(s->time_base);
    return std::min(range, ends) - std::max(0.0, begins);
  };
  expected.videoAtLeast = atLeast(m_reader.VideoIndex());
  expected.audioAtLeast = atLeast(m_reader.AudioIndex());
  const ReadBackResult result = ReadBackFile(existing, expected, ReadBackThreads(m_job));
  TakeLibraryMessage();
  if (!result.ok) {  // not complete: converted under the next free name
    NoteIncompleteOutput(m_job, m_index, existing, result);
    return false;
  }

  m_writer.KeepExisting(existing);
  m_job.m_skipped[static_cast<size_t>(m_index)] = 1;
  m_job.m_byFileStatus[m_index] = kStatusConverted;
  return true;
}

}  // namespace tovanta
