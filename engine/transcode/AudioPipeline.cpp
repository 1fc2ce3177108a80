/*
 * Decoded audio becomes encoder-sized frames here; ApplyVolume is a separate in-place scaler with
 * 256 as unity. After Open fixes the decoder and encoder formats, each decoded frame goes through
 * Write, which trims or pads it against its timestamp, converts it when the formats differ and
 * queues it in a FIFO of encoder samples. Drain cuts frames from that FIFO, stamps them from the
 * running count syncOpts_ and passes them to the sink. Flush ends the stream after the last Write.
 */
#include "engine/transcode/AudioPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/FFmpegException.h"

namespace engine {
namespace {

// volume is fixed-point with 256 as one, and the +128 rounds. Example: sample 1000 at volume 384
// gives (384000 + 128) >> 8 = 1500. The product is taken in 64 bits and clamped to the type's
// range, so loud samples saturate instead of wrapping.
template <typename T>
void scaleIntegers(T* samples, int count, int volume) {
  constexpr std::int64_t lowest = std::numeric_limits<T>::min();
  constexpr std::int64_t highest = std::numeric_limits<T>::max();
  for (int i = 0; i < count; ++i) {
    const std::int64_t scaled = (static_cast<std::int64_t>(samples[i]) * volume + 128) >> 8;
    samples[i] = static_cast<T>(std::clamp(scaled, lowest, highest));
  }
}

// Floats are scaled with no clamp, so they may leave the -1..1 range.
template <typename T>
void scaleFloats(T* samples, int count, int volume) {
  const T factor = static_cast<T>(volume) / 256;
  for (int i = 0; i < count; ++i)
    samples[i] *= factor;
}

std::string formatName(AVSampleFormat format) {
  const char* name = media::lib::av_get_sample_fmt_name(format);
  return name ? name : "none";
}

}  // namespace

// Planar formats are walked plane by plane, with nb_samples in each. A packed format is one plane
// of nb_samples times channels. Formats outside the five cases, such as 64-bit integers, are left
// unchanged.
void ApplyVolume(AVFrame* frame, int volume) {
  if (volume == 256) return;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = media::lib::av_sample_fmt_is_planar(format);
  const int channels = frame->ch_layout.nb_channels;
  const int planes = planar ? channels : 1;
  const int perPlane = planar ? frame->nb_samples : frame->nb_samples * channels;
  for (int p = 0; p < planes; ++p) {
    std::uint8_t* data = frame->extended_data[p];
    switch (media::lib::av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_S16:
        scaleIntegers(reinterpret_cast<std::int16_t*>(data), perPlane, volume);
        break;
      case AV_SAMPLE_FMT_S32:
        scaleIntegers(reinterpret_cast<std::int32_t*>(data), perPlane, volume);
        break;
      case AV_SAMPLE_FMT_FLT:
        scaleFloats(reinterpret_cast<float*>(data), perPlane, volume);
        break;
      case AV_SAMPLE_FMT_DBL:
        scaleFloats(reinterpret_cast<double*>(data), perPlane, volume);
        break;
      case AV_SAMPLE_FMT_U8:
        // Unsigned 8-bit samples are centred on 128. Example: 200 at volume 128 gives centred 72,
        // then (9216 + 128) >> 8 = 36, stored as 164.
        for (int i = 0; i < perPlane; ++i) {
          const int centred = data[i] - 128;
          data[i] =
              static_cast<std::uint8_t>(std::clamp(((centred * volume + 128) >> 8) + 128, 0, 255));
        }
        break;
      default:
        break;
    }
  }
}

// A frame_size of 0 or 1 means no fixed size, and 0 tells Drain to send everything that waits.
int TAudioPipeline::FrameSize() const {
  // Encoders that take any frame size (PCM-like) get what is there.
  return encoder_->frame_size > 1 ? encoder_->frame_size : 0;
}

void TAudioPipeline::Open(AVCodecContext* encoder, int decoderRate,
                          const AVChannelLayout& decoderLayout, AVSampleFormat decoderFormat,
                          const TSettings& settings) {
  encoder_ = encoder;
  decoderRate_ = decoderRate;
  // Releases the layout of an earlier Open before copying, so reopening does not leak.
  media::lib::av_channel_layout_uninit(&decoderLayout_);
  media::lib::av_channel_layout_copy(&decoderLayout_, &decoderLayout);
  decoderFormat_ = decoderFormat;
  settings_ = settings;
  syncOpts_ = 0;

  // SyncMethod above 1 needs the resampler even at equal rates, because drift compensation goes
  // through swr_set_compensation.
  resampling_ = encoder->sample_rate != decoderRate ||
                encoder->ch_layout.nb_channels != decoderLayout.nb_channels ||
                settings.SyncMethod > 1;
  const bool converting =
      resampling_ || encoder->sample_fmt != decoderFormat ||
      media::lib::av_channel_layout_compare(&encoder->ch_layout, &decoderLayout) != 0;
  converter_.reset();
  if (converting) {
    SwrContext* raw = nullptr;
    int result = media::lib::swr_alloc_set_opts2(&raw, &encoder->ch_layout, encoder->sample_fmt,
                                                 encoder->sample_rate, &decoderLayout_,
                                                 decoderFormat, decoderRate, 0, nullptr);
    // Owned at once, so a failed init frees it when the exception leaves.
    media::SwrContextPtr converter(raw);
    if (result >= 0) {
      media::lib::av_opt_set_int(raw, "filter_size", 16, 0);
      media::lib::av_opt_set_int(raw, "phase_shift", 10, 0);
      media::lib::av_opt_set_double(raw, "cutoff", 0.8, 0);
      result = media::lib::swr_init(raw);
    }
    if (result < 0) {
      char text[256];
      if (resampling_)
        std::snprintf(text, sizeof text,
                      "Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                      decoderLayout.nb_channels, decoderRate, encoder->ch_layout.nb_channels,
                      encoder->sample_rate);
      else
        std::snprintf(text, sizeof text, "Cannot convert %s sample format to %s sample format",
                      formatName(decoderFormat).c_str(), formatName(encoder->sample_fmt).c_str());
      throw FFmpegException(text);
    }
    converter_ = std::move(converter);
  }

  // The FIFO holds encoder-format samples. It starts with room for at least 1024 and grows as it
  // is written.
  fifo_.reset(media::lib::av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels,
                                              std::max(1024, encoder->frame_size)));
  frame_.reset(media::lib::av_frame_alloc());
  if (!fifo_ || !frame_) throw FFmpegException("Out of memory in do_audio_out");
}

