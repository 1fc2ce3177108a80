// The audio side of the playback engine: decoding with sample-format
// conversion, SDL's audio callback with mute and volume, and the
// synchronisation of audio to another master clock.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "media/player/FFPlay.h"

namespace media {

// Returns the byte count of one chunk of interleaved signed 16-bit audio in audioBuffer_, at
// audioRate_ with audioChannels_. It alternates between receiving frames and sending packets until
// a frame converts to at least one sample. It returns -1 when paused, when the queue is aborted,
// or when no packet is waiting. For example, 1024 stereo samples give 1024*2*2 = 4096 bytes, and
// the clock advances 4096/(2*2*44100) ≈ 0.0232 s at 44100 Hz.
int TPlayEngine::AudioDecodeFrame(double& pts) {
  AVCodecContext* codec = audioCodec_.get();
  for (;;) {
    if (paused_ || audioQueue_.Aborted()) return -1;
    const int received = lib::avcodec_receive_frame(codec, audioFrame_.get());
    if (received >= 0) {
      AVFrame* frame = audioFrame_.get();
      // (Re)make the converter when the decoded format changes.
      if (!swr_ || frame->format != swrFormat_ || frame->sample_rate != swrRate_ ||
          lib::av_channel_layout_compare(&frame->ch_layout, &swrLayout_) != 0) {
        swr_.reset();
        AVChannelLayout outLayout{};
        SwrContext* made = nullptr;
        lib::av_channel_layout_default(&outLayout, audioChannels_);
        const int set = lib::swr_alloc_set_opts2(
            &made, &outLayout, AV_SAMPLE_FMT_S16, audioRate_, &frame->ch_layout,
            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        lib::av_channel_layout_uninit(&outLayout);
        swr_.reset(made);
        // If creating the converter fails, the frame is dropped and swr_ stays empty, so the next
        // frame tries again; the cached format is left as it was.
        if (set < 0 || lib::swr_init(swr_.get()) < 0) {
          const char* from =
              lib::av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
          FFLogger().LogFmt(this, llError, "Cannot convert %s sample format to %s sample format",
                            from != nullptr ? from : "?",
                            lib::av_get_sample_fmt_name(AV_SAMPLE_FMT_S16));
          swr_.reset();
          lib::av_frame_unref(frame);
          continue;
        }
        // The cached format, rate and layout are updated only after a successful init, so they
        // always describe the live converter.
        swrFormat_ = frame->format;
        swrRate_ = frame->sample_rate;
        lib::av_channel_layout_uninit(&swrLayout_);
        lib::av_channel_layout_copy(&swrLayout_, &frame->ch_layout);
      }
      std::uint8_t* out[] = {audioBuffer_.data()};
      // Capacity is counted in samples per channel: the buffer's bytes divided by 2 bytes times
      // the channel count.
      const int capacity = kAudioBufferSize / (2 * audioChannels_);
      const int samples = lib::swr_convert(swr_.get(), out, capacity,
                                           const_cast<const std::uint8_t**>(frame->extended_data),
                                           frame->nb_samples);
      lib::av_frame_unref(frame);
      if (samples < 0) {
        FFLogger().Log(this, llError, "av_audio_convert() failed");
        continue;
      }
      // A call that yields no output yet is not returned, because a size of 0 would stall the
      // caller's fill loop.
      if (samples == 0) continue;
      const int size = samples * 2 * audioChannels_;
      // The pts handed back is the clock at the start of this chunk; the clock then moves to the
      // chunk's end.
      pts = audioClock_;
      audioClock_ = audioClock_ + static_cast<double>(size) / (2.0 * audioChannels_ * audioRate_);
      return size;
    }
    if (received != AVERROR(EAGAIN) && received != AVERROR_EOF) {
      FFLogger().Log(this, llInfo, "avcodec_decode_audio2() failed");
    }
    // The decoder wants data: send the current packet, or take the next one.
    if (audioPacket_ && audioPacketPending_) {
      const int sent = lib::avcodec_send_packet(codec, audioPacket_.get());
      if (sent == AVERROR(EAGAIN)) continue;
      if (sent < 0 && sent != AVERROR_EOF)
        FFLogger().Log(this, llInfo, "avcodec_decode_audio2() failed");
      audioPacketPending_ = false;
      audioPacket_.reset();
      continue;
    }
    audioPacket_.reset();
    // The queue read does not block, so an empty queue gives -1 and the callback plays silence
    // instead of waiting.
    if (audioQueue_.Get(audioPacket_, false) <= 0) return -1;
    if (IsFlushPacket(audioPacket_.get())) {
      lib::avcodec_flush_buffers(codec);
      audioPacket_.reset();
      continue;
    }
    // A packet's pts resets the clock; packets without one continue from the clock accumulated by
    // earlier chunks.
    if (audioPacket_->pts != AV_NOPTS_VALUE)
      audioClock_ = av_q2d(audioSt_->time_base) * static_cast<double>(audioPacket_->pts);
    audioPacketPending_ = true;
  }
}

// Returns how many bytes of samples to play. When audio is not the master clock, the result may be
// more than size (the last sample is repeated) or less (the caller plays only that many bytes).
int TPlayEngine::SynchronizeAudio(std::int16_t* samples, int size) {
  const bool audioMaster = options_.SyncMode == TSyncMode::AudioMaster ||
                           (options_.SyncMode == TSyncMode::VideoMaster && videoStream_ < 0);
  if (audioMaster) return size;
  const int bytesPerSample = 2 * audioChannels_;
  const double diff = AudioClock() - MasterClock();
  if (std::fabs(diff) >= kNoSyncThreshold) {
    audioDiffCum_ = 0;
    audioDiffCount_ = 0;
    return size;
  }
  // An exponentially weighted sum; multiplying it by (1 - coefficient) below turns it into a
  // weighted mean.
  audioDiffCum_ = diff + audioDiffCoefficient_ * audioDiffCum_;
  if (audioDiffCount_ < kAudioDiffAverageCount) {
    ++audioDiffCount_;
    return size;
  }
  const double average = audioDiffCum_ * (1.0 - audioDiffCoefficient_);
  if (std::fabs(average) < audioDiffThreshold_) return size;
  // For example, audio 0.01 s ahead at 44100 Hz in stereo gives rint(441)*4 = 1764 extra bytes,
  // which slows the audio down.
  int wanted = size + static_cast<int>(std::rint(diff * audioRate_)) * bytesPerSample;
  const int samplesIn = size / bytesPerSample;
  const int minimum = samplesIn * (100 - kSampleCorrectionPercent) / 100 * bytesPerSample;
  const int maximum = samplesIn * (100 + kSampleCorrectionPercent) / 100 * bytesPerSample;
  wanted = std::clamp(wanted, minimum, maximum);
  // The cap keeps the padding loop inside audioBuffer_.
  wanted = std::min(wanted, kAudioBufferSize);
  if (wanted > size) {
    // Repeat the last sample to fill the gap.
    auto* bytes = reinterpret_cast<std::uint8_t*>(samples);
    const std::uint8_t* last = bytes + size - bytesPerSample;
    for (std::uint8_t* p = bytes + size; p < bytes + wanted; p += bytesPerSample)
      std::memcpy(p, last, bytesPerSample);
  }
  return wanted;
}

// Copies 16-bit samples into the display ring, wrapping at its end. With a ring of 8, index 6 and
// 5 samples, 2 go to positions 6–7, then 3 go to 0–2, and the index ends at 3.
void TPlayEngine::UpdateSampleRing(const std::uint8_t* data, int size) {
  std::lock_guard lock(sampleRingMutex_);
  const auto* samples = reinterpret_cast<const std::int16_t*>(data);
  int count = size / 2;
  while (count > 0) {
    const int chunk = std::min(count, kSampleRingSize - sampleRingIndex_);
    std::memcpy(sampleRing_.data() + sampleRingIndex_, samples, chunk * sizeof(std::int16_t));
    samples += chunk;
    count -= chunk;
    sampleRingIndex_ = (sampleRingIndex_ + chunk) % kSampleRingSize;
  }
}

// The opaque pointer must be the engine that was registered with SDL when the device was opened.
void SDLCALL TPlayEngine::AudioCallback(void* opaque, Uint8* stream, int length) {
  static_cast<TPlayEngine*>(opaque)->FillAudio(stream, length);
}

void TPlayEngine::FillAudio(Uint8* stream, int length) {
  // DisplayWave uses this time to estimate how far playback has gone since the callback.
  audioCallbackTime_ = lib::av_gettime_relative();
  bool wroteSound = false;
  while (length > 0) {
    if (audioOutIndex_ >= audioOutSize_) {
      // After an abort, the rest of the stream is zeroed and the audible clock is left untouched.
      if (audioQueue_.Aborted()) {
        std::memset(stream, 0, length);
        return;
      }
      double pts = 0;
      const int size = AudioDecodeFrame(pts);
      if (size < 0) {
        audioOut_ = silence_.data();
        audioOutSize_ = static_cast<int>(silence_.size());
        audioOutSilence_ = true;
      } else {
        audioOutSilence_ = false;
        // The ring gets the decoded samples before synchronisation changes their length.
        if (showMode_ != 0) UpdateSampleRing(audioBuffer_.data(), size);
        audioOut_ = audioBuffer_.data();
        audioOutSize_ =
            SynchronizeAudio(reinterpret_cast<std::int16_t*>(audioBuffer_.data()), size);
      }
      audioOutIndex_ = 0;
    }
    const int chunk = std::min(length, audioOutSize_ - audioOutIndex_);
    // SDL_MixAudioFormat mixes into its destination, so the stream is zeroed first; muting
    // therefore leaves silence.
    std::memset(stream, 0, chunk);
    if (!options_.Mute)
      lib::SDL_MixAudioFormat(stream, audioOut_ + audioOutIndex_, AUDIO_S16SYS, chunk,
                              std::clamp(options_.Volume.load(), 0, SDL_MIX_MAXVOLUME));
    if (!audioOutSilence_) wroteSound = true;
    length -= chunk;
    stream += chunk;
    audioOutIndex_ += chunk;
  }
  // What was just written starts to sound once the device's buffer has played.
  const double decoded = DecodedAudioClock();
  // The device buffer's length in seconds: 4096 bytes in stereo at 44100 Hz is about 0.0232 s.
  const double buffered =
      static_cast<double>(audioHardwareBufferSize_) / (2.0 * audioChannels_ * audioRate_);
  std::lock_guard lock(audioClockMutex_);
  if (wroteSound) {
    audibleClock_ = decoded - buffered;
    audibleClockRunning_ = true;
  } else if (audibleClockTime_ != 0 && audibleClockRunning_) {
    // Silence: SDL asks again once the device's buffer has played, so the
    // sound written before has ended; the clock stops there.
    audibleClock_ += buffered;
    audibleClockRunning_ = false;
  } else if (audibleClockTime_ == 0) {
    // Before any earlier callback, the clock starts at the decoded position.
    audibleClock_ = decoded;
  }
  audibleClockTime_ = audioCallbackTime_;
}

}  // namespace media
