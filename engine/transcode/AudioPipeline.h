// TAudioPipeline: an audio output stream's drift correction, resampling and framing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/LibPointers.h"

namespace engine {

// Scales every sample of a decoded audio frame by volume / 256 (256 leaves
// it unchanged). Integer samples are rounded and limited to their range.
void ApplyVolume(AVFrame* frame, int volume);

// The audio path of one encoded output stream: drift correction against the
// stream's time, conversion to the encoder's sample format, rate and channel
// layout, and framing into whole encoder frames.
//
// Positions count encoder samples. Frames handed to the sink carry pts in
// samples (the encoder's time base is 1 / sample rate) and must be encoded
// before the sink returns.
class TAudioPipeline {
 public:
  using TFrameSink = std::function<void(AVFrame* frame)>;
  using TLogSink = std::function<void(const std::string& line)>;

  struct TSettings {
    int SyncMethod = 0;           // "async": 0 none, 1 stretch by silence, > 1 compensate
    double DriftThreshold = 0.1;  // seconds
    int Verbosity = 1;
  };

  // Prepares for decoded audio of the given format feeding encoder. Throws
  // FFmpegException when no converter can be made.
  void Open(AVCodecContext* encoder, int decoderRate, const AVChannelLayout& decoderLayout,
            AVSampleFormat decoderFormat, const TSettings& settings);

  // One decoded frame whose first sample belongs at syncSeconds of the
  // output's time line. atStart is the input stream's is-start flag; it is
  // cleared once silence was added or samples were dropped. Throws
  // FFmpegException when the converter or the FIFO fails.
  void Write(const AVFrame* decoded, double syncSeconds, bool& atStart, const TFrameSink& sink,
             const TLogSink& log);

  // End of input: converts what the converter holds, then hands the rest of
  // the FIFO to the encoder (as a short last frame when the encoder takes
  // one, else padded with silence). Throws FFmpegException like Write.
  void Flush(const TFrameSink& sink);

  // Next output sample index.
  std::int64_t SyncOpts() const { return syncOpts_; }
  bool Resampling() const { return resampling_; }

 private:
  int FrameSize() const;
  void Convert(const std::uint8_t* const* data, int samples, const TFrameSink& sink);
  void Drain(const TFrameSink& sink, bool final);

  AVCodecContext* encoder_ = nullptr;
  int decoderRate_ = 0;
  AVChannelLayout decoderLayout_{};
  AVSampleFormat decoderFormat_ = AV_SAMPLE_FMT_NONE;
  TSettings settings_;
  bool resampling_ = false;
  media::SwrContextPtr converter_;
  media::AudioFifoPtr fifo_;
  media::FramePtr frame_;
  std::int64_t syncOpts_ = 0;
};

}  // namespace engine
