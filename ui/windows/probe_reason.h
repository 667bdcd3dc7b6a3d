// ADAPTER (small, temporary): the system's reason for a failed probe, taken from
// ConversionJob::m_probeFailReason when the job record has that field and "" while it
// does not. Once the field is in engine/job_record.h for good, this can become a
// plain read of it.
#pragma once

#include <string>

namespace tovanta::ui {

template <class Job>
inline constexpr bool kRecordHasProbeReason = requires(const Job& job) {
  job.m_probeFailReason;
};

template <class Job>
std::string ProbeFailReasonOf(const Job& job) {
  if constexpr (kRecordHasProbeReason<Job>)
    return std::string(job.m_probeFailReason);
  else
    return {};
}

}  // namespace tovanta::ui
