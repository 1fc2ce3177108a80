// The serial road: every step of a frame at once, on the run's thread.
#include "engine/transcode/FFmpegTranscoderState.h"
#include "engine/transcode/FrameRoad.h"

namespace engine {

// Runs the task's whole video path before returning, so the hook, the start time, the synchroniser
// and the encoders all see this picture on the calling thread.
void TFFmpeg::TSerialRoad::DecodedVideo(TInputStream& ist, AVFrame* picture) {
  task_.VideoToOutputs(ist, picture);
}

void TFFmpeg::TSerialRoad::DecodedAudio(TInputStream& ist, AVFrame* samples) {
  task_.AudioToOutputs(ist, samples);
}

void TFFmpeg::TSerialRoad::EndOfStream(TOutputStream& out) {
  task_.FlushEncoder(out);
}

// The serial road holds no queue, so the picture is encoded before this returns.
void TFFmpeg::TSerialRoad::PictureToEncoder(TOutputStream& out, media::FramePtr frame,
                                            std::int32_t pictureNumber) {
  task_.EncodeVideoFrame(out, frame.get(), pictureNumber);
}

void TFFmpeg::TSerialRoad::WritePacket(TOutputStream& out, AVPacket* packet) {
  task_.WritePacket(out, packet);
}

// No lock is taken: the muxer writes only on this same thread, so it cannot be writing while the
// size is read.
std::int64_t TFFmpeg::TSerialRoad::FirstOutputSize() {
  return task_.FirstOutputSize();
}

}  // namespace engine
