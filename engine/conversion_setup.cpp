// Set-up of one file: the reader opens the input and its decoders, the writer makes the
// output streams with their encoders, the output file and its header.
#include <string>

#include "engine/av_util.h"
#include "engine/file_conversion.h"

namespace tovanta {

bool FileConversion::SetUp() {
  InstallLibraryLog();
  TakeLibraryMessage();
  m_job.SetFileSlot(m_index, FileProgressSlot{FileState::kSettingUp, -1, 0.0, m_job.FileSlot(m_index).secondsTotal});
  if (!m_reader.Open(m_job.m_inputFiles[m_index], m_job.m_bAudioOnly)) return false;
  if (FirstUnfinished()) {  // files converting at once must not write the record together
    m_job.m_nVideoStream = m_reader.VideoIndex();
    m_job.m_nAudioStream = m_reader.AudioIndex();
  }
  if (!m_reader.OpenDecoders(m_plan.decoderThreads)) return false;
  if (SkipCompleteOutput()) return false;

  OutputWriter::Sources sources;
  sources.input = m_reader.Context();
  sources.video = m_reader.VideoStream();
  sources.videoDecoder = m_reader.VideoDecoder();
  sources.audioDecoder = m_reader.AudioDecoder();
  return m_writer.SetUp(sources);
}

}  // namespace tovanta
