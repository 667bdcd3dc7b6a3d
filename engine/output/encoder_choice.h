// Which library encoder, frame rate, pixel format and sample format a job's settings give.
#pragma once

#include "engine/av_raii.h"

namespace tovanta {

class ConversionJob;

// The library's encoder name for a job's codec identifier; null for a codec the engine
// does not offer (AMR-NB is encoded outside the library and has no name here).
const char* VideoEncoderName(int codecId);
const char* AudioEncoderName(int codecId);

// The output frame rate of a job: the exact fraction its lists wrote
// (m_outputRateNum/m_outputRateDen); for a record without one, m_dFrameRate as a fraction.
// A zero rate keeps the source stream's real base rate; where that is no usable frame rate
// (above 120 without the average rate to bear it out, or finer than the MPEG-4 time base
// limit of 65535), its average rate; with neither, 25. A kept rate above 'fastest' (when
// that is positive) is divided by the smallest whole number that brings it within. The
// result always fits in 65535/65535.
AVRational ChooseVideoRate(const ConversionJob& job, const AVStream* source, double fastest = 0.0);
// The fastest picture rate the library's muxer of that name holds (0: no limit of its own).
double FastestRateFor(const char* muxerName);

// YUV 4:2:0, or 4:1:1 for DV and full-range 4:2:2 for MJPEG, where the encoder takes it;
// else the encoder's first format.
AVPixelFormat ChooseVideoPixelFormat(int codecId, const AVCodec* encoder);

// The decoder's sample format where the encoder takes it, else the encoder's first one.
AVSampleFormat ChooseSampleFormat(const AVCodec* encoder, AVSampleFormat decoderFormat);

}  // namespace tovanta
