// Where a run's decoded frames, its encoder-ready pictures and its packets
// go. The run's shared steps (reading, decoding, the synchroniser, the
// encoders' output) hand everything to the road and never ask which road it
// is: the serial road does the work at once on the calling thread; the
// pipelined road (TFFmpeg::TPipeline, TranscodePipeline.h) queues it for the
// stage that does it, in the same order, so that either gives the muxer the
// same packets.
#pragma once

#include <cstdint>
#include <string>

#include "engine/transcode/FFmpeg.h"
#include "media/LibraryIO.h"

namespace engine {

struct TFFmpeg::TFrameRoad {
  virtual ~TFrameRoad() = default;

  // The reading thread's side.
  // A decoded picture of ist (its quality set); the hook, the start time
  // and the synchroniser are still to come.
  virtual void DecodedVideo(TInputStream& ist, AVFrame* picture) = 0;
  // Decoded samples of ist, past the volume and the start time.
  virtual void DecodedAudio(TInputStream& ist, AVFrame* samples) = 0;
  // The input of out has ended: its encoder gives up what it holds.
  virtual void EndOfStream(TOutputStream& out) = 0;

  // A picture ready for out's encoder, with the number of the decoded
  // picture it came from (its previews report it).
  virtual void PictureToEncoder(TOutputStream& out, media::FramePtr frame,
                                std::int32_t pictureNumber) = 0;
  // An encoded or copied packet for the muxer; left blank by the caller.
  virtual void WritePacket(TOutputStream& out, AVPacket* packet) = 0;
  // The first output's size so far, read where the muxer cannot be writing.
  virtual std::int64_t FirstOutputSize() = 0;

  // Throws the failure of a thread of the road, if one failed.
  virtual void ThrowIfFailed() {}
  // Every frame was handed over: the road finishes what it holds and
  // throws the first failure of its threads.
  virtual void Finish() {}
  // Where the road's time went, once finished (empty for the serial road).
  virtual std::string TimesText() const { return {}; }
};

// The serial road: each step at once, on the run's thread.
class TFFmpeg::TSerialRoad final : public TFFmpeg::TFrameRoad {
 public:
  explicit TSerialRoad(TFFmpeg& task) : task_(task) {}

  void DecodedVideo(TInputStream& ist, AVFrame* picture) override;
  void DecodedAudio(TInputStream& ist, AVFrame* samples) override;
  void EndOfStream(TOutputStream& out) override;
  void PictureToEncoder(TOutputStream& out, media::FramePtr frame,
                        std::int32_t pictureNumber) override;
  void WritePacket(TOutputStream& out, AVPacket* packet) override;
  std::int64_t FirstOutputSize() override;

 private:
  TFFmpeg& task_;
};

}  // namespace engine
