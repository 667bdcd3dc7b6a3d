// The media probe: the facts of one file that the file list shows.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/av_util.h"
#include "engine/input/source_input.h"
#include "engine/job_record.h"
#include "engine/media_duration.h"

namespace tovanta {

namespace {
ProbeResult Refuse(ProbeResult r, int code, std::string reason, int err = 0) {
  if (err < 0) reason += ": " + AvErrorText(err);
  r.code = code;
  r.failCode = err < 0 ? err : 0;
  r.failReason = std::move(reason);
  return r;
}

// True when the input is a picture file (the library's picture readers: "image2", the
// "..._pipe" ones, GIF, APNG) whose stream holds one picture at most: a photo or a
// drawing, not a video. Reads the stream's first packets (the library holds them from
// reading the stream information already); *read tells whether it read any.
bool HoldsOnePicture(AVFormatContext* input, int streamIndex, bool* read) {
  const std::string reader = input->iformat->name;
  const std::string pipe = "_pipe";
  const bool pictureFile = reader == "image2" || reader == "image2pipe" || reader == "gif" || reader == "apng" ||
                           (reader.size() > pipe.size() && reader.compare(reader.size() - pipe.size(), pipe.size(), pipe) == 0);
  if (!pictureFile) return false;
  PacketPtr packet(av_packet_alloc());
  if (!packet) return false;
  int pictures = 0;
  *read = true;
  for (int packets = 0; packets < 256 && pictures < 2 && av_read_frame(input, packet.get()) >= 0; ++packets) {
    if (packet->stream_index == streamIndex) ++pictures;
    av_packet_unref(packet.get());
  }
  return pictures < 2;
}
}  // namespace

ProbeResult ProbeMediaPath(const std::string& path) {
  InstallLibraryLog();
  ProbeResult r;
  InputContextPtr input;
  std::string refusal;
  int ret = OpenSourceInput(path, nullptr, input, &refusal);
  if (!refusal.empty()) {
    r = Refuse(r, kProbeCannotOpen, std::move(refusal));
    r.failCode = SourceRefusalCode(ret);
    return r;
  }
  if (ret < 0) return Refuse(r, kProbeCannotOpen, "not a media file the library can open", ret);
  // The library decodes the start of the streams to learn their parameters and throws the
  // pictures away; no parameter depends on the deblocking filter, so it is skipped there.
  std::vector<AVDictionary*> streamOptions(input->nb_streams, nullptr);
  for (AVDictionary*& options : streamOptions) av_dict_set(&options, "skip_loop_filter", "all", 0);
  ret = avformat_find_stream_info(input.get(), streamOptions.empty() ? nullptr : streamOptions.data());
  for (AVDictionary*& options : streamOptions) av_dict_free(&options);
  if (SourceRefusedAFile(input.get())) return Refuse(r, kProbeCannotOpen, kReferringPlaylist);
  if (ret < 0) return Refuse(r, kProbeNoStreamInfo, "reading the stream information", ret);

  const int videoIndex = ChooseVideoStream(input.get());
  const int audioIndex = ChooseAudioStream(input.get());

  CodecContextPtr videoDec, audioDec;
  bool missing = false;
  if (videoIndex >= 0) {
    // The probe decodes nothing: one thread spares starting a thread per core.
    ret = OpenDecoder(input->streams[videoIndex], videoDec, missing, 1);
    if (missing)
      return Refuse(r, kProbeNoVideoDecoder,
                    std::string("no decoder for the video codec ") +
                        avcodec_get_name(input->streams[videoIndex]->codecpar->codec_id));
    if (ret < 0) return Refuse(r, kProbeVideoDecoderFailed, "opening the video decoder", ret);
  }
  if (audioIndex >= 0) {
    // A missing or failing audio decoder does not reject the file here; the
    // conversion reports it.
    OpenDecoder(input->streams[audioIndex], audioDec, missing, 1);
  }

  // A picture without sound is no video to convert (an audio file's cover is no stream
  // of its own here: the audio is chosen).
  bool read = false;
  if (videoIndex >= 0 && audioIndex < 0 && HoldsOnePicture(input.get(), videoIndex, &read))
    return Refuse(r, kProbeCannotOpen, "a still picture, not a video");
  // From the beginning again, where the length is found by reading.
  if (read) av_seek_frame(input.get(), -1, input->start_time != AV_NOPTS_VALUE ? input->start_time : 0, AVSEEK_FLAG_BACKWARD);
  const int64_t duration = ContentDurationMicroseconds(input.get());

  r.code = kProbeOk;
  r.videoStream = videoIndex;
  r.audioStream = audioIndex;
  if (videoIndex >= 0) {
    const AVStream* st = input->streams[videoIndex];
    r.sourceHeight = videoDec->height;
    r.sourceWidth = videoDec->width;
    r.videoCodecId = videoDec->codec_id;
    r.videoBitRate = static_cast<int32_t>(videoDec->bit_rate);
    r.frameRateDen = st->r_frame_rate.den;
    r.frameRateNum = st->r_frame_rate.num;
  }
  const AVCodecParameters* audioPar = audioIndex >= 0 ? input->streams[audioIndex]->codecpar : nullptr;
  if (audioDec) {
    r.audioCodecId = audioDec->codec_id;
    r.channels = audioDec->ch_layout.nb_channels;
    r.sampleRate = audioDec->sample_rate;
    r.audioBitRate = static_cast<int32_t>(audioDec->bit_rate);
  } else if (audioPar) {
    // No usable decoder: still tell what the stream is.
    r.audioCodecId = audioPar->codec_id;
    r.channels = audioPar->ch_layout.nb_channels;
    r.sampleRate = audioPar->sample_rate;
    r.audioBitRate = static_cast<int32_t>(audioPar->bit_rate);
  }
  r.duration = duration;
  r.durationSeconds = duration / 1000000;
  return r;
}

void ApplyProbeResult(const ProbeResult& r, ConversionJob& job) {
  job.m_nVideoStream = -1;
  job.m_nAudioStream = -1;
  job.m_probeFailReason = r.failReason;
  job.m_probeFailCode = r.failCode;
  if (r.code != kProbeOk) return;
  job.m_nVideoStream = r.videoStream;
  job.m_nAudioStream = r.audioStream;
  job.m_nSourceHeight = r.sourceHeight;
  job.m_nSourceWidth = r.sourceWidth;
  job.m_nVideoCodecId = r.videoCodecId;
  job.m_nVideoBitRate = r.videoBitRate;
  // Without video the frame rate keeps what the record had.
  if (r.videoStream >= 0) {
    job.m_nFrameRateDen = r.frameRateDen;
    job.m_nFrameRateNum = r.frameRateNum;
  }
  job.m_nAudioCodecId = r.audioCodecId;
  job.m_nChannels = r.channels;
  job.m_nSampleRate = r.sampleRate;
  job.m_nAudioBitRate = r.audioBitRate;
  job.m_nDuration = r.duration;
  job.m_nStartSeconds = 0;
  job.m_nDurationSeconds = r.durationSeconds;
}

int ProbeMediaFile(ConversionJob& job) {
  const ProbeResult r = ProbeMediaPath(job.m_probeFile);
  ApplyProbeResult(r, job);
  return r.code;
}

std::vector<ProbeResult> ProbeMediaFiles(const std::vector<std::string>& paths, int threads,
                                         const ProbePathFunction& probe) {
  std::vector<ProbeResult> results(paths.size());
  if (paths.empty()) return results;
  if (threads <= 0) threads = UsableCores();
  threads = std::min({threads, kMaxProbesAtOnce, static_cast<int>(paths.size())});
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < paths.size();) {
      try {
        results[i] = probe(paths[i]);
      } catch (const std::exception&) {  // memory or a thread of the library's could not be had
        results[i] = ProbeResult();
        results[i].code = kProbeCannotOpen;
        results[i].failReason = kOutOfMemory;
        results[i].failCode = AVERROR(ENOMEM);
      }
    }
  };
  std::vector<std::thread> pool;
  try {
    pool.reserve(static_cast<size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::exception&) {
    // Fewer threads probe, or only this one.
  }
  work();  // the calling thread probes too
  for (std::thread& t : pool) t.join();
  return results;
}

}  // namespace tovanta
