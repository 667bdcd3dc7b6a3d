// The output side of one file: encoding frames of either stream, writing the packets,
// and finishing the file (what the filters and encoders still hold, then the trailer).
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/output/output_writer.h"

namespace tovanta {

bool OutputWriter::EncodeAndWrite(OutputStream& path, const AVFrame* frame) {
  AVCodecContext* encoder = path.m_encoder.get();
  if (!encoder) return true;
  if (&path == &m_video && m_video.m_parallel) {
    // Several encoders: their packets come back in picture order.
    ParallelVideoEncoder& parallel = *m_video.m_parallel;
    int ret = parallel.Send(frame);
    if (ret < 0) return Fail(path.m_encodeStep, ret);
    AVPacket* packet = m_packet.get();
    for (;;) {
      ret = parallel.Receive(packet);
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
      if (ret < 0) return Fail(path.m_encodeStep, ret);
      if (packet->duration <= 0) packet->duration = 1;
      if (!WritePacket(packet, m_video.m_timeBase, path)) return false;
    }
  }
  // A null frame asks the encoder for what it still holds.
  int ret = avcodec_send_frame(encoder, frame);
  if (ret < 0 && ret != AVERROR_EOF) return Fail(path.m_encodeStep, ret);
  AVPacket* packet = m_packet.get();
  for (;;) {
    ret = avcodec_receive_packet(encoder, packet);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    if (ret < 0) return Fail(path.m_encodeStep, ret);
    if (encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
      if (packet->duration <= 0) packet->duration = 1;
    } else {
      packet->flags |= AV_PKT_FLAG_KEY;
      if (m_audio.m_leadShift != 0) {
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += m_audio.m_leadShift;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts += m_audio.m_leadShift;
      }
    }
    if (!WritePacket(packet, encoder->time_base, path)) return false;
  }
}

bool OutputWriter::EncodeAudioQueue(bool final) {
  AudioQueue& queue = m_audio.m_queue;
  if (m_audio.m_dropAtStart > 0) m_audio.m_dropAtStart -= queue.Drop(m_audio.m_dropAtStart);
  for (;;) {
    const int samples = queue.NextFrameSamples(final);
    if (samples <= 0) return true;
    if (m_audio.m_leadWithSilence) {
      m_audio.m_leadWithSilence = false;
      if (!EncodeLeadingSilence()) return false;
    }
    AVFrame* frame = queue.ReadFrame(samples);
    if (!frame) return Fail(queue.FailedStep(), queue.FailedCode());
    frame->pts = m_audio.m_samplesEncoded;
    m_audio.m_samplesEncoded += samples;
    const bool ok = m_audio.m_amrEncoder ? EncodeAmrFrame(frame) : EncodeAndWrite(m_audio, frame);
    if (!ok) return false;
  }
}

bool OutputWriter::EncodeLeadingSilence() {
  const AVCodecContext* encoder = m_audio.m_encoder.get();
  if (!encoder || encoder->frame_size <= 0) return true;
  FramePtr frame(av_frame_alloc());
  if (!frame) return Fail(m_audio.m_encodeStep, AVERROR(ENOMEM));
  frame->format = encoder->sample_fmt;
  frame->sample_rate = encoder->sample_rate;
  frame->nb_samples = encoder->frame_size;
  int ret = av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
  if (ret >= 0) ret = av_frame_get_buffer(frame.get(), 0);
  if (ret < 0) return Fail(m_audio.m_encodeStep, ret);
  av_samples_set_silence(frame->data, 0, frame->nb_samples, encoder->ch_layout.nb_channels, encoder->sample_fmt);
  // Its time is before the first samples', which keep theirs.
  frame->pts = m_audio.m_samplesEncoded - encoder->frame_size;
  return EncodeAndWrite(m_audio, frame.get());
}

bool OutputWriter::EncodeAmrFrame(const AVFrame* frame) {
  uint8_t out[AmrNbEncoder::kMaxFrameBytes];
  int bytes = m_audio.m_amrEncoder->Encode(reinterpret_cast<const int16_t*>(frame->data[0]), out);
  if (bytes < 0) return Fail("encoding audio (AMR-NB)");
  AVPacket* pkt = m_packet.get();
  if (av_new_packet(pkt, bytes) < 0) return Fail("encoding audio (AMR-NB)", AVERROR(ENOMEM));
  std::copy(out, out + bytes, pkt->data);
  pkt->pts = pkt->dts = frame->pts;
  pkt->duration = AmrNbEncoder::kFrameSamples;
  pkt->flags |= AV_PKT_FLAG_KEY;
  return WritePacket(pkt, AVRational{1, AmrNbEncoder::kSampleRate}, m_audio);
}

bool OutputWriter::WritePacket(AVPacket* packet, AVRational from, OutputStream& path) {
  if (Failed()) {
    // The output is spoiled already: write nothing more into it.
    av_packet_unref(packet);
    return false;
  }
  AVStream* stream = path.m_output;
  if (&path == &m_video && m_video.m_fillSlots) {
    // The container writes the sound queued before each picture with it, to play for the
    // picture's period: a picture goes in once the sound of its whole period has come.
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += packet->duration > 0 ? packet->duration : 1;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += packet->duration > 0 ? packet->duration : 1;
  }
  av_packet_rescale_ts(packet, from, stream->time_base);
  packet->stream_index = stream->index;
  if (m_written) m_written->Add(packet);
  int ret = av_interleaved_write_frame(m_output.get(), packet);
  av_packet_unref(packet);
  if (ret < 0) return Fail("writing the output", ret);  // a full disk or another write error
  ++path.m_packetsWritten;
  return true;
}

std::string OutputWriter::MissingContent() const {
  // A stream the input declares but never gives a frame of (an empty sound track) counts
  // as absent: the other one converts as from a source without it.
  const bool noVideo = m_video.m_output && m_video.m_packetsWritten == 0 && m_video.m_framesReceived > 0;
  const bool noAudio = m_audio.m_output && m_audio.m_packetsWritten == 0 && m_audio.m_framesReceived > 0;
  if (m_video.m_packetsWritten == 0 && m_audio.m_packetsWritten == 0) return "nothing to convert in the chosen range";
  if (noVideo) return "no picture in the chosen range";
  if (noAudio) return "no sound in the chosen range";
  return std::string();
}

void OutputWriter::Drain(bool endOfInput) {
  // The decoders' last frames came through the reading thread before its end.
  FlushVideoFilter();
  if (endOfInput && m_audio.m_queue.HasResampler() && !m_timeline.AudioDone() && !Failed()) QueueResampled(nullptr, 0);
  if (m_audio.m_output && !Failed()) {
    // The last, short frame goes too (padded where the encoder wants whole frames).
    EncodeAudioQueue(true);
    if (m_audio.m_encoder && !Failed()) EncodeAndWrite(m_audio, nullptr);
  }
  // Sound that outlasts the pictures keeps the last one on screen where each takes a slot.
  if (!Failed()) KeepPicturesWithSound(true);
  if (m_video.m_encoder && !Failed()) EncodeAndWrite(m_video, nullptr);
}

int OutputWriter::Close(bool keep) {
  int ret = 0;
  if (keep) {
    ret = av_write_trailer(m_output.get());
    if (ret >= 0 && m_output->pb) {
      avio_flush(m_output->pb);
      if (m_output->pb->error < 0) ret = m_output->pb->error;
    }
  }
  if (m_outputCreated) {
    m_output->pb = nullptr;
    const int written = m_outputFile->FinishWriting();
    if (ret >= 0 && written < 0) ret = written;
  }
  return ret;
}

void OutputWriter::KeepExisting(const std::string& path) {
  m_job.m_outputFiles[m_index] = path;
  m_handedOver = true;  // the name stays
}

std::unique_ptr<OutputFile> OutputWriter::HandOverFile() {
  m_handedOver = true;
  if (!m_outputCreated) return nullptr;
  return std::move(m_outputFile);
}

}  // namespace tovanta
