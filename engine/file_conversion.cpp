#include "engine/file_conversion.h"

#include <algorithm>

namespace tovanta {

ThreadPlan FilePlan(const ConversionJob& job, int index) {
  // Files start in list order, so the files still to start are those from this one on.
  return job.m_plan.ForFile(std::clamp(job.m_nFileCount, 0, kMaxFiles) - index);
}

FileConversion::FileConversion(ConversionJob& job, int index, StaleTemporaryCleanup* cleanup)
    : m_job(job),
      m_index(index),
      m_plan(FilePlan(job, index)),
      m_failure(job, index),
      m_writer(job, m_plan, index, m_failure, m_timeline, cleanup),
      m_reader(job, m_failure),
      m_preview(&job.m_bPreviewShowing, &job.m_bStopPreview, &job.m_nPreviewPicturesDrawn) {}

FileConversion::~FileConversion() {
  // The reading thread ends before anything it reads goes; the preview before the output.
  m_reader.Stop();
  m_preview.Stop();
}

}  // namespace tovanta
