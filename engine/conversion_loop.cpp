// The conversion loop of one file: each frame the reading thread decodes goes to the
// writer at its time on the timeline; the file's progress into its slot; the preview.
#include <algorithm>
#include <string>

#include "engine/av_util.h"
#include "engine/file_conversion.h"
#include "engine/input/source_input.h"

namespace tovanta {

bool FileConversion::FirstUnfinished() const {
  return m_job.m_nCurrentFile.load(std::memory_order_acquire) == m_index;
}

bool FileConversion::FirstConverting() const {
  return m_job.m_nPreviewFile.load(std::memory_order_acquire) == m_index;
}

void FileConversion::ShowPreview(const AVFrame* frame) {
  if (!m_job.m_bPreview) return;
  // The files before this one have ended their conversion and shut their preview down
  // (the index moves past a file only after that), so one SDL is up at a time. After a
  // stop none starts.
  if (!m_previewTried && !m_job.m_bStop.load(std::memory_order_relaxed) && FirstConverting()) {
    m_previewTried = true;
    // Without a display the file converts without preview.
    m_preview.Start(m_job.m_nPreviewWidth, m_job.m_nPreviewHeight,
                    m_job.m_bPreviewPictures ? &m_job.m_previewPicture : nullptr);
  }
  if (frame && !m_job.m_bStopPreview.load(std::memory_order_relaxed)) m_preview.Show(frame);
}

void FileConversion::ReportProgress(std::optional<int32_t> percent) {
  FileProgressSlot slot;
  slot.state = FileState::kConverting;
  slot.secondsTotal = m_timeline.ProgressLength();
  slot.secondsDone = m_timeline.SecondsDone(m_writer.AudioSeconds());
  if (slot.secondsTotal > 0.0) slot.secondsDone = std::min(slot.secondsDone, slot.secondsTotal);
  slot.percent = percent ? *percent : m_timeline.Percent(slot.secondsDone, m_readPosition, m_reader.InputSize());
  // The record shows it as m_nFileProgress while this file is the first unfinished one.
  m_job.SetFileSlot(m_index, slot);
}

void FileConversion::Convert() {
  const double start = m_job.m_dStartTime[m_index];
  m_timeline.SetRange(start, m_job.m_dEndTime[m_index], m_job.m_dSpan[m_index]);
  // Without a stated end the percentage follows the input's own length (or its bytes).
  if (!m_timeline.Bounded()) m_timeline.SetLengthToEnd(m_reader.StatedLength());
  m_writer.PrepareTiming();
  FileProgressSlot slot = m_job.FileSlot(m_index);
  slot.state = FileState::kConverting;
  slot.secondsTotal = m_timeline.ProgressLength();
  m_job.SetFileSlot(m_index, slot);

  ShowPreview(nullptr);

  const bool endOfInput = m_reader.SeekToStart(start, m_timeline) && ConvertPackets();
  Finish(endOfInput);
}

void FileConversion::CheckEnd(const DecodedQueue::Item& end) {
  std::string shortEnd;
  if (m_reader.RefusedAFile()) {
    Fail(std::string("reading the input: ") + kReferringPlaylist);
  } else if (end.error < 0) {
    Fail("reading the input", end.error, &end.libraryMessage);
  } else if (end.endOfInput) {
    const double rangeEnd = m_timeline.Bounded() ? m_job.m_dEndTime[m_index] : -1.0;
    if (EndedShort(m_reader.EndFacts(m_job.m_dListedDuration[m_index], rangeEnd), &shortEnd)) Fail(shortEnd);
  }
}

bool FileConversion::ConvertPackets() {
  // The reading thread keeps the decoders fed while this thread filters and encodes; the
  // job's plan bounds the pictures and sounds it may run ahead by.
  if (!m_reader.Start(m_plan.decodedPictures, m_plan.decodedSounds)) return false;
  bool endOfInput = false;
  bool previewStopped = false;
  DecodedQueue::Item item;
  while (m_reader.Next(&item)) {
    if (!previewStopped && m_job.m_bStop.load(std::memory_order_relaxed)) {
      // The reader drains the decoders after a stop; the preview ends at once.
      m_preview.Stop();
      previewStopped = true;
    }
    if (item.kind == DecodedQueue::Kind::kEnd) {
      endOfInput = item.endOfInput;
      CheckEnd(item);
      break;
    }
    if (item.haveFirstTime) m_timeline.AdoptFirstPacketTime(item.firstTime);
    m_readPosition = item.readPosition;
    AVFrame* frame = item.frame.get();
    const bool ok = item.kind == DecodedQueue::Kind::kVideo ? OnVideoFrame(frame) : OnAudioFrame(frame);
    item.frame.reset();
    ReportProgress();
    // A failed step (scaling, resampling, encoding, writing) ends the file at once.
    if (!ok || Failed() || m_timeline.RangeCovered()) break;
  }
  m_reader.Stop();
  if (m_reader.OutOfMemory()) Fail(kOutOfMemory);
  return endOfInput;
}

bool FileConversion::OnVideoFrame(const AVFrame* frame) {
  m_writer.CountFrame(true);
  // The picture's own time, counted from where conversion began.
  const double t = m_timeline.PictureTime(m_reader.SourceTime(DecodedQueue::Kind::kVideo, frame));
  // Read from the beginning after a failed seek: pictures that end before the start go.
  if (m_timeline.PictureBeforeStart(t)) return true;
  ShowPreview(frame);
  return m_writer.OnVideoFrame(frame, t);
}

bool FileConversion::OnAudioFrame(const AVFrame* frame) {
  m_writer.CountFrame(false);
  std::optional<double> t = m_reader.SourceTime(DecodedQueue::Kind::kAudio, frame);
  if (t) *t -= m_timeline.Origin();
  return m_writer.OnAudioFrame(frame, t);
}

void FileConversion::Finish(bool endOfInput) {
  // A stop that came once the whole range (or the whole input) was read ends nothing early.
  const bool stopped = m_job.m_bStop.load(std::memory_order_relaxed) && !endOfInput && !m_timeline.RangeCovered();
  if (!Failed()) m_writer.Drain(endOfInput);

  // An output is kept only when it holds something of every stream it promised. A
  // stopped file that has not got that far leaves nothing and stays unfinished.
  const std::string missing = Failed() ? std::string() : m_writer.MissingContent();
  if (!missing.empty() && !stopped) Fail(missing);
  const bool keep = !Failed() && missing.empty();
  const int ret = m_writer.Close(keep);
  m_preview.Stop();
  if (keep && ret < 0) {
    // Without its trailer the output does not play: the file has failed.
    Fail("writing the output trailer", ret);
  } else if (keep) {
    ReportProgress(100);
    // The output is read back and named by what holds it from now on (on a thread of
    // its own while the next file converts); it sets the file's status.
    FinishedOutput::Facts facts;
    facts.requestedPath = m_writer.RequestedPath();
    facts.chosenPath = m_writer.ChosenPath();
    facts.partial = stopped;
    if (!stopped) facts.expected = ExpectedOutput();
    facts.memoryWasShort = !stopped && m_job.m_bVerifyOutputs && MemoryIsShort();
    if (!stopped) facts.written = m_writer.TakeWrittenPackets();
    m_finished = std::make_unique<FinishedOutput>(m_job, m_index, m_writer.HandOverFile(), std::move(facts));
  }
}

}  // namespace tovanta
