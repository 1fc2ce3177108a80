// TInputStream and TOutputStream: the transcode loop's records of one stream.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/options/FFmpegOptions.h"
#include "engine/transcode/AudioPipeline.h"
#include "engine/transcode/VideoFilterGraph.h"
#include "media/LibPointers.h"
#include "platform/OutputFiles.h"

namespace engine {

// One stream of an input file, as the transcode loop sees it.
struct TInputStream {
  int FileIndex = 0;
  int StreamIndex = 0;
  AVStream* Stream = nullptr;
  bool Discard = true;  // no output takes this stream
  bool DecodingNeeded = false;
  std::int64_t RateEmuStart = 0;              // wall clock when the table was built ("re")
  std::int64_t NextPts = media::kNoPtsValue;  // µs
  std::int64_t Pts = 0;                       // µs
  bool IsStart = true;
  bool IsPastRecordingTime = false;
  const AVCodec* ForcedDecoder = nullptr;
  media::CodecContextPtr Decoder;
  float Quality = 0;  // of the last decoded picture
  // Audio and video: the time the stream's packets covered so far, each
  // step between packets counted at most up to the discontinuity threshold
  // (µs), and the last packet's dts (µs). Gaps are filled at most this long.
  std::int64_t Covered = 0;
  std::int64_t LastDts = media::kNoPtsValue;
  std::int64_t JumpOffset = 0;   // µs added to this stream's packets: closed jumps
  std::int64_t PacketsRead = 0;  // packets of this stream the run read
};

// One stream of an output file entry. In the pipelined loop its fields
// belong to the thread of the stage that uses them: the synchroniser's
// (SyncShift, FilledSeconds, DecidedFrames, video SyncOpts) to the reading
// thread, the picture path (crop, scaling) to the picture stage, the video
// encoder to the video encoder stage, the audio path and encoder to the
// audio stage, the bitstream filters and OutputTime to whoever holds the
// muxer's lock. The atomic ones are read by the progress reports on the
// reading thread.
struct TOutputStream {
  int FileIndex = 0;
  int Index = 0;
  AVStream* Stream = nullptr;
  int Source = -1;  // index into the input stream table
  TInputStream* SyncSource = nullptr;
  std::atomic<int> FrameNumber{0};  // pictures handed to the encoder, packets copied
  std::int64_t PacketsWritten = 0;  // packets handed to the muxer
  // Pictures the synchroniser decided to encode (and packets copied): the
  // frame limit is checked against this, before the pictures are encoded.
  int DecidedFrames = 0;
  std::int64_t SyncOpts = 0;  // next frame or sample index in encoder time base
  // Video: the time filled with repeated pictures (seconds) and the closed
  // gaps taken off the time line (frames).
  double FilledSeconds = 0;
  double SyncShift = 0;
  bool EncodingNeeded = false;
  bool StreamCopy = false;
  const AVCodec* EncoderCodec = nullptr;  // found by name; else by codec id
  media::CodecContextPtr Encoder;
  bool EncoderOpen = false;
  float StreamQuality = 0;        // handed to each picture: 118 x qscale, 0 when not fixed
  std::atomic<float> Quality{0};  // of the last encoded picture
  AVPictureType PictureType = AV_PICTURE_TYPE_NONE;
  std::int64_t EncodedBytes = 0;  // of this stream's encoded packets
  // The encoder's sums of squared errors per plane, as of its last packet.
  std::array<std::atomic<std::uint64_t>, 3> ErrorSums{};
  media::PacketPtr EncodedPacket;  // the encoder's packets are received into it

  // Video.
  bool VideoCrop = false;
  int TopBand = 0, BottomBand = 0, LeftBand = 0, RightBand = 0;
  int OriginalTopBand = 0, OriginalBottomBand = 0, OriginalLeftBand = 0, OriginalRightBand = 0;
  bool VideoResample = false;
  media::SwsContextPtr Scaler;
  media::FramePtr TempPicture;
  int ResampleWidth = 0, ResampleHeight = 0;
  AVPixelFormat ResamplePixFmt = AV_PIX_FMT_NONE;
  int OriginalWidth = 0, OriginalHeight = 0;
  bool UseFilterGraph = false;
  TVideoFilterGraph FilterGraph;

  // Audio.
  TAudioPipeline Audio;

  // Bitstream filters of this stream, applied in order before writing.
  std::vector<media::BsfContextPtr> BitstreamFilters;
  std::vector<std::string> BitstreamFilterNames;

  std::atomic<double> OutputTime{0};  // seconds: time of the last packet written
  bool BitstreamFiltersReady = false;

  std::FILE* PassLogFile = nullptr;  // two-pass statistics of pass 1
  // The pass-1 log is written under a temporary name and gets its own name
  // only when pass 1 completed: pass 2 never reads a partial log.
  platform::TemporaryOutput PassLog;
  std::string PassStatsIn;  // pass 2 input, kept alive while the encoder runs
  bool Reported = true;     // included in progress reports
};

}  // namespace engine
