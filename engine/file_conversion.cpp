#include "engine/file_conversion.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "engine/av_util.h"
#include "engine/encoder_choice.h"
#include "engine/media_duration.h"
#include "engine/output_name.h"

namespace tovanta {

namespace {
constexpr double kTimeEpsilon = 1e-6;
// Encoders that take any number of samples get at most this many per frame.
constexpr int kVariableFrameSamples = 4096;
}  // namespace

FileConversion::FileConversion(ConversionJob& job, int index)
    : m_Job(job), m_nIndex(index), m_Preview(&job.m_bPreviewShowing) {}

FileConversion::~FileConversion() {
  if (m_ppResampleBuf) av_freep(&m_ppResampleBuf[0]);
  av_freep(&m_ppResampleBuf);
  m_Preview.Stop();
  // An output that never got its header is no media file: do not leave it behind.
  if (m_bOutputCreated && !m_bSetUpDone) {
    m_pOutputCtx.reset();
    unlink(m_szOutputPath.c_str());
  }
  // A file that failed before its output existed names no output.
  if (!m_bSetUpDone) m_Job.m_outputFiles[m_nIndex].clear();
}

bool FileConversion::Fail(const std::string& step, int err) {
  m_Job.m_byFileStatus[m_nIndex] = kStatusFailed;
  std::string& reason = m_Job.m_failReasons[m_nIndex];
  if (reason.empty()) {
    reason = step;
    if (err < 0) reason += ": " + AvErrorText(err);
    std::string library = TakeLibraryMessage();
    if (!library.empty()) reason += " (" + library + ")";
  }
  return false;
}

int FileConversion::InterruptCallback(void* opaque) {
  auto* self = static_cast<FileConversion*>(opaque);
  return self->m_bLooping && self->m_Job.m_bStop.load(std::memory_order_relaxed) ? 1 : 0;
}

// --- Set-up ---------------------------------------------------------------------

bool FileConversion::OpenInput() {
  const std::string& path = m_Job.m_inputFiles[m_nIndex];
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return Fail("opening the input", AVERROR(ENOMEM));
  raw->interrupt_callback.callback = &FileConversion::InterruptCallback;
  raw->interrupt_callback.opaque = this;
  int ret = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (ret < 0) return Fail("opening the input", ret);
  m_pInputCtx.reset(raw);
  ret = avformat_find_stream_info(m_pInputCtx.get(), nullptr);
  if (ret < 0) return Fail("reading the stream information", ret);

  m_nVideoStream = m_Job.m_bAudioOnly ? -1 : ChooseVideoStream(m_pInputCtx.get());
  m_nAudioStream = ChooseAudioStream(m_pInputCtx.get());
  m_Job.m_nVideoStream = m_nVideoStream;
  m_Job.m_nAudioStream = m_nAudioStream;

  bool missing = false;
  if (m_nVideoStream >= 0) {
    ret = OpenDecoder(m_pInputCtx->streams[m_nVideoStream], m_pVideoDecCtx, missing);
    if (ret < 0) return Fail(missing ? "finding the video decoder" : "opening the video decoder", ret);
  }
  if (m_nAudioStream >= 0) {
    ret = OpenDecoder(m_pInputCtx->streams[m_nAudioStream], m_pAudioDecCtx, missing);
    if (ret < 0) return Fail(missing ? "finding the audio decoder" : "opening the audio decoder", ret);
  }
  m_pFrame.reset(av_frame_alloc());
  m_InputPacket.reset(av_packet_alloc());
  m_OutPacket.reset(av_packet_alloc());
  if (!m_pFrame || !m_InputPacket || !m_OutPacket) return Fail("allocating frames", AVERROR(ENOMEM));
  return true;
}

bool FileConversion::MakeVideoStream() {
  const AVStream* in = m_pInputCtx->streams[m_nVideoStream];
  const char* name = VideoEncoderName(m_Job.m_nVideoCodecId);
  if (!name) return Fail("choosing the video encoder: codec " + std::to_string(m_Job.m_nVideoCodecId) + " is not offered");
  const AVCodec* encoder = avcodec_find_encoder_by_name(name);
  if (!encoder) return Fail(std::string("finding the video encoder ") + name, AVERROR_ENCODER_NOT_FOUND);

  m_pVideoOutStream = avformat_new_stream(m_pOutputCtx.get(), nullptr);
  if (!m_pVideoOutStream) return Fail("making the output video stream", AVERROR(ENOMEM));
  m_pVideoEncCtx.reset(avcodec_alloc_context3(encoder));
  if (!m_pVideoEncCtx) return Fail("making the video encoder", AVERROR(ENOMEM));
  AVCodecContext* enc = m_pVideoEncCtx.get();

  AVRational rate = ChooseVideoRate(m_Job.m_dFrameRate, in);
  if (encoder->supported_framerates) rate = encoder->supported_framerates[av_find_nearest_q_idx(rate, encoder->supported_framerates)];
  enc->bit_rate = m_Job.m_nVideoBitRate;
  enc->width = m_Job.m_nWidth;
  enc->height = m_Job.m_nHeight;
  enc->time_base = av_inv_q(rate);
  enc->framerate = rate;
  enc->gop_size = m_pVideoDecCtx->gop_size;
  enc->pix_fmt = ChooseVideoPixelFormat(m_Job.m_nVideoCodecId, encoder);
  enc->max_b_frames = 0;
  enc->thread_count = VideoEncoderThreads(m_Job.m_nVideoCodecId);
  if (m_Job.m_nVideoCodecId == codec::kMPEG1VIDEO) enc->mb_decision = 2;
  if (m_pOutputCtx->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (m_Job.m_nVideoCodecId == codec::kH264) {
    enc->me_range = 16;
    enc->max_qdiff = 4;
    enc->qmin = 10;
    enc->qmax = 51;
    enc->qcompress = 0.6f;
    enc->keyint_min = 25;
  }
  int ret = avcodec_open2(enc, encoder, nullptr);
  if (ret < 0) return Fail(std::string("opening the video encoder ") + name, ret);
  ret = avcodec_parameters_from_context(m_pVideoOutStream->codecpar, enc);
  if (ret < 0) return Fail("setting the output video stream", ret);
  m_pVideoOutStream->time_base = enc->time_base;
  m_pVideoOutStream->avg_frame_rate = rate;
  m_pVideoOutStream->r_frame_rate = rate;
  m_VideoTimeBase = enc->time_base;

  m_pPicture = CreatePicture(enc->pix_fmt, enc->width, enc->height);
  if (!m_pPicture) return Fail("allocating the output picture", AVERROR(ENOMEM));
  const AVRational sourceRate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : in->r_frame_rate;
  if (sourceRate.num > 0 && sourceRate.den > 0) m_dSourceFrameDuration = av_q2d(av_inv_q(sourceRate));
  return true;
}

bool FileConversion::MakeAudioStream() {
  const int codecId = m_Job.m_nAudioCodecId;
  m_nOutSampleRate = m_Job.m_nSampleRate;
  m_nOutChannels = m_Job.m_nChannels;
  if (m_nOutSampleRate <= 0 || m_nOutChannels <= 0)
    return Fail("setting the output audio: sample rate and channel count must be positive");

  m_pAudioOutStream = avformat_new_stream(m_pOutputCtx.get(), nullptr);
  if (!m_pAudioOutStream) return Fail("making the output audio stream", AVERROR(ENOMEM));

  if (codecId == codec::kAMR_NB) {
    // Speech encoder outside the media library; its frames are muxed as they are.
    if (m_nOutSampleRate != AmrNbEncoder::kSampleRate || m_nOutChannels != 1)
      return Fail("opening the audio encoder AMR-NB: it takes 8000 Hz mono only");
    m_pAmrEncoder = std::make_unique<AmrNbEncoder>();
    if (!m_pAmrEncoder->Open(m_Job.m_nAudioBitRate)) return Fail("opening the audio encoder AMR-NB");
    AVCodecParameters* par = m_pAudioOutStream->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_AMR_NB;
    par->sample_rate = AmrNbEncoder::kSampleRate;
    av_channel_layout_default(&par->ch_layout, 1);
    par->bit_rate = m_pAmrEncoder->ModeBitRate();
    par->frame_size = AmrNbEncoder::kFrameSamples;
    m_pAudioOutStream->time_base = AVRational{1, AmrNbEncoder::kSampleRate};
    m_OutSampleFormat = AV_SAMPLE_FMT_S16;
    m_nAudioFrameSize = AmrNbEncoder::kFrameSamples;
  } else {
    const char* name = AudioEncoderName(codecId);
    if (!name) return Fail("choosing the audio encoder: codec " + std::to_string(codecId) + " is not offered");
    const AVCodec* encoder = avcodec_find_encoder_by_name(name);
    if (!encoder) return Fail(std::string("finding the audio encoder ") + name, AVERROR_ENCODER_NOT_FOUND);
    m_pAudioEncCtx.reset(avcodec_alloc_context3(encoder));
    if (!m_pAudioEncCtx) return Fail("making the audio encoder", AVERROR(ENOMEM));
    AVCodecContext* enc = m_pAudioEncCtx.get();
    enc->bit_rate = m_Job.m_nAudioBitRate;
    enc->sample_rate = m_nOutSampleRate;
    av_channel_layout_default(&enc->ch_layout, m_nOutChannels);
    enc->sample_fmt = ChooseSampleFormat(encoder, m_pAudioDecCtx->sample_fmt);
    enc->time_base = AVRational{1, m_nOutSampleRate};
    if (m_pOutputCtx->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = avcodec_open2(enc, encoder, nullptr);
    if (ret < 0) return Fail(std::string("opening the audio encoder ") + name, ret);
    ret = avcodec_parameters_from_context(m_pAudioOutStream->codecpar, enc);
    if (ret < 0) return Fail("setting the output audio stream", ret);
    m_pAudioOutStream->time_base = enc->time_base;
    m_OutSampleFormat = enc->sample_fmt;
    const bool anySize = (encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc->frame_size <= 1;
    m_nAudioFrameSize = anySize ? 0 : enc->frame_size;
  }

  const int frameSamples = m_nAudioFrameSize > 0 ? m_nAudioFrameSize : kVariableFrameSamples;
  m_pSampleFifo.reset(av_audio_fifo_alloc(m_OutSampleFormat, m_nOutChannels, 4 * frameSamples));
  m_pAudioFrame.reset(av_frame_alloc());
  if (!m_pSampleFifo || !m_pAudioFrame) return Fail("allocating the audio queue", AVERROR(ENOMEM));
  m_pAudioFrame->format = m_OutSampleFormat;
  m_pAudioFrame->sample_rate = m_nOutSampleRate;
  av_channel_layout_default(&m_pAudioFrame->ch_layout, m_nOutChannels);
  m_pAudioFrame->nb_samples = frameSamples;
  if (av_frame_get_buffer(m_pAudioFrame.get(), 0) < 0) return Fail("allocating the audio frame", AVERROR(ENOMEM));
  return MakeResampler();
}

bool FileConversion::MakeResampler() {
  // The resampler also converts the sample format and mixes more than two channels down.
  AVChannelLayout inLayout;
  if (m_pAudioDecCtx->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || m_pAudioDecCtx->ch_layout.nb_channels <= 0)
    av_channel_layout_default(&inLayout, std::max(1, m_pAudioDecCtx->ch_layout.nb_channels));
  else if (av_channel_layout_copy(&inLayout, &m_pAudioDecCtx->ch_layout) < 0)
    return Fail("making the resampler", AVERROR(ENOMEM));
  AVChannelLayout outLayout;
  av_channel_layout_default(&outLayout, m_nOutChannels);
  SwrContext* raw = nullptr;
  int ret = swr_alloc_set_opts2(&raw, &outLayout, m_OutSampleFormat, m_nOutSampleRate, &inLayout,
                                m_pAudioDecCtx->sample_fmt, m_pAudioDecCtx->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  if (ret < 0) return Fail("making the resampler", ret);
  m_pResampleCtx.reset(raw);
  av_opt_set_int(raw, "filter_size", 16, 0);
  av_opt_set_int(raw, "phase_shift", 10, 0);
  av_opt_set_int(raw, "linear_interp", 0, 0);
  av_opt_set_double(raw, "cutoff", 0.8, 0);
  ret = swr_init(raw);
  if (ret < 0) return Fail("making the resampler", ret);
  return true;
}

bool FileConversion::OpenOutputFile() {
  m_szOutputPath = ChooseFreeOutputName(m_Job.m_outputFiles[m_nIndex]);
  m_Job.m_outputFiles[m_nIndex] = m_szOutputPath;
  if (m_pOutputCtx->oformat->flags & AVFMT_NOFILE) return true;
  int ret = avio_open(&m_pOutputCtx->pb, m_szOutputPath.c_str(), AVIO_FLAG_WRITE);
  if (ret < 0) return Fail("creating the output file", ret);
  m_bOutputCreated = true;
  return true;
}

bool FileConversion::SetUp() {
  InstallLibraryLog();
  TakeLibraryMessage();
  if (!OpenInput()) return false;

  const std::string& outPath = m_Job.m_outputFiles[m_nIndex];
  const AVOutputFormat* format = av_guess_format(nullptr, outPath.c_str(), nullptr);
  if (!format) return Fail("choosing the output container from the name " + outPath);
  AVFormatContext* raw = nullptr;
  int ret = avformat_alloc_output_context2(&raw, format, nullptr, outPath.c_str());
  if (ret < 0 || !raw) return Fail("making the output", ret);
  m_pOutputCtx.reset(raw);

  if (m_nVideoStream >= 0 && !MakeVideoStream()) return false;
  if (m_nAudioStream >= 0 && !MakeAudioStream()) return false;
  // A codec the container has no tag for would give a file no player can read.
  for (const AVStream* st : {static_cast<const AVStream*>(m_pVideoOutStream), static_cast<const AVStream*>(m_pAudioOutStream)}) {
    if (st && avformat_query_codec(m_pOutputCtx->oformat, st->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0)
      return Fail(std::string("the container ") + m_pOutputCtx->oformat->name + " does not take the codec " +
                  avcodec_get_name(st->codecpar->codec_id));
  }
  if (!m_pVideoOutStream && !m_pAudioOutStream)
    return Fail(m_Job.m_bAudioOnly ? "the source has no audio stream" : "the source has neither video nor audio");

  static const char* const kTags[] = {"title", "author", "artist", "copyright", "comment",
                                      "album", "year",   "date",   "track",     "genre"};
  for (const char* tag : kTags)
    if (const AVDictionaryEntry* e = av_dict_get(m_pInputCtx->metadata, tag, nullptr, 0))
      av_dict_set(&m_pOutputCtx->metadata, tag, e->value, 0);

  if (!OpenOutputFile()) return false;
  ret = avformat_write_header(m_pOutputCtx.get(), nullptr);
  if (ret < 0) return Fail("writing the output header", ret);
  m_bSetUpDone = true;
  return true;
}

// --- Conversion loop ------------------------------------------------------------

bool FileConversion::RangeCovered() const {
  if (!m_bBounded) return false;
  const bool audioReached = !m_pAudioOutStream || m_bAudioDone;
  const bool videoReached = !m_pVideoOutStream || m_bVideoDone;
  return audioReached && videoReached;
}

void FileConversion::UpdateProgress() {
  if (m_dProgressSpan <= 0.0) {
    int32_t percent = m_bBounded ? 100 : 0;
    AVIOContext* pb = m_pInputCtx->pb;
    const int64_t size = pb ? avio_size(pb) : -1;
    if (!m_bBounded && size > 0) percent = static_cast<int32_t>(std::min<int64_t>(avio_tell(pb) * 100 / size, 100));
    m_Job.m_nFileProgress.store(percent, std::memory_order_relaxed);
    return;
  }
  const double audioTime = m_pAudioOutStream ? double(m_nAudioSamples) / m_nOutSampleRate : 0.0;
  const double videoTime = m_pVideoOutStream ? double(m_nVideoPts) * av_q2d(m_VideoTimeBase) : 0.0;
  const double percent = std::max(audioTime, videoTime) * 100.0 / m_dProgressSpan;
  m_Job.m_nFileProgress.store(percent >= 100.0 ? 100 : static_cast<int32_t>(percent), std::memory_order_relaxed);
}

void FileConversion::Convert() {
  const double start = m_Job.m_dStartTime[m_nIndex];
  m_bBounded = m_Job.m_dEndTime[m_nIndex] >= 0.0;
  m_dSpan = m_Job.m_dSpan[m_nIndex];
  m_dProgressSpan = m_dSpan;
  if (!m_bBounded) {
    // Without a stated duration the percentage follows the read position instead.
    const int64_t duration = FindDurationMicroseconds(m_pInputCtx.get(), false);
    m_dProgressSpan = duration > 0 ? duration / 1e6 - start : 0.0;
  }
  if (m_pVideoOutStream) {
    m_nVideoTickCap = m_bBounded ? static_cast<int64_t>(std::ceil(m_dSpan / av_q2d(m_VideoTimeBase) - kTimeEpsilon)) : INT64_MAX;
    if (m_nVideoTickCap <= 0) m_bVideoDone = true;
  }
  if (m_pAudioOutStream) {
    m_nAudioSampleCap = m_bBounded ? std::llround(m_dSpan * m_nOutSampleRate) : INT64_MAX;
    if (m_nAudioSampleCap <= 0) m_bAudioDone = true;
  }

  if (m_Job.m_bPreview) m_Preview.Start();  // without a display the file converts without preview

  if (start != 0.0) {
    int64_t target = static_cast<int64_t>(start * 1000000.0);
    // Seek on the source's own clock, which need not begin at zero.
    if (m_pInputCtx->start_time != AV_NOPTS_VALUE) target += m_pInputCtx->start_time;
    av_seek_frame(m_pInputCtx.get(), -1, target, AVSEEK_FLAG_BACKWARD);
  }

  m_bLooping = true;
  bool endOfInput = false;
  for (;;) {
    if (m_Job.m_bStop.load(std::memory_order_relaxed)) {
      m_Preview.Stop();
      break;
    }
    if (RangeCovered() || m_bWriteFailed) break;
    int ret = av_read_frame(m_pInputCtx.get(), m_InputPacket.get());
    if (ret < 0) {
      endOfInput = ret == AVERROR_EOF || !m_Job.m_bStop.load(std::memory_order_relaxed);
      break;
    }
    const AVPacket* packet = m_InputPacket.get();
    const bool video = packet->stream_index == m_nVideoStream;
    const bool audio = packet->stream_index == m_nAudioStream;
    // The output timeline starts at the first timed packet of the chosen streams.
    if ((video || audio) && !m_bHaveOrigin && packet->pts != AV_NOPTS_VALUE) {
      m_dOrigin = packet->pts * av_q2d(m_pInputCtx->streams[packet->stream_index]->time_base);
      m_bHaveOrigin = true;
    }
    if (video)
      HandleVideoPacket(packet);
    else if (audio)
      HandleAudioPacket(packet);
    av_packet_unref(m_InputPacket.get());
  }
  m_bLooping = false;
  Finish(endOfInput);
}

bool FileConversion::HandleVideoPacket(const AVPacket* packet) {
  // Decoding errors of single packets are skipped.
  if (avcodec_send_packet(m_pVideoDecCtx.get(), packet) < 0) return true;
  return ReceiveVideoFrames();
}

bool FileConversion::HandleAudioPacket(const AVPacket* packet) {
  if (!m_pAudioOutStream) return true;
  if (avcodec_send_packet(m_pAudioDecCtx.get(), packet) < 0) return true;
  return ReceiveAudioFrames();
}

bool FileConversion::ReceiveVideoFrames() {
  for (;;) {
    int ret = avcodec_receive_frame(m_pVideoDecCtx.get(), m_pFrame.get());
    if (ret < 0) return true;  // EAGAIN, end of stream or a broken picture
    bool ok = OnVideoFrame(m_pFrame.get());
    av_frame_unref(m_pFrame.get());
    if (!ok) return false;
  }
}

bool FileConversion::ReceiveAudioFrames() {
  for (;;) {
    int ret = avcodec_receive_frame(m_pAudioDecCtx.get(), m_pFrame.get());
    if (ret < 0) return true;
    bool ok = OnAudioFrame(m_pFrame.get());
    av_frame_unref(m_pFrame.get());
    if (!ok) return false;
  }
}

bool FileConversion::OnVideoFrame(AVFrame* frame) {
  // The picture's own time, counted from where conversion began.
  const AVStream* in = m_pInputCtx->streams[m_nVideoStream];
  double t;
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
    t = frame->best_effort_timestamp * av_q2d(in->time_base) - m_dOrigin;
  else
    t = m_dLastPictureTime < 0 ? 0.0 : m_dLastPictureTime + m_dSourceFrameDuration;
  m_dLastPictureTime = t;

  if (!m_Job.m_bStopPreview.load(std::memory_order_relaxed)) m_Preview.Show(frame);
  if (m_bVideoDone || !m_pVideoOutStream) {
    UpdateProgress();
    return true;
  }

  // Reference clock: where the output audio stands at this picture's time. The audio is
  // written without gaps from where conversion began, so that is the picture's own
  // source time. (The audio encoded so far is no such clock: a threaded decoder hands
  // out its first picture only after half a second of audio has gone through.)
  const double period = av_q2d(m_VideoTimeBase);
  const double reference = std::max(t, 0.0);
  const double videoTime = m_nVideoPts * period;
  if (videoTime > reference + period + kTimeEpsilon) {  // would start more than a period early
    UpdateProgress();
    return true;
  }
  int64_t slot = m_nVideoPts;
  if (reference > videoTime) slot += static_cast<int64_t>(std::floor((reference - videoTime) / period + kTimeEpsilon));
  if (slot >= m_nVideoTickCap) {
    m_bVideoDone = true;
    UpdateProgress();
    return true;
  }
  m_nVideoPts = slot + 1;
  UpdateProgress();

  if (!m_pScaleCtx) {
    m_pScaleCtx = MakeScaler(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                             m_pVideoEncCtx->width, m_pVideoEncCtx->height, m_pVideoEncCtx->pix_fmt);
    if (!m_pScaleCtx) return Fail("making the scaler", AVERROR(EINVAL));
  }
  // The encoder may still hold the previous picture: write into a free buffer.
  if (av_frame_make_writable(m_pPicture.get()) < 0) return Fail("allocating the output picture", AVERROR(ENOMEM));
  int ret = sws_scale_frame(m_pScaleCtx.get(), m_pPicture.get(), frame);
  if (ret < 0) {
    // The source changed its picture size: make a scaler for the new size once.
    m_pScaleCtx = MakeScaler(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                             m_pVideoEncCtx->width, m_pVideoEncCtx->height, m_pVideoEncCtx->pix_fmt);
    if (!m_pScaleCtx || sws_scale_frame(m_pScaleCtx.get(), m_pPicture.get(), frame) < 0) return true;
  }
  m_pPicture->pts = slot;
  m_pPicture->pict_type = AV_PICTURE_TYPE_NONE;
  return SendVideoToEncoder(m_pPicture.get());
}

bool FileConversion::SendVideoToEncoder(const AVFrame* picture) {
  int ret = avcodec_send_frame(m_pVideoEncCtx.get(), picture);
  if (ret < 0 && ret != AVERROR_EOF) return Fail("encoding video", ret);
  for (;;) {
    ret = avcodec_receive_packet(m_pVideoEncCtx.get(), m_OutPacket.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    if (ret < 0) return Fail("encoding video", ret);
    if (m_OutPacket->duration <= 0) m_OutPacket->duration = 1;
    if (!WritePacket(m_OutPacket.get(), m_VideoTimeBase, m_pVideoOutStream)) return false;
  }
}

bool FileConversion::OnAudioFrame(const AVFrame* frame) {
  UpdateProgress();
  if (m_bAudioDone) return true;
  return QueueResampled(frame->extended_data, frame->nb_samples) && EncodeAudioQueue(false);
}

bool FileConversion::QueueResampled(const uint8_t* const* input, int inSamples) {
  const int capacity = swr_get_out_samples(m_pResampleCtx.get(), inSamples);
  if (capacity <= 0) return true;
  if (capacity > m_nResampleCapacity) {
    // Grow the resample buffer to whatever one block needs.
    if (m_ppResampleBuf) av_freep(&m_ppResampleBuf[0]);
    av_freep(&m_ppResampleBuf);
    m_nResampleCapacity = 0;
    if (av_samples_alloc_array_and_samples(&m_ppResampleBuf, nullptr, m_nOutChannels, capacity, m_OutSampleFormat, 0) < 0)
      return Fail("allocating the resample buffer", AVERROR(ENOMEM));
    m_nResampleCapacity = capacity;
  }
  int produced = swr_convert(m_pResampleCtx.get(), m_ppResampleBuf, capacity, const_cast<const uint8_t**>(input), inSamples);
  if (produced < 0) return Fail("resampling audio", produced);
  // Keep no more than the range asks for.
  const int64_t room = m_nAudioSampleCap - m_nAudioSamples - av_audio_fifo_size(m_pSampleFifo.get());
  if (room <= produced) {
    produced = static_cast<int>(std::max<int64_t>(room, 0));
    m_bAudioDone = true;
  }
  if (produced > 0 && av_audio_fifo_write(m_pSampleFifo.get(), reinterpret_cast<void**>(m_ppResampleBuf), produced) < produced)
    return Fail("queueing audio", AVERROR(ENOMEM));
  return true;
}

bool FileConversion::EncodeAudioQueue(bool final) {
  AVAudioFifo* fifo = m_pSampleFifo.get();
  const int frameSamples = m_nAudioFrameSize > 0 ? m_nAudioFrameSize : kVariableFrameSamples;
  for (;;) {
    const int queued = av_audio_fifo_size(fifo);
    if (queued <= 0) return true;
    if (m_nAudioFrameSize > 0 && queued < frameSamples && !final) return true;
    if (!EncodeAudioFrame(std::min(queued, frameSamples))) return false;
  }
}

bool FileConversion::EncodeAudioFrame(int samples) {
  AVFrame* frame = m_pAudioFrame.get();
  if (av_frame_make_writable(frame) < 0) return Fail("allocating the audio frame", AVERROR(ENOMEM));
  const int frameSamples = m_nAudioFrameSize > 0 ? m_nAudioFrameSize : kVariableFrameSamples;
  // A short last frame goes as it is where the encoder takes one, else padded with silence.
  bool pad = false;
  if (m_nAudioFrameSize > 0 && samples < frameSamples)
    pad = m_pAmrEncoder || !(m_pAudioEncCtx->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
  frame->nb_samples = pad ? frameSamples : samples;
  if (av_audio_fifo_read(m_pSampleFifo.get(), reinterpret_cast<void**>(frame->data), samples) < samples)
    return Fail("reading queued audio", AVERROR(EIO));
  if (pad) av_samples_set_silence(frame->data, samples, frameSamples - samples, m_nOutChannels, m_OutSampleFormat);
  frame->pts = m_nAudioSamples;
  m_nAudioSamples += samples;

  if (m_pAmrEncoder) {
    uint8_t out[AmrNbEncoder::kMaxFrameBytes];
    int bytes = m_pAmrEncoder->Encode(reinterpret_cast<const int16_t*>(frame->data[0]), out);
    if (bytes < 0) return Fail("encoding audio (AMR-NB)");
    AVPacket* pkt = m_OutPacket.get();
    if (av_new_packet(pkt, bytes) < 0) return Fail("encoding audio (AMR-NB)", AVERROR(ENOMEM));
    std::copy(out, out + bytes, pkt->data);
    pkt->pts = pkt->dts = frame->pts;
    pkt->duration = AmrNbEncoder::kFrameSamples;
    pkt->flags |= AV_PKT_FLAG_KEY;
    return WritePacket(pkt, AVRational{1, AmrNbEncoder::kSampleRate}, m_pAudioOutStream);
  }
  return SendAudioToEncoder(frame);
}

bool FileConversion::SendAudioToEncoder(const AVFrame* frame) {
  if (!m_pAudioEncCtx) return true;
  int ret = avcodec_send_frame(m_pAudioEncCtx.get(), frame);
  if (ret < 0 && ret != AVERROR_EOF) return Fail("encoding audio", ret);
  for (;;) {
    ret = avcodec_receive_packet(m_pAudioEncCtx.get(), m_OutPacket.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    if (ret < 0) return Fail("encoding audio", ret);
    m_OutPacket->flags |= AV_PKT_FLAG_KEY;
    if (!WritePacket(m_OutPacket.get(), m_pAudioEncCtx->time_base, m_pAudioOutStream)) return false;
  }
}

bool FileConversion::WritePacket(AVPacket* packet, AVRational from, AVStream* stream) {
  if (m_bWriteFailed) {
    av_packet_unref(packet);
    return false;
  }
  av_packet_rescale_ts(packet, from, stream->time_base);
  packet->stream_index = stream->index;
  int ret = av_interleaved_write_frame(m_pOutputCtx.get(), packet);
  av_packet_unref(packet);
  if (ret < 0) {
    // A full disk or another write error: the output is spoiled, stop writing it.
    m_bWriteFailed = true;
    return Fail("writing the output", ret);
  }
  return true;
}

// --- Finishing ------------------------------------------------------------------

void FileConversion::Finish(bool endOfInput) {
  if (!m_bWriteFailed) {
    // Threaded decoders hold pictures and samples back (a frame-threaded decoder about
    // one picture per thread): take what they still have, also after a stop, so the
    // video of a stopped output is as long as its audio. What lies past the range is
    // dropped by the usual rules.
    if (m_pVideoDecCtx && avcodec_send_packet(m_pVideoDecCtx.get(), nullptr) >= 0) ReceiveVideoFrames();
    if (m_pAudioDecCtx && m_pAudioOutStream && avcodec_send_packet(m_pAudioDecCtx.get(), nullptr) >= 0)
      ReceiveAudioFrames();
    if (endOfInput && m_pResampleCtx && !m_bAudioDone && !m_bWriteFailed) QueueResampled(nullptr, 0);
    if (m_pAudioOutStream && !m_bWriteFailed) {
      EncodeAudioQueue(true);
      if (m_pAudioEncCtx && !m_bWriteFailed) SendAudioToEncoder(nullptr);
    }
    if (m_pVideoEncCtx && !m_bWriteFailed) SendVideoToEncoder(nullptr);
  }

  int ret = av_write_trailer(m_pOutputCtx.get());
  if (ret >= 0 && m_pOutputCtx->pb) {
    avio_flush(m_pOutputCtx->pb);
    if (m_pOutputCtx->pb->error < 0) ret = m_pOutputCtx->pb->error;
  }
  if (m_pOutputCtx->pb && !(m_pOutputCtx->oformat->flags & AVFMT_NOFILE)) {
    int closed = avio_closep(&m_pOutputCtx->pb);
    if (ret >= 0 && closed < 0) ret = closed;
  }
  m_Preview.Stop();
  if (ret < 0) {
    // Without its trailer the output does not play: the file has failed.
    Fail("writing the output trailer", ret);
  } else {
    m_Job.m_nFileProgress.store(100, std::memory_order_relaxed);
  }
  if (!m_Job.m_bStop.load(std::memory_order_relaxed) && m_Job.m_byFileStatus[m_nIndex] != kStatusFailed)
    m_Job.m_byFileStatus[m_nIndex] = kStatusConverted;
}

}  // namespace tovanta
