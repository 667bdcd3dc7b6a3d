#include "engine/file_conversion.h"

#include "engine/av_util.h"

namespace tovanta {

FileConversion::FileConversion(ConversionJob& job, int index, StaleTemporaryCleanup* cleanup)
    : m_job(job), m_index(index), m_cleanup(cleanup), m_preview(&job.m_bPreviewShowing, &job.m_bStopPreview, &job.m_nPreviewPicturesDrawn) {}

FileConversion::~FileConversion() {
  StopReader();
  m_preview.Stop();
  if (m_published) return;
  // A failed, empty or unfinished output is no media file: do not leave it behind (the
  // output file removes what it made when it goes), and name none.
  m_output.reset();
  m_job.m_outputFiles[m_index].clear();
}

bool FileConversion::Fail(const std::string& step, int err, const std::string* library) {
  m_job.m_byFileStatus[m_index] = kStatusFailed;
  std::string& reason = m_job.m_failReasons[m_index];
  if (reason.empty()) {
    if (static_cast<size_t>(m_index) < m_job.m_failCodes.size() && err < 0) m_job.m_failCodes[m_index] = err;
    const std::string said = library ? *library : TakeLibraryMessage();
    if (MeansOutOfMemory(err, said)) {
      if (static_cast<size_t>(m_index) < m_job.m_failCodes.size()) m_job.m_failCodes[m_index] = AVERROR(ENOMEM);
      reason = kOutOfMemory;
      return false;
    }
    reason = step;
    if (err < 0) reason += ": " + AvErrorText(err);
    if (!said.empty()) reason += " (" + said + ")";
  }
  return false;
}

int FileConversion::InterruptCallback(void* opaque) {
  auto* self = static_cast<FileConversion*>(opaque);
  if (!self->m_looping) return 0;
  return self->m_job.m_bStop.load(std::memory_order_relaxed) || self->m_readerHalt.load(std::memory_order_relaxed)
             ? 1
             : 0;
}

}  // namespace tovanta
