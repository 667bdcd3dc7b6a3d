// One file of a job: set-up, conversion loop and finishing. Everything made for the
// file is owned by this object and released when it goes away, in reverse order of
// the members below.
#pragma once

#include <memory>
#include <string>

#include "engine/amrnb_encoder.h"
#include "engine/av_raii.h"
#include "engine/preview.h"
#include "engine/job_record.h"

namespace tovanta {

class FileConversion {
 public:
  FileConversion(ConversionJob& job, int index);
  ~FileConversion();
  FileConversion(const FileConversion&) = delete;
  FileConversion& operator=(const FileConversion&) = delete;

  // Opens the input and its decoders, makes the output streams and encoders, picks a
  // free output name and writes the header. False when the file failed.
  bool SetUp();
  // Seeks to the trim start, converts until the range is covered, the input ends, a
  // write fails or a stop is requested, then finishes the output and sets the result.
  void Convert();

 private:
  bool Fail(const std::string& step, int err = 0);
  bool OpenInput();
  bool MakeVideoStream();
  bool MakeAudioStream();
  bool MakeResampler();
  bool OpenOutputFile();

  bool RangeCovered() const;
  void UpdateProgress();
  bool HandleVideoPacket(const AVPacket* packet);
  bool HandleAudioPacket(const AVPacket* packet);
  bool ReceiveVideoFrames();
  bool ReceiveAudioFrames();
  bool OnVideoFrame(AVFrame* frame);
  bool OnAudioFrame(const AVFrame* frame);
  bool QueueResampled(const uint8_t* const* input, int inSamples);
  bool EncodeAudioQueue(bool final);
  bool EncodeAudioFrame(int samples);
  bool SendVideoToEncoder(const AVFrame* picture);
  bool SendAudioToEncoder(const AVFrame* frame);
  bool WritePacket(AVPacket* packet, AVRational from, AVStream* stream);
  void Finish(bool endOfInput);

  static int InterruptCallback(void* opaque);

  ConversionJob& m_Job;
  const int m_nIndex;

  // Input side.
  InputContextPtr m_pInputCtx;
  CodecContextPtr m_pVideoDecCtx;
  CodecContextPtr m_pAudioDecCtx;
  int m_nVideoStream = -1;
  int m_nAudioStream = -1;
  FramePtr m_pFrame;
  PacketPtr m_InputPacket;

  // Conversion state between the two sides.
  SwsPtr m_pScaleCtx;
  SwrPtr m_pResampleCtx;
  uint8_t** m_ppResampleBuf = nullptr;  // planes of m_nResampleCapacity samples
  int m_nResampleCapacity = 0;
  Preview m_Preview;

  // Output side.
  OutputContextPtr m_pOutputCtx;
  CodecContextPtr m_pVideoEncCtx;
  CodecContextPtr m_pAudioEncCtx;
  std::unique_ptr<AmrNbEncoder> m_pAmrEncoder;
  AVStream* m_pVideoOutStream = nullptr;
  AVStream* m_pAudioOutStream = nullptr;
  FramePtr m_pPicture;
  FramePtr m_pAudioFrame;
  AudioFifoPtr m_pSampleFifo;
  PacketPtr m_OutPacket;
  std::string m_szOutputPath;
  bool m_bOutputCreated = false;
  bool m_bSetUpDone = false;

  // Output audio format.
  AVSampleFormat m_OutSampleFormat = AV_SAMPLE_FMT_NONE;
  int m_nOutSampleRate = 0;
  int m_nOutChannels = 0;
  int m_nAudioFrameSize = 0;  // samples per encoder frame; 0 for encoders that take any size

  // Timing. Video ticks are periods of the encoder's time base.
  AVRational m_VideoTimeBase{0, 1};
  int64_t m_nVideoPts = 0;      // tick at which the next picture would start
  int64_t m_nVideoTickCap = 0;  // no picture starts at or after this tick
  int64_t m_nAudioSamples = 0;  // samples handed to the audio encoder
  int64_t m_nAudioSampleCap = 0;
  bool m_bVideoDone = false;
  bool m_bAudioDone = false;
  bool m_bBounded = true;       // false: convert to the end of the input
  double m_dSpan = 0.0;
  double m_dProgressSpan = 0.0;  // the length the percentage is counted against
  double m_dOrigin = 0.0;        // source time where conversion began, seconds
  bool m_bHaveOrigin = false;
  double m_dLastPictureTime = -1.0;
  double m_dSourceFrameDuration = 0.04;

  bool m_bLooping = false;
  bool m_bWriteFailed = false;
};

}  // namespace tovanta