void TAudioPipeline::Write(const AVFrame* decoded, double syncSeconds, bool& atStart,
                           const TFrameSink& sink, const TLogSink& log) {
  // Decoders may change their output format mid-stream: follow them, keeping
  // the position and what waits in the FIFO.
  if (decoded->format != decoderFormat_ ||
      (decoded->sample_rate > 0 && decoded->sample_rate != decoderRate_) ||
      (decoded->ch_layout.nb_channels > 0 &&
       media::lib::av_channel_layout_compare(&decoded->ch_layout, &decoderLayout_) != 0)) {
    // Open replaces fifo_ and resets syncOpts_, so both are saved and restored. The queued samples
    // are already in the encoder's format, which does not change.
    const std::int64_t position = syncOpts_;
    media::AudioFifoPtr fifo = std::move(fifo_);
    // A local copy is needed because Open uninitialises decoderLayout_ before copying from its
    // argument.
    AVChannelLayout layout{};
    media::lib::av_channel_layout_copy(
        &layout, decoded->ch_layout.nb_channels > 0 ? &decoded->ch_layout : &decoderLayout_);
    Open(encoder_, decoded->sample_rate > 0 ? decoded->sample_rate : decoderRate_, layout,
         static_cast<AVSampleFormat>(decoded->format), settings_);
    media::lib::av_channel_layout_uninit(&layout);
    fifo_ = std::move(fifo);
    syncOpts_ = position;
  }
  const int channels = decoderLayout_.nb_channels;
  const std::uint8_t* const* data = decoded->extended_data;
  int samples = decoded->nb_samples;
  int skip = 0;  // decoder samples dropped from the front
  std::vector<const std::uint8_t*> planes;

  if (settings_.SyncMethod != 0) {
    // delta is how far, in encoder samples, the timestamp runs ahead of the output: the expected
    // position minus the samples already stamped minus those in the FIFO. Example: 48000 Hz,
    // syncSeconds 1.0, syncOpts_ 47000 and an empty FIFO give 1000. idelta is that in decoder
    // samples: 1000 * 44100 / 48000 truncates to 918.
    const double delta = (syncSeconds - shiftSeconds_) * encoder_->sample_rate -
                         static_cast<double>(syncOpts_) -
                         media::lib::av_audio_fifo_size(fifo_.get());
    const auto idelta = static_cast<std::int64_t>(delta * decoderRate_ / encoder_->sample_rate);
    // Gaps of 50 samples or fewer are ignored. At the start, or beyond DriftThreshold seconds,
    // samples are dropped or added. Smaller drift with SyncMethod above 1 is spread over one
    // second of output, by at most SyncMethod samples.
    if (std::fabs(delta) > 50) {
      if (atStart || std::fabs(delta) > settings_.DriftThreshold * encoder_->sample_rate) {
        if (idelta < 0) {
          // At most the whole frame is dropped; if nothing remains, the frame is discarded.
          skip = static_cast<int>(std::min<std::int64_t>(-idelta, samples));
          if (settings_.Verbosity > 2 && log) {
            char text[64];
            std::snprintf(text, sizeof text, "discarding %d audio samples",
                          static_cast<int>(std::lrint(-delta)));
            log(text);
          }
          samples -= skip;
          if (samples <= 0) {
            atStart = false;
            return;
          }
        } else if (idelta > 0) {
          // Silence first, in pieces of at most a second so that no buffer
          // grows with the gap; a gap beyond what may still be filled is
          // taken as a break in the time stamps and closed.
          const int rate = std::max(1, decoderRate_);
          const double left = std::max(0.0, fillLimitSeconds_ - filledSeconds_);
          // left is capped so that a huge limit cannot overflow the cast. Example: a limit of 2 s,
          // nothing filled yet and a 3 s gap at 44100 Hz give 88200 samples of silence, and
          // shiftSeconds_ grows by 1 s. Later deltas then no longer count the unfilled second.
          const std::int64_t fill =
              std::min(idelta, static_cast<std::int64_t>(std::min(left, 1e12) * rate));
          shiftSeconds_ += static_cast<double>(idelta - fill) / rate;
          filledSeconds_ += static_cast<double>(fill) / rate;
          WriteSilence(fill, sink);
          if (settings_.Verbosity > 2 && log) {
            char text[64];
            std::snprintf(text, sizeof text, "adding %lld audio samples of silence",
                          static_cast<long long>(std::llrint(delta)));
            log(text);
          }
        }
        // atStart stays set while gaps are 50 samples or fewer, so the first larger gap is still
        // closed in full.
        atStart = false;
      } else if (settings_.SyncMethod > 1) {
        const int compensation = std::clamp(static_cast<int>(std::lrint(delta)),
                                            -settings_.SyncMethod, settings_.SyncMethod);
        if (settings_.Verbosity > 2 && log) {
          char text[128];
          std::snprintf(text, sizeof text,
                        "compensating audio timestamp drift:%f compensation:%d in:%d", delta,
                        compensation, encoder_->sample_rate);
          log(text);
        }
        media::lib::swr_set_compensation(converter_.get(), compensation, encoder_->sample_rate);
      }
    }
  } else {
    // Without sync, the next frame's pts follows the timestamp: the timestamp in encoder samples,
    // less what waits in the FIFO.
    syncOpts_ = std::llrint(syncSeconds * encoder_->sample_rate) -
                media::lib::av_audio_fifo_size(fifo_.get());
  }

  if (skip > 0) {
    // Each plane pointer moves past skip samples. A packed buffer interleaves all channels, so it
    // moves skip times channels samples.
    const bool planar = media::lib::av_sample_fmt_is_planar(decoderFormat_);
    const int planeCount = planar ? channels : 1;
    const int bytesPerSample = media::lib::av_get_bytes_per_sample(decoderFormat_);
    planes.resize(planeCount);
    for (int p = 0; p < planeCount; ++p)
      planes[p] =
          data[p] + static_cast<std::size_t>(skip) * bytesPerSample * (planar ? 1 : channels);
    data = planes.data();
  }
  Convert(data, samples, sink);
}

