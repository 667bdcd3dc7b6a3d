// A file's output once it is written whole: read back (unless the job says not to) and
// given its name, or dropped for a complete output another converter put under that name
// meanwhile. It holds the output file and no more of the file's conversion, so that it
// can run on a thread of its own while the next file converts; the file's status is
// final once it has run.
#pragma once

#include <memory>
#include <string>

#include "engine/file_failure.h"
#include "engine/job_record.h"
#include "engine/output/output_file.h"
#include "engine/output/read_back.h"
#include "engine/output/written_packets.h"

namespace tovanta {

class FinishedOutput {
 public:
  struct Facts {
    std::string requestedPath;  // the output name the job asked for
    std::string chosenPath;     // the name the job set for it (reserved in list order)
    // A stopped file's: published as STEM.partial.EXT, not read back, the file unfinished.
    bool partial = false;
    ReadBackExpectation expected;  // what the output must hold
    // Memory was short as the conversion ended (while its own was still held): an output
    // that does not read back then lost pictures for want of it.
    bool memoryWasShort = false;
    // The output's packets as decoded on their way into it (null: it is read back whole).
    std::unique_ptr<WrittenPackets> written;
  };
  // file: the written output (null for a container that writes no file of its own).
  FinishedOutput(ConversionJob& job, int index, std::unique_ptr<OutputFile> file, Facts facts);
  // An output that was not published is removed, and the file names none.
  ~FinishedOutput();
  FinishedOutput(const FinishedOutput&) = delete;
  FinishedOutput& operator=(const FinishedOutput&) = delete;

  // Whether Run reads a file back (the rest of it takes no time worth a thread).
  bool ReadsBack() const;
  // Reads the output back and publishes it, and sets the file's status.
  void Run();

 private:
  bool Fail(const std::string& step, int err = 0, const std::string* library = nullptr) {
    return m_failure.Fail(step, err, library);
  }
  // False, and the file failed, when the output is not complete.
  bool ReadBack();
  // Where the job skips complete outputs only the exact name is taken: a name another
  // converter of the same source published under meanwhile is never numbered past when
  // that output reads back (ours goes, the file ends skipped); else the next free name.
  void PublishComplete();
  // Gives the output the first free name from base by the free-name rule, past the names
  // reserved for other files; false (and the file failed) when it cannot.
  bool PublishNumbered(const std::string& base);

  ConversionJob& m_job;
  const int m_index;
  FileFailure m_failure;
  std::unique_ptr<OutputFile> m_file;
  const Facts m_facts;
  bool m_published = false;  // the file names its output, which stays
};

// The threads an output is read back on, from the job's plan.
int ReadBackThreads(const ConversionJob& job);

// The file's note where its output name holds something that is not a complete output of
// it (read back as result), so that the output gets the next free name.
void NoteIncompleteOutput(ConversionJob& job, int index, const std::string& existing, const ReadBackResult& result);

}  // namespace tovanta
