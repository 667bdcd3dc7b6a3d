// The size an output will have, estimated before converting from the type's chosen
// settings and a row's range: every type encodes at a chosen bit rate, so the size is
// that rate over the range plus what the container adds.
#pragma once

#include <array>
#include <cstdint>

#include "engine/job_record.h"
#include "profiles/catalogue.h"

namespace tovanta {

// What decides an output's size: the settings the parameter mapping writes into the
// job record, the frame rate the output gets and which streams the source has.
struct OutputSizeSettings {
  int type = 0;  // the conversion type, 0 to 10
  int32_t videoCodecId = codec::kNone;
  int32_t videoBitRate = 0;  // bits per second
  int32_t width = 0, height = 0;
  double frameRate = 0.0;  // the output's pictures per second (the source's when kept)
  int32_t audioCodecId = codec::kNone;
  int32_t audioBitRate = 0;  // bits per second
  int32_t sampleRate = 0;
  int32_t channels = 0;
  bool video = true;  // the output has a picture stream (a video type and a source with pictures)
  bool audio = true;  // the output has a sound stream (the source has sound)
};

// The settings of the job now in the record (after the parameter mapping), for a source
// of sourceFrameRate pictures per second (used where the type keeps the source's rate)
// with the given streams.
OutputSizeSettings OutputSizeSettingsOf(const ConversionJob& job, int type, double sourceFrameRate,
                                        bool sourceHasVideo = true, bool sourceHasAudio = true);

// The same for a type and its eight selected list positions (as the parameter mapping
// takes them), without a job record: for a front end that shows the estimate before
// any job. frameRate stays 0 where the type keeps the source's rate.
OutputSizeSettings OutputSizeSettingsFor(int type, const std::array<int, kListCount>& positions);

// The estimated output size in bytes of 'seconds' of source (a row's range) converted
// with these settings; 0 for a range of no length.
int64_t EstimateOutputBytes(const OutputSizeSettings& settings, double seconds);

}  // namespace tovanta
