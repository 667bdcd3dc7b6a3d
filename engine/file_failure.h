// Where a file's parts record that it failed: its status, the reason (the first one
// stays) and the code behind it, in the job record.
#pragma once

#include <string>

#include "engine/job_record.h"

namespace tovanta {

class FileFailure {
 public:
  FileFailure(ConversionJob& job, int index) : m_job(job), m_index(index) {}

  // Marks the file failed; always false. library: the library's own words on the error;
  // null: the last it said on this thread.
  bool Fail(const std::string& step, int err = 0, const std::string* library = nullptr);
  bool Failed() const { return m_job.m_byFileStatus[m_index] == kStatusFailed; }
  // The code the failure carries where the step's own code is not the one to tell.
  void SetCode(int code);

 private:
  ConversionJob& m_job;
  const int m_index;
};

}  // namespace tovanta
