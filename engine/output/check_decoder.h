// The decoder the read-back checks a stream with, shared by the reading of a written
// file and the decoding of its packets on their way into it.
#pragma once

#include "engine/av_raii.h"

namespace tovanta {

// Makes the stream's decoder as the check wants it (damage reported, the pictures' blocks
// parsed but not transformed where the decoder can leave that out, and made at an eighth
// of their size where asked and the decoder can) and opens it: the library's error, or 0.
// The decoder stays null where there was no memory for it.
int OpenCheckDecoder(const AVStream* st, const AVCodec* codec, int threads, bool smallPictures,
                     CodecContextPtr& decoder);

}  // namespace tovanta
