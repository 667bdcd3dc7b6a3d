#include "engine/output/finished_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/av_util.h"

namespace tovanta {

int ReadBackThreads(const ConversionJob& job) { return std::max(job.m_plan.readBackThreads, 1); }

void NoteIncompleteOutput(ConversionJob& job, int index, const std::string& existing, const ReadBackResult& result) {
  if (index >= 0 && static_cast<size_t>(index) < job.m_notes.size())
    job.m_notes[index] = existing + " does not read back as this file's output (" + result.reason + ")";
}

FinishedOutput::FinishedOutput(ConversionJob& job, int index, std::unique_ptr<OutputFile> file, Facts facts)
    : m_job(job), m_index(index), m_failure(job, index), m_file(std::move(file)), m_facts(std::move(facts)) {}

FinishedOutput::~FinishedOutput() {
  // The output file removes what it made when it goes.
  if (!m_published) m_job.m_outputFiles[m_index].clear();
}

bool FinishedOutput::ReadsBack() const {
  return m_file && !m_facts.partial &&
         (m_job.m_bVerifyOutputs || m_job.m_ifOutputExists == ConversionJob::IfOutputExists::kSkip);
}

void FinishedOutput::Run() {
  // A partial output plays, but under a name that says what it is; a complete one gets
  // its name only once it has read back.
  if (m_facts.partial) {
    PublishNumbered(PartialOutputName(m_facts.requestedPath));
    return;
  }
  if (ReadBack()) PublishComplete();
  if (!m_failure.Failed()) m_job.m_byFileStatus[m_index] = kStatusConverted;
}

bool FinishedOutput::ReadBack() {
  if (!m_job.m_bVerifyOutputs || !m_file) return true;
  ReadBackExpectation expected = m_facts.expected;
  if (m_job.m_readBackExpectationForTest) m_job.m_readBackExpectationForTest(m_index, expected);
  TakeLibraryMessage();
  const int threads = ReadBackThreads(m_job);
  const WrittenDigest written = m_facts.written ? m_facts.written->Finish() : WrittenDigest();
  if (m_job.m_beforeReadBackForTest) m_job.m_beforeReadBackForTest(m_index, m_file->Descriptor());
  ReadBackResult result = ReadBackDescriptor(m_file->Descriptor(), m_facts.requestedPath, expected, threads, &written);
  const std::string said = TakeLibraryMessage();  // what the decoders said is in the result
  if (m_job.m_readBackResultForTest) m_job.m_readBackResultForTest(m_index, result);
  if (result.ok) return true;
  // Where memory ran short, it was the cause: pictures lost to it, or a decoder that could
  // not open, are no fault of the output's making.
  if (MeansOutOfMemory(result.code, said) || m_facts.memoryWasShort || MemoryIsShort())
    return Fail(kOutOfMemory, AVERROR(ENOMEM));
  const std::string none;
  Fail(ReadBackFailure(result), 0, &none);
  if (static_cast<size_t>(m_index) < m_job.m_failCodes.size() && result.code < 0)
    m_job.m_failCodes[m_index] = result.code;
  return false;
}

bool FinishedOutput::PublishNumbered(const std::string& base) {
  if (!m_file) {  // a container that writes no file of its own
    m_published = true;
    return true;
  }
  std::string published;
  const size_t self = static_cast<size_t>(m_index);
  const OutputNameReservations& names = m_job.m_reservedNames;
  const int err =
      m_file->Publish(base, &published, [&](const std::string& name) { return names.ReservedForAnother(self, name); });
  if (err != 0) return Fail(std::string("giving the output its name: ") + std::strerror(err));
  m_job.m_outputFiles[m_index] = published;
  m_published = true;
  return true;
}

void FinishedOutput::PublishComplete() {
  if (m_job.m_beforePublishForTest) m_job.m_beforePublishForTest(m_index);
  if (m_job.m_ifOutputExists != ConversionJob::IfOutputExists::kSkip || !m_file ||
      static_cast<size_t>(m_index) >= m_job.m_skipped.size()) {
    PublishNumbered(m_facts.requestedPath);
    return;
  }
  // Another converter of the same source (another process, another host on a shared
  // folder) may have published under the name since this file's set-up looked.
  // The name reserved for it now (a failed file before it may have passed its own on).
  const std::string reserved = m_job.m_reservedNames.NameFor(static_cast<size_t>(m_index));
  const std::string& exact = reserved.empty() ? m_facts.chosenPath : reserved;
  const int err = m_file->PublishExactly(exact);
  if (err == 0) {
    m_job.m_outputFiles[m_index] = exact;
    m_published = true;
    return;
  }
  if (err != EEXIST) {
    Fail(std::string("giving the output its name: ") + std::strerror(err));
    return;
  }
  struct stat st;
  ReadBackResult result;
  if (stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    result = ReadBackFile(exact, m_facts.expected, ReadBackThreads(m_job));
    TakeLibraryMessage();
  } else {
    result.reason = "not a regular file";
  }
  if (result.ok) {
    // Ours goes (nothing of it was ever named); the file is done, that output its own.
    m_job.m_outputFiles[m_index] = exact;
    m_job.m_skipped[static_cast<size_t>(m_index)] = 1;
    m_published = true;
    return;
  }
  if (PublishNumbered(m_facts.requestedPath)) NoteIncompleteOutput(m_job, m_index, exact, result);
}

}  // namespace tovanta
