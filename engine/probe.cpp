// The media probe: the facts of one file that the file list shows.
#include <cstdint>
#include <string>
#include <utility>

#include "engine/av_util.h"
#include "engine/media_duration.h"
#include "engine/job_record.h"

namespace tovanta {

namespace {
int Refuse(ConversionJob& job, int code, std::string reason, int err = 0) {
  if (err < 0) reason += ": " + AvErrorText(err);
  job.m_probeFailReason = std::move(reason);
  return code;
}
}  // namespace

int ProbeMediaFile(ConversionJob& job) {
  InstallLibraryLog();
  job.m_nVideoStream = -1;
  job.m_nAudioStream = -1;
  job.m_probeFailReason.clear();

  std::string refusal = InputRefusal(job.m_probeFile);
  if (!refusal.empty()) return Refuse(job, kProbeCannotOpen, std::move(refusal));
  AVFormatContext* raw = nullptr;
  int ret = avformat_open_input(&raw, job.m_probeFile.c_str(), nullptr, nullptr);
  if (ret < 0) return Refuse(job, kProbeCannotOpen, "not a media file the library can open", ret);
  InputContextPtr input(raw);
  ret = avformat_find_stream_info(input.get(), nullptr);
  if (ret < 0) return Refuse(job, kProbeNoStreamInfo, "reading the stream information", ret);

  const int videoIndex = ChooseVideoStream(input.get());
  const int audioIndex = ChooseAudioStream(input.get());

  CodecContextPtr videoDec, audioDec;
  bool missing = false;
  if (videoIndex >= 0) {
    // The probe decodes nothing: one thread spares starting a thread per core.
    ret = OpenDecoder(input->streams[videoIndex], videoDec, missing, 1);
    if (missing)
      return Refuse(job, kProbeNoVideoDecoder,
                    std::string("no decoder for the video codec ") +
                        avcodec_get_name(input->streams[videoIndex]->codecpar->codec_id));
    if (ret < 0) return Refuse(job, kProbeVideoDecoderFailed, "opening the video decoder", ret);
  }
  if (audioIndex >= 0) {
    // A missing or failing audio decoder does not reject the file here; the
    // conversion reports it.
    OpenDecoder(input->streams[audioIndex], audioDec, missing, 1);
  }

  const int64_t duration = FindDurationMicroseconds(input.get(), true);

  job.m_nVideoStream = videoIndex;
  job.m_nAudioStream = audioIndex;
  if (videoIndex >= 0) {
    const AVStream* st = input->streams[videoIndex];
    job.m_nSourceHeight = videoDec->height;
    job.m_nSourceWidth = videoDec->width;
    job.m_nVideoCodecId = videoDec->codec_id;
    job.m_nVideoBitRate = static_cast<int32_t>(videoDec->bit_rate);
    job.m_nFrameRateDen = st->r_frame_rate.den;
    job.m_nFrameRateNum = st->r_frame_rate.num;
  } else {
    job.m_nSourceHeight = job.m_nSourceWidth = job.m_nVideoCodecId = job.m_nVideoBitRate = 0;
  }
  const AVCodecParameters* audioPar = audioIndex >= 0 ? input->streams[audioIndex]->codecpar : nullptr;
  if (audioDec) {
    job.m_nAudioCodecId = audioDec->codec_id;
    job.m_nChannels = audioDec->ch_layout.nb_channels;
    job.m_nSampleRate = audioDec->sample_rate;
    job.m_nAudioBitRate = static_cast<int32_t>(audioDec->bit_rate);
  } else if (audioPar) {
    // No usable decoder: still tell what the stream is.
    job.m_nAudioCodecId = audioPar->codec_id;
    job.m_nChannels = audioPar->ch_layout.nb_channels;
    job.m_nSampleRate = audioPar->sample_rate;
    job.m_nAudioBitRate = static_cast<int32_t>(audioPar->bit_rate);
  } else {
    job.m_nAudioCodecId = job.m_nChannels = job.m_nSampleRate = job.m_nAudioBitRate = 0;
  }
  job.m_nDuration = duration;
  job.m_nStartSeconds = 0;
  job.m_nDurationSeconds = duration / 1000000;
  return kProbeOk;
}

}  // namespace tovanta
