/*
 * Writes a file's failure into its slots of the job record, where the first reason stays and later
 * failures only set the status again.
 */
#include "engine/file_failure.h"

#include "engine/av_util.h"

namespace tovanta {

void FileFailure::SetCode(int code) {
  if (static_cast<size_t>(m_index) < m_job.m_failCodes.size()) m_job.m_failCodes[m_index] = code;
}

bool FileFailure::Fail(const std::string& step, int err, const std::string* library) {
  m_job.m_byFileStatus[m_index] = kStatusFailed;
  std::string& reason = m_job.m_failReasons[m_index];
  if (reason.empty()) {
    // A zero err leaves a code set beforehand in place, as InputReader::OpenContext does for a
    // refusal.
    if (err < 0) SetCode(err);
    const std::string said = library ? *library : TakeLibraryMessage();
    if (MeansOutOfMemory(err, said)) {
      SetCode(AVERROR(ENOMEM));
      reason = kOutOfMemory;
      return false;
    }
    reason = step;
    if (err < 0) reason += ": " + AvErrorText(err);
    if (!said.empty()) reason += " (" + said + ")";
  }
  return false;
}

}  // namespace tovanta
