/*
 * Builds decoder-side codec contexts from a stream's parameters, opens them under the shared codec
 * lock, and derives the decoder time base that the probe's "tbc" figure shows. DecoderTimeBase
 * chains the other two: it builds a context, tries to open it, then reads the time base it ends
 * with.
 */
#include "media/DecoderContext.h"

#include <mutex>

#include "media/FFmpegLoader.h"

namespace media {

CodecContextPtr NewDecoderContext(const AVStream* stream) {
  CodecContextPtr context(lib::avcodec_alloc_context3(nullptr));
  if (!context) return nullptr;
  if (lib::avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return nullptr;
  // Packet timestamps from this stream are in its time base, so the context is told that base.
  context->pkt_timebase = stream->time_base;
  return context;
}

bool OpenDecoder(AVCodecContext* context) {
  const AVCodec* decoder = lib::avcodec_find_decoder(context->codec_id);
  if (!decoder) return false;
  std::lock_guard lock(CodecLock());
  return lib::avcodec_open2(context, decoder, nullptr) >= 0;
}

AVRational DecoderTimeBase(const AVStream* stream) {
  CodecContextPtr context = NewDecoderContext(stream);
  if (!context) return {0, 0};
  // The result is ignored because an unopened context still lets the frame-rate fallback below
  // run.
  OpenDecoder(context.get());
  if (context->time_base.num > 0 && context->time_base.den > 0) return context->time_base;
  const AVRational rate = stream->r_frame_rate;
  const int ticks = context->ticks_per_frame > 0 ? context->ticks_per_frame : 1;
  if (rate.num <= 0 || rate.den <= 0) return {0, 0};
  int num = 0;
  int den = 0;
  // Inverts the frame rate and divides by ticks, so 30000/1001 fps with 2 ticks per frame gives
  // 1001/60000.
  lib::av_reduce(&num, &den, rate.den, static_cast<std::int64_t>(rate.num) * ticks, INT32_MAX);
  return {num, den};
}

}  // namespace media
