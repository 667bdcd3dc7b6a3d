// The frames of one file on their way into the output: each picture filtered and placed
// on the frame-rate grid by the timeline's rule, the sound resampled and queued after the
// silence the timeline asks for, both encoded as whole frames.
#include <algorithm>
#include <vector>

#include "engine/output/output_writer.h"

namespace tovanta {

bool OutputWriter::OnVideoFrame(const AVFrame* frame, double t) {
  VideoOutput& video = m_video;
  if (m_timeline.VideoDone() || !video.m_output) return true;

  VideoFilter& filter = video.m_filter;
  if (!filter.Matches(frame)) {
    // A new picture size or format: what a deinterlacer or the parallel graphs still
    // hold goes out first.
    if (!FlushVideoFilter()) return false;
    filter.Reset();
    const int ret = filter.Prepare(frame);
    if (ret < 0) return Fail("making the picture filter (" + filter.Description() + ")", ret);
  }
  const int64_t pts = std::llround(t * 1e6);
  if (filter.Delays()) {
    // Every picture goes through (the deinterlacer looks at its neighbours); the rule
    // places what comes out.
    const int ret = filter.Push(frame, pts);
    if (ret < 0) return Fail("filtering the picture", ret);
    return EncodeFiltered();
  }
  // One picture out for each one in: the rule decides first, so dropped pictures cost nothing.
  const int64_t slot = m_timeline.PlaceOnGrid(t);
  if (slot < 0) return true;
  if (video.m_filters) {
    // The parallel graphs filter it; what they have finished is encoded meanwhile.
    int ret;
    while ((ret = video.m_filters->Send(frame, pts, slot)) == AVERROR(EAGAIN))
      if (!EncodeParallelFiltered(false)) return false;
    if (ret < 0) return Fail("filtering the picture", ret);
    return EncodeParallelFiltered(false);
  }
  int ret = filter.Push(frame, pts);
  if (ret < 0) return Fail("filtering the picture", ret);
  AVFrame* picture = video.m_picture.get();
  ret = filter.Pull(picture);
  if (ret == AVERROR(EAGAIN)) return true;
  if (ret < 0) return Fail("filtering the picture", ret);
  picture->pts = slot;
  picture->pict_type = AV_PICTURE_TYPE_NONE;
  const bool ok = EncodePicture(picture);
  av_frame_unref(picture);
  return ok;
}

bool OutputWriter::EncodeFiltered() {
  AVFrame* picture = m_video.m_picture.get();
  for (;;) {
    const int ret = m_video.m_filter.Pull(picture);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    if (ret < 0) return Fail("filtering the picture", ret);
    const int64_t slot = m_timeline.PlaceOnGrid(picture->pts / 1e6);
    bool ok = true;
    if (slot >= 0) {
      picture->pts = slot;
      picture->pict_type = AV_PICTURE_TYPE_NONE;
      ok = EncodePicture(picture);
    }
    av_frame_unref(picture);
    if (!ok) return false;
  }
}

bool OutputWriter::EncodeParallelFiltered(bool all) {
  VideoOutput& video = m_video;
  AVFrame* picture = video.m_picture.get();
  for (;;) {
    const int ret = video.m_filters->Receive(picture, all);
    if (ret == AVERROR(EAGAIN)) return true;
    if (ret < 0) {
      const std::string library = video.m_filters->FailedLibraryMessage();
      return Fail(video.m_filters->FailedStep(), ret, &library);
    }
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    const bool ok = EncodePicture(picture);
    av_frame_unref(picture);
    if (!ok) return false;
  }
}

bool OutputWriter::EncodePicture(AVFrame* picture) {
  VideoOutput& video = m_video;
  if (!video.m_fillSlots) return EncodeAndWrite(video, picture);
  // A picture whose slot a repeated one has taken comes too late.
  if (picture->pts < video.m_nextSlot) return true;
  if (!FillSlots(picture->pts, video.m_lastPicture ? video.m_lastPicture.get() : picture)) return false;
  if (!EncodeAndWrite(video, picture)) return false;
  video.m_nextSlot = picture->pts + 1;
  if (!video.m_lastPicture) video.m_lastPicture.reset(av_frame_alloc());
  else av_frame_unref(video.m_lastPicture.get());
  if (!video.m_lastPicture || av_frame_ref(video.m_lastPicture.get(), picture) < 0)
    return Fail("allocating the output picture", AVERROR(ENOMEM));
  return true;
}

bool OutputWriter::FillSlots(int64_t until, AVFrame* with) {
  const int64_t own = with->pts;
  for (; m_video.m_nextSlot < until; ++m_video.m_nextSlot) {
    with->pts = m_video.m_nextSlot;
    with->pict_type = AV_PICTURE_TYPE_NONE;
    if (!EncodeAndWrite(m_video, with)) return false;
  }
  with->pts = own;
  return true;
}

bool OutputWriter::KeepPicturesWithSound(bool all) {
  VideoOutput& video = m_video;
  if (!video.m_fillSlots || !video.m_lastPicture || !m_audio.m_output || m_audio.m_sampleRate <= 0) return true;
  const int64_t until = m_timeline.SlotsForSound(AudioSeconds(), all);
  if (until <= video.m_nextSlot) return true;
  if (!FillSlots(until, video.m_lastPicture.get())) return false;
  // The rule places later pictures after the repeated ones.
  m_timeline.MoveGridTo(video.m_nextSlot);
  return true;
}

bool OutputWriter::FlushVideoFilter() {
  if (m_video.m_filters && !EncodeParallelFiltered(true)) return false;
  VideoFilter& filter = m_video.m_filter;
  if (!filter.Delays()) return true;
  const int ret = filter.Push(nullptr, 0);
  if (ret < 0) return Fail("filtering the picture", ret);
  return EncodeFiltered();
}

double OutputWriter::AudioSeconds() const {
  return m_audio.m_output && m_audio.m_sampleRate > 0 ? double(m_audio.m_samplesEncoded) / m_audio.m_sampleRate : 0.0;
}

bool OutputWriter::OnAudioFrame(const AVFrame* frame, std::optional<double> t) {
  if (m_timeline.AudioDone() || !m_audio.m_output) return true;
  // Without a sample rate a frame's length is unknown: it is not compared with the next.
  const std::optional<double> rated = frame->sample_rate > 0 ? t : std::nullopt;
  int64_t skip = 0;
  if (rated) {
    // Read from the beginning after a failed seek: samples before the start go.
    skip = m_timeline.SamplesBeforeStart(*rated, frame->sample_rate);
    if (skip >= frame->nb_samples) return true;
  }
  if (!m_timeline.AudioStarted()) {
    const double lead = m_timeline.LeadingSilence(t);
    if (lead > 0.0 && !QueueSilenceFor(lead)) return false;
  }
  const double gap = m_timeline.GapSilence(rated, rated ? double(frame->nb_samples) / frame->sample_rate : 0.0);
  if (gap > 0.0 && !QueueSilenceFor(gap)) return false;
  // A frame with nothing the resampler can take (damaged input) is left out.
  if (!AudioQueue::Accepts(frame)) return true;
  bool full = false;
  const bool followed = m_audio.m_queue.FollowInput(frame, m_timeline.SampleCap() - m_audio.m_samplesEncoded, &full);
  if (full) m_timeline.EndAudio();
  if (!followed) return Fail(m_audio.m_queue.FailedStep(), m_audio.m_queue.FailedCode());
  if (m_timeline.AudioDone()) return EncodeAudioQueue(false) && KeepPicturesWithSound(false);
  if (skip == 0)
    return QueueResampled(frame->extended_data, frame->nb_samples) && EncodeAudioQueue(false) &&
           KeepPicturesWithSound(false);
  const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format);
  const int step = av_get_bytes_per_sample(format) * static_cast<int>(skip) * (planar ? 1 : channels);
  std::vector<const uint8_t*> planes(planar ? channels : 1);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = frame->extended_data[i] + step;
  return QueueResampled(planes.data(), frame->nb_samples - static_cast<int>(skip)) && EncodeAudioQueue(false);
}

// Silence of that many seconds (in whole samples) into the sound queue, encoded as it fills.
bool OutputWriter::QueueSilenceFor(double seconds) {
  AudioQueue& queue = m_audio.m_queue;
  bool full = false;
  const bool queued =
      queue.QueueSilence(std::llround(seconds * m_audio.m_sampleRate), m_timeline.SampleCap() - m_audio.m_samplesEncoded, &full);
  if (full) m_timeline.EndAudio();
  if (!queued) return Fail(queue.FailedStep(), queue.FailedCode());
  return EncodeAudioQueue(false);
}

bool OutputWriter::QueueResampled(const uint8_t* const* input, int inSamples) {
  AudioQueue& queue = m_audio.m_queue;
  bool full = false;
  const bool queued = queue.Resample(input, inSamples, m_timeline.SampleCap() - m_audio.m_samplesEncoded, &full);
  if (full) m_timeline.EndAudio();
  if (!queued) return Fail(queue.FailedStep(), queue.FailedCode());
  return true;
}

}  // namespace tovanta
