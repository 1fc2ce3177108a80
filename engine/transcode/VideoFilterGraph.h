// TVideoFilterGraph: a video output's filter chain, and the old filter syntax's translation.
#pragma once

#include <string>

#include "media/LibPointers.h"

namespace engine {

// Rewrites filter chains written for the older filter syntax into the
// current one: "crop=left:top:width:height" becomes "crop=width:height:left:top"
// and a "sws_flags=N" argument of "scale" becomes "flags=N". Other filters and
// named arguments pass unchanged.
std::string TranslateLegacyFilters(const std::string& chain);

// What the graph of one encoded video stream is built from.
struct TVideoFilterSetup {
  int DecoderWidth = 0;
  int DecoderHeight = 0;
  AVPixelFormat DecoderFormat = AV_PIX_FMT_NONE;
  AVRational TimeBase{1, 1000000};  // of the pictures' pts
  AVRational SampleAspect{0, 1};
  // Crop bands, applied first when any is non-zero.
  int TopBand = 0;
  int BottomBand = 0;
  int LeftBand = 0;
  int RightBand = 0;
  int EncoderWidth = 0;
  int EncoderHeight = 0;
  AVPixelFormat EncoderFormat = AV_PIX_FMT_NONE;
  int ScalerFlags = SWS_BICUBIC;
  // The user's chain ("vf"), in the older or the current syntax; empty for none.
  std::string FilterText;
};

// A source ("src"), the crop and scale the setup asks for, the user's chain
// and a sink ("out") that accepts only the encoder's pixel format.
class TVideoFilterGraph {
 public:
  // Builds the graph; on failure returns false with the reason in error.
  bool Build(const TVideoFilterSetup& setup, std::string& error);

  // Hands a decoded picture to the source (a null frame ends the stream).
  int Push(AVFrame* frame);
  // Takes the next filtered picture: 0, AVERROR(EAGAIN) when none is ready,
  // AVERROR_EOF at the end.
  int Pull(AVFrame* frame);

  bool Built() const { return graph_ != nullptr; }
  int OutputWidth() const;
  int OutputHeight() const;
  void Reset();

 private:
  media::FilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};

}  // namespace engine
