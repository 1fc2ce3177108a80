#pragma once

// Owning handles for codec contexts: a context that was opened is freed
// under the codec lock.

#include <memory>

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecContext;
struct AVStream;

namespace media {

struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const;
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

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