void TAudioPipeline::WriteSilence(std::int64_t samples, const TFrameSink& sink) {
  if (samples <= 0) return;
  // One second of silence at the decoder rate is built once and sent in pieces. Example: 100000
  // samples at 44100 Hz go out as 44100, 44100 and 11800.
  const int chunk = std::max(1, decoderRate_);
  const int channels = decoderLayout_.nb_channels;
  const bool planar = media::lib::av_sample_fmt_is_planar(decoderFormat_);
  const int planeCount = planar ? channels : 1;
  const std::size_t planeBytes = static_cast<std::size_t>(chunk) *
                                 media::lib::av_get_bytes_per_sample(decoderFormat_) *
                                 (planar ? 1 : channels);
  std::vector<std::uint8_t> zeros(planeBytes * planeCount);
  std::vector<std::uint8_t*> planes(planeCount);
  for (int p = 0; p < planeCount; ++p)
    planes[p] = zeros.data() + planeBytes * p;
  // The zeroed buffer alone is not enough, because unsigned 8-bit silence is 128, not 0.
  media::lib::av_samples_set_silence(planes.data(), 0, chunk, channels, decoderFormat_);
  for (std::int64_t left = samples; left > 0; left -= chunk)
    Convert(planes.data(), static_cast<int>(std::min<std::int64_t>(left, chunk)), sink);
}

