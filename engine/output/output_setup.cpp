// Set-up of one file's output: the container, the output streams and their encoders, the
// output file and its header, and the container's own timing rules.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "engine/av_util.h"
#include "engine/output/encoder_choice.h"
#include "engine/output/output_writer.h"

namespace tovanta {

namespace {
// Containers that give each picture one period, whatever its time.
bool PicturesTakeOnePeriod(const AVOutputFormat* format) {
  return std::strcmp(format->name, "swf") == 0 || std::strcmp(format->name, "avm2") == 0;
}
}  // namespace

OutputWriter::~OutputWriter() {
  if (m_handedOver) return;
  // A failed, empty or unfinished output is no media file: do not leave it behind (the
  // output file removes what it made when it goes), and name none.
  m_output.reset();
  m_job.m_outputFiles[m_index].clear();
}

const AVCodec* OutputWriter::FindEncoder(const char* name, int codecId, const char* kind) {
  if (!name) {
    Fail(std::string("choosing the ") + kind + " encoder: codec " + std::to_string(codecId) + " is not offered");
    return nullptr;
  }
  const AVCodec* encoder = avcodec_find_encoder_by_name(name);
  if (!encoder) Fail(std::string("finding the ") + kind + " encoder " + name, AVERROR_ENCODER_NOT_FOUND);
  return encoder;
}

bool OutputWriter::OpenEncoder(OutputStream& stream, const AVCodec* encoder, const char* kind) {
  AVCodecContext* enc = stream.m_encoder.get();
  if (m_output->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int ret = avcodec_open2(enc, encoder, nullptr);
  if ((ret == AVERROR(EAGAIN) || ret == AVERROR_EXTERNAL) && enc->thread_count != 1) {
    // Its threads could not start (the H.264 encoder says no more than that): one thread
    // may still be had. A failed opening leaves the settings for another.
    TakeLibraryMessage();
    enc->thread_count = 1;
    const int alone = avcodec_open2(enc, encoder, nullptr);
    if (alone >= 0 || alone == AVERROR(EAGAIN) || alone == AVERROR(ENOMEM)) ret = alone;
  }
  if (ret == AVERROR(EAGAIN)) ret = AVERROR(ENOMEM);  // not even one thread could start
  if (ret < 0) return Fail(std::string("opening the ") + kind + " encoder " + encoder->name, ret);
  ret = avcodec_parameters_from_context(stream.m_output->codecpar, enc);
  if (ret < 0) return Fail(std::string("setting the output ") + kind + " stream", ret);
  stream.m_output->time_base = enc->time_base;
  return true;
}

bool OutputWriter::MakeVideoStream(const Sources& sources) {
  const AVStream* in = sources.video;
  const AVCodec* encoder = FindEncoder(VideoEncoderName(m_job.m_nVideoCodecId), m_job.m_nVideoCodecId, "video");
  if (!encoder) return false;

  m_video.m_output = avformat_new_stream(m_output.get(), nullptr);
  if (!m_video.m_output) return Fail("making the output video stream", AVERROR(ENOMEM));
  m_video.m_encoder.reset(avcodec_alloc_context3(encoder));
  if (!m_video.m_encoder) return Fail("making the video encoder", AVERROR(ENOMEM));
  AVCodecContext* enc = m_video.m_encoder.get();

  AVRational rate = ChooseVideoRate(m_job, in, FastestRateFor(m_output->oformat->name));
  if (encoder->supported_framerates) rate = encoder->supported_framerates[av_find_nearest_q_idx(rate, encoder->supported_framerates)];
  VideoEncoderSettings settings;
  settings.bitRate = m_job.m_nVideoBitRate;
  settings.width = m_job.m_nWidth;
  settings.height = m_job.m_nHeight;
  settings.timeBase = av_inv_q(rate);
  settings.frameRate = rate;
  settings.gopSize = sources.videoDecoder->gop_size;
  settings.pixelFormat = ChooseVideoPixelFormat(m_job.m_nVideoCodecId, encoder);
  settings.maxBFrames = 0;
  settings.threads = m_plan.encoderThreads;
  // The picture path's plan; the output is told the colour its pixels have and square pixels.
  PicturePlan plan = MakePicturePlan(in, settings.width, settings.height, settings.pixelFormat, m_job.m_shape);
  plan.threads = m_plan.filterThreads;
  m_video.m_filter.SetPlan(plan);
  settings.matrix = plan.output.matrix;
  settings.primaries = plan.output.primaries;
  settings.transfer = plan.output.transfer;
  settings.range = plan.output.range;
  settings.sampleAspect = AVRational{1, 1};
  if (m_job.m_nVideoCodecId == codec::kMPEG1VIDEO) settings.mbDecision = 2;
  if (m_job.m_nVideoCodecId == codec::kH264) settings.rateLimits = VideoEncoderSettings::RateLimits{};
  settings.globalHeader = (m_output->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  settings.ApplyTo(enc);
  if (!OpenEncoder(m_video, encoder, "video")) return false;
  // Groups of one picture would make every picture a key frame.
  const int encoders = ParallelVideoEncoder::TakesSeveral(m_job.m_nVideoCodecId) && enc->gop_size >= 2
                           ? m_plan.encodersPerOutput
                           : 1;
  if (encoders > 1) {
    // Where the further encoders cannot be had (or make other headers) the first works alone.
    auto parallel = std::make_unique<ParallelVideoEncoder>();
    if (parallel->Open(enc, settings, encoders) == 0) m_video.m_parallel = std::move(parallel);
    TakeLibraryMessage();
  }
  // A deinterlacer looks at the neighbouring pictures: one graph takes them all.
  const int filters = plan.interlaced ? 1 : m_plan.filterGraphs;
  if (filters > 1) {
    // Where the threads cannot be had the conversion thread filters alone.
    auto parallel = std::make_unique<ParallelVideoFilter>();
    if (parallel->Start(plan, filters) == 0) {
      m_video.m_filters = std::move(parallel);
      // The file's own graph then only takes interlaced pictures: no slice threads.
      plan.threads = 1;
      m_video.m_filter.SetPlan(plan);
    }
  }
  m_video.m_output->avg_frame_rate = rate;
  m_video.m_output->r_frame_rate = rate;
  m_video.m_output->sample_aspect_ratio = AVRational{1, 1};
  m_video.m_timeBase = enc->time_base;

  m_video.m_picture.reset(av_frame_alloc());
  if (!m_video.m_picture) return Fail("allocating the output picture", AVERROR(ENOMEM));
  const AVRational sourceRate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : in->r_frame_rate;
  if (sourceRate.num > 0 && sourceRate.den > 0) m_video.m_sourceFramePeriod = av_q2d(av_inv_q(sourceRate));
  return true;
}

bool OutputWriter::MakeAudioStream(const Sources& sources) {
  const int codecId = m_job.m_nAudioCodecId;
  m_audio.m_sampleRate = m_job.m_nSampleRate;
  m_audio.m_channels = m_job.m_nChannels;
  if (m_audio.m_sampleRate <= 0 || m_audio.m_channels <= 0)
    return Fail("setting the output audio: sample rate and channel count must be positive");

  m_audio.m_output = avformat_new_stream(m_output.get(), nullptr);
  if (!m_audio.m_output) return Fail("making the output audio stream", AVERROR(ENOMEM));

  AudioQueue::Format format;
  format.m_sampleRate = m_audio.m_sampleRate;
  format.m_channels = m_audio.m_channels;
  if (codecId == codec::kAMR_NB) {
    // Speech encoder outside the media library; its frames are muxed as they are.
    if (m_audio.m_sampleRate != AmrNbEncoder::kSampleRate || m_audio.m_channels != 1)
      return Fail("opening the audio encoder AMR-NB: it takes 8000 Hz mono only");
    m_audio.m_amrEncoder = std::make_unique<AmrNbEncoder>();
    if (!m_audio.m_amrEncoder->Open(m_job.m_nAudioBitRate)) return Fail("opening the audio encoder AMR-NB");
    AVCodecParameters* par = m_audio.m_output->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_AMR_NB;
    par->sample_rate = AmrNbEncoder::kSampleRate;
    av_channel_layout_default(&par->ch_layout, 1);
    par->bit_rate = m_audio.m_amrEncoder->ModeBitRate();
    par->frame_size = AmrNbEncoder::kFrameSamples;
    m_audio.m_output->time_base = AVRational{1, AmrNbEncoder::kSampleRate};
    format.m_sampleFormat = AV_SAMPLE_FMT_S16;
    format.m_frameSize = AmrNbEncoder::kFrameSamples;
    format.m_padShortFrame = true;
  } else {
    const AVCodec* encoder = FindEncoder(AudioEncoderName(codecId), codecId, "audio");
    if (!encoder) return false;
    m_audio.m_encoder.reset(avcodec_alloc_context3(encoder));
    if (!m_audio.m_encoder) return Fail("making the audio encoder", AVERROR(ENOMEM));
    AVCodecContext* enc = m_audio.m_encoder.get();
    enc->bit_rate = m_job.m_nAudioBitRate;
    enc->sample_rate = m_audio.m_sampleRate;
    av_channel_layout_default(&enc->ch_layout, m_audio.m_channels);
    enc->sample_fmt = ChooseSampleFormat(encoder, sources.audioDecoder->sample_fmt);
    enc->time_base = AVRational{1, m_audio.m_sampleRate};
    if (!OpenEncoder(m_audio, encoder, "audio")) return false;
    format.m_sampleFormat = enc->sample_fmt;
    const bool anySize = (encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc->frame_size <= 1;
    format.m_frameSize = anySize ? 0 : enc->frame_size;
    format.m_padShortFrame = !(encoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
  }
  if (!m_audio.m_queue.Open(format, sources.audioDecoder))
    return Fail(m_audio.m_queue.FailedStep(), m_audio.m_queue.FailedCode());
  return true;
}

bool OutputWriter::OpenOutputFile() {
  // The name is only taken when the output is finished (Publish); until then it shows
  // where the output is meant to go.
  m_requestedPath = m_job.m_outputFiles[m_index];
  const std::string reserved = m_job.m_reservedNames.NameFor(static_cast<size_t>(m_index));
  m_chosenPath = reserved.empty() ? ChooseFreeOutputName(m_requestedPath) : reserved;
  m_job.m_outputFiles[m_index] = m_chosenPath;
  if (m_output->oformat->flags & AVFMT_NOFILE) return true;
  // Whatever ends this process, nothing half-written ever carries a real output name, and
  // nothing planted in the folder can redirect the output: it is written into a file of
  // our own making, unnamed or under a hidden name nobody can guess. Where the folder
  // takes hidden names, those of killed processes are cleared (once in the job).
  const std::string folder = FolderOf(m_requestedPath);
  const NamedTemporaryChoice& choice = m_job.m_namedTemporaryForTest;
  const int err = m_outputFile->Create(folder, choice);
  // Where the memory is short the file fails for that, in the words every such failure has.
  if (err == ENOMEM) return Fail(kOutOfMemory, AVERROR(ENOMEM));
  if (err != 0) return Fail(std::string("creating the output file: ") + std::strerror(err));
  if (!m_outputFile->Unnamed() && m_cleanup) m_cleanup->RemoveOnce(folder);
  m_output->pb = m_outputFile->Io();
  m_output->flags |= AVFMT_FLAG_CUSTOM_IO;
  m_outputCreated = true;
  return true;
}

bool OutputWriter::SetUp(const Sources& sources) {
  m_packet.reset(av_packet_alloc());
  if (!m_packet) return Fail("allocating frames", AVERROR(ENOMEM));

  const std::string& outPath = m_job.m_outputFiles[m_index];
  const AVOutputFormat* format = av_guess_format(nullptr, outPath.c_str(), nullptr);
  if (!format) return Fail("choosing the output container from the name " + outPath);
  AVFormatContext* raw = nullptr;
  int ret = avformat_alloc_output_context2(&raw, format, nullptr, outPath.c_str());
  if (ret < 0 || !raw) return Fail("making the output", ret);
  m_output.reset(raw);

  if (sources.video && !MakeVideoStream(sources)) return false;
  if (sources.audioDecoder && !MakeAudioStream(sources)) return false;
  // A codec the container has no tag for would give a file no player can read.
  for (const AVStream* st : {m_video.m_output, m_audio.m_output}) {
    if (st && avformat_query_codec(m_output->oformat, st->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0)
      return Fail(std::string("the container ") + m_output->oformat->name + " does not take the codec " +
                  avcodec_get_name(st->codecpar->codec_id));
  }
  if (!m_video.m_output && !m_audio.m_output)
    return Fail(m_job.m_bAudioOnly ? "the source has no audio stream" : "the source has neither video nor audio");

  static const char* const kTags[] = {"title", "author", "artist", "copyright", "comment",
                                      "album", "year",   "date",   "track",     "genre"};
  for (const char* tag : kTags)
    if (const AVDictionaryEntry* e = av_dict_get(sources.input->metadata, tag, nullptr, 0))
      av_dict_set(&m_output->metadata, tag, e->value, 0);

  if (!OpenOutputFile()) return false;
  ret = avformat_write_header(m_output.get(), nullptr);
  if (ret < 0) return Fail("writing the output header", ret);
  // Where the plan says so, the sound of an output without pictures is decoded beside
  // the conversion as it is written; the read-back then only compares the file with it.
  if (m_job.m_bVerifyOutputs && m_outputCreated && m_job.m_plan.checkAsWritten && !m_video.m_output &&
      m_audio.m_output) {
    try {
      m_written = std::make_unique<WrittenPackets>(m_audio.m_output);
    } catch (const std::bad_alloc&) {
      m_written.reset();  // the file is then read back whole
    }
  }
  return true;
}

void OutputWriter::PrepareTiming() {
  if (m_video.m_output) m_timeline.SetVideo(av_q2d(m_video.m_timeBase), m_video.m_sourceFramePeriod);
  if (m_audio.m_output) m_timeline.SetAudio(m_audio.m_sampleRate);
  if (m_video.m_output && PicturesTakeOnePeriod(m_output->oformat)) {
    m_video.m_fillSlots = true;
    // Pictures come late where a threaded decoder holds them: the sound before them waits
    // in the muxer instead of reaching the container's own small sound queue.
    m_output->max_interleave_delta = 0;
    // Nor does it tell the player of the sound encoder's delay: the sound would come late
    // by it (MP3: 25 ms).
    if (m_audio.m_encoder) m_audio.m_dropAtStart = std::max(m_audio.m_encoder->initial_padding, 0);
  } else if (m_audio.m_encoder && std::strcmp(m_output->oformat->name, "avi") == 0) {
    // AVI times the sound by its position from the start: the encoder's delay is heard
    // before the first samples (MP3: 25 ms late), and its first packets' times before zero
    // moved the pictures after the first one 40 ms later instead. The delay goes and the
    // sound starts at zero.
    const AVCodecContext* enc = m_audio.m_encoder.get();
    m_audio.m_dropAtStart = std::max(enc->initial_padding, 0);
    if (enc->sample_rate > 0)
      m_audio.m_leadShift = av_rescale_q(m_audio.m_dropAtStart, AVRational{1, enc->sample_rate}, enc->time_base);
  } else {
    KeepSlowPicturesInPlace();
  }
  if (m_audio.m_encoder && (m_audio.m_encoder->codec_id == AV_CODEC_ID_WMAV1 ||
                            m_audio.m_encoder->codec_id == AV_CODEC_ID_WMAV2))
    m_audio.m_leadWithSilence = true;
}

void OutputWriter::KeepSlowPicturesInPlace() {
  // An audio encoder's lead-in times its first packet before zero. A container without
  // negative times moves every stream by it, each rounded up to whole ticks of its own:
  // AVI's video ticks are whole pictures, so a slow source's pictures moved by a whole
  // picture (1 s at 1 fps, the gap filled with an empty one). Where that rounding is
  // further out than the lead-in itself, the sound starts at zero, lead-in in front.
  const AVCodecContext* enc = m_audio.m_encoder.get();
  if (!m_video.m_output || !enc || enc->initial_padding <= 0 || enc->sample_rate <= 0 ||
      (m_output->oformat->flags & AVFMT_TS_NEGATIVE) || m_output->avoid_negative_ts == AVFMT_AVOID_NEG_TS_DISABLED)
    return;
  const double lead = double(enc->initial_padding) / enc->sample_rate;
  const double tick = av_q2d(m_video.m_output->time_base);
  if (tick <= 0) return;
  const double moved = std::ceil(lead / tick - 1e-9) * tick;
  if (moved - lead > lead)
    m_audio.m_leadShift = av_rescale_q(enc->initial_padding, AVRational{1, enc->sample_rate}, enc->time_base);
}

}  // namespace tovanta
