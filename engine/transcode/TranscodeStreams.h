// TInputStream and TOutputStream: the transcode loop's records of one stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/options/FFmpegOptions.h"
#include "engine/transcode/AudioPipeline.h"
#include "engine/transcode/VideoFilterGraph.h"
#include "media/LibPointers.h"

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
};

// One stream of an output file entry.
struct TOutputStream {
  int FileIndex = 0;
  int Index = 0;
  AVStream* Stream = nullptr;
  int Source = -1;  // index into the input stream table
  TInputStream* SyncSource = nullptr;
  int FrameNumber = 0;
  std::int64_t SyncOpts = 0;  // next frame or sample index in encoder time base
  bool EncodingNeeded = false;
  bool StreamCopy = false;
  const AVCodec* EncoderCodec = nullptr;  // found by name; else by codec id
  media::CodecContextPtr Encoder;
  bool EncoderOpen = false;
  float StreamQuality = 0;  // handed to each picture: 118 x qscale, 0 when not fixed
  float Quality = 0;        // of the last encoded picture
  AVPictureType PictureType = AV_PICTURE_TYPE_NONE;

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

  double OutputTime = 0;  // seconds: time of the last packet written
  bool BitstreamFiltersReady = false;

  std::FILE* PassLogFile = nullptr;  // two-pass statistics of pass 1
  std::string PassStatsIn;           // pass 2 input, kept alive while the encoder runs
  bool Reported = true;              // included in progress reports
};

}  // namespace engine