void TAudioPipeline::Convert(const std::uint8_t* const* data, int samples, const TFrameSink& sink) {
  if (!converter_) {
    if (samples > 0)
      media::lib::av_audio_fifo_write(
          fifo_.get(), reinterpret_cast<void**>(const_cast<std::uint8_t**>(data)), samples);
  } else {
    // The upper bound includes what the converter still buffers. At least one sample is requested
    // so that a buffer can be allocated.
    const int room = media::lib::swr_get_out_samples(converter_.get(), samples);
    media::FramePtr converted(media::lib::av_frame_alloc());
    converted->format = encoder_->sample_fmt;
    converted->nb_samples = std::max(room, 1);
    media::lib::av_channel_layout_copy(&converted->ch_layout, &encoder_->ch_layout);
    if (media::lib::av_frame_get_buffer(converted.get(), 0) < 0)
      throw FFmpegException("Out of memory in do_audio_out");
    const int count =
        media::lib::swr_convert(converter_.get(), converted->extended_data, converted->nb_samples,
                                const_cast<const std::uint8_t**>(data), samples);
    if (count < 0) throw FFmpegException("av_audio_convert() failed");
    if (count > 0)
      media::lib::av_audio_fifo_write(fifo_.get(),
                                      reinterpret_cast<void**>(converted->extended_data), count);
  }
  Drain(sink, false);
}

void TAudioPipeline::Drain(const TFrameSink& sink, bool final) {
  const int frameSize = FrameSize();
  for (;;) {
    const int available = media::lib::av_audio_fifo_size(fifo_.get());
    if (available <= 0) return;
    int take = frameSize > 0 ? frameSize : available;
    // Short of a full frame, a normal drain stops and keeps the remainder for later; the final
    // drain sends it.
    if (available < take) {
      if (!final) return;
      take = available;
    }
    media::lib::av_frame_unref(frame_.get());
    frame_->format = encoder_->sample_fmt;
    frame_->sample_rate = encoder_->sample_rate;
    media::lib::av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
    const bool shortAllowed =
        (encoder_->codec->capabilities &
         (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    // A short last frame is padded with silence to frameSize unless the codec accepts small or
    // variable frames.
    frame_->nb_samples = (frameSize > 0 && take < frameSize && !shortAllowed) ? frameSize : take;
    if (media::lib::av_frame_get_buffer(frame_.get(), 0) < 0)
      throw FFmpegException("Out of memory in do_audio_out");
    if (frame_->nb_samples > take)
      media::lib::av_samples_set_silence(frame_->extended_data, take, frame_->nb_samples - take,
                                         encoder_->ch_layout.nb_channels, encoder_->sample_fmt);
    media::lib::av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->extended_data),
                                   take);
    // pts counts encoder samples and advances by the samples taken, not by the padding. frame_ is
    // unreferenced on the next pass, so the sink must finish with it or take its own reference
    // before returning.
    frame_->pts = syncOpts_;
    syncOpts_ += take;
    sink(frame_.get());
  }
}

void TAudioPipeline::Flush(const TFrameSink& sink) {
  // With no input, swr_convert returns buffered output, 4096 samples at a time, until it gives 0
  // or fails.
  if (converter_) {
    // What the converter still holds.
    for (;;) {
      media::FramePtr converted(media::lib::av_frame_alloc());
      converted->format = encoder_->sample_fmt;
      converted->nb_samples = 4096;
      media::lib::av_channel_layout_copy(&converted->ch_layout, &encoder_->ch_layout);
      if (media::lib::av_frame_get_buffer(converted.get(), 0) < 0) break;
      const int count =
          media::lib::swr_convert(converter_.get(), converted->extended_data, 4096, nullptr, 0);
      if (count <= 0) break;
      media::lib::av_audio_fifo_write(fifo_.get(),
                                      reinterpret_cast<void**>(converted->extended_data), count);
    }
  }
  Drain(sink, true);
}

}  // namespace engine
