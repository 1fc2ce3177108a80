#pragma once

// Picture effects on 24-bit bitmaps: brightness, contrast and saturation in
// one pass, exposure, and the constant-opacity blend of one bitmap onto
// another. The crop editor's preview and the watermark renderer share them.

#include <cstdint>

#include "platform/Bitmap24.h"

namespace editors {

// Brightness 0..512 (256 = identity), contrast -100..100 (0 = identity),
// saturation 0..512 (256 = identity). Changes bmp in place.
void AdjustColours(platform::Bitmap24& bmp, int brightness, int contrast, int saturation);

// Exposure -255..512: positive values lift the dark and middle tones toward
// white, negative values darken; 0 changes nothing. Changes bmp in place.
void AdjustExposure(platform::Bitmap24& bmp, double exposure);

// Draws overlay onto frame with its top-left corner at (x, y) of the frame
// (either may be negative): every channel of every covered pixel becomes
// (overlay * opacity + frame * (256 - opacity)) / 256, truncated. Parts of
// the overlay outside the frame are skipped. Opacity 0..255 (values outside
// are clamped).
void BlendBitmap(platform::Bitmap24& frame, const platform::Bitmap24& overlay, int x, int y,
                 int opacity);

// BlendBitmap with a mask: alpha holds one byte per overlay pixel (row after
// row) and the pixel's opacity is (opacity * alpha + 127) / 255, so that an
// opaque pixel blends exactly as BlendBitmap does.
void BlendBitmapMasked(platform::Bitmap24& frame, const platform::Bitmap24& overlay,
                       const std::uint8_t* alpha, int x, int y, int opacity);

// A job's effect settings as the crop editor stores them. The neutral values
// are 255, 0, 255, 0: a job holding them gets no effects at all. Note that
// 255 is not an exact identity once the colour adjustment runs (it scales by
// 255/256).
struct TPictureEffects {
  int Brightness = 255;
  int Contrast = 0;
  int Saturation = 255;
  int Exposure = 0;

  // True when the colour adjustment runs on a converted frame.
  bool ColoursChanged() const { return Brightness != 255 || Contrast != 0 || Saturation != 255; }
  bool IsNeutral() const { return !ColoursChanged() && Exposure == 0; }
};

}  // namespace editors
