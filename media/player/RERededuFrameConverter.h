// The frame converter of the player component: decoded frames to bitmaps for its hook.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Bitmap24.h"

struct AVFrame;
struct SwsContext;

namespace media {

// Converts YUV 4:2:0 pictures into a 24-bit BGR bitmap and back, with cached
// scaling contexts.
class TFrameConverter {
 public:
  TFrameConverter() = default;
  ~TFrameConverter();
  TFrameConverter(const TFrameConverter&) = delete;
  TFrameConverter& operator=(const TFrameConverter&) = delete;

  platform::Bitmap24& Bitmap() { return bitmap_; }

  // Fills the bitmap (sized to the picture) from the picture. False when no
  // scaling context could be made.
  bool ToBitmap(const AVFrame* picture);
  // Writes the bitmap back into the picture (same size). False when no
  // scaling context could be made.
  bool FromBitmap(AVFrame* picture);

 private:
  platform::Bitmap24 bitmap_;
  std::vector<std::uint8_t> rgb_;
  SwsContext* toRgb_ = nullptr;
  SwsContext* fromRgb_ = nullptr;
};

}  // namespace media
