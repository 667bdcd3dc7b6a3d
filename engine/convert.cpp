// The worker: converts the job's files one after another.
#include <algorithm>

#include "engine/file_conversion.h"
#include "engine/job_record.h"

namespace tovanta {

void ConvertThreadProc(ConversionJob* job) {
  const int count = std::clamp(job->m_nFileCount, 0, kMaxFiles);
  for (int i = 0; i < count; ++i) job->m_byFileStatus[i] = kStatusPending;
  // A record whose path lists are short gets empty paths, which fail to open.
  if (static_cast<int>(job->m_inputFiles.size()) < count) job->m_inputFiles.resize(count);
  if (static_cast<int>(job->m_outputFiles.size()) < count) job->m_outputFiles.resize(count);
  if (static_cast<int>(job->m_failReasons.size()) < count) job->m_failReasons.resize(count);
  job->m_nCurrentFile.store(0, std::memory_order_release);
  if (count <= 0) return;

  for (int i = 0; i < count; ++i) {
    if (job->m_bStop.load(std::memory_order_relaxed)) return;  // after a stop no file starts
    job->m_nFileProgress.store(-1, std::memory_order_relaxed);
    job->m_failReasons[i].clear();
    {
      // Everything made for the file is released when this scope ends.
      FileConversion file(*job, i);
      if (file.SetUp()) file.Convert();
    }
    // The status is final before the index publishes it.
    job->m_nCurrentFile.store(i + 1, std::memory_order_release);
  }
}

}  // namespace tovanta
