// Decoder-side codec contexts for the streams of an open input.
#pragma once

// Decoder-side codec contexts for the streams of an open input.

#include "media/LibPointers.h"

namespace media {

// A decoder-side context holding the stream's codec parameters, not opened;
// null when the parameters cannot be copied.
CodecContextPtr NewDecoderContext(const AVStream* stream);

// Opens the context with the decoder for its codec, under the codec lock.
// Returns false when there is no decoder or it does not open.
bool OpenDecoder(AVCodecContext* context);

// The decoder's time base for the stream: the opened decoder's own when it
// has one, else one tick of the real base frame rate (a frame lasting
// ticks_per_frame ticks). {0, 0} when neither is known.
AVRational DecoderTimeBase(const AVStream* stream);

}  // namespace media
