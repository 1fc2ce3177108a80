/*
 * Does the crop editor's geometry in integers: it fits a picture into a preview box with its
 * aspect kept, and scales margins drawn on the preview back to even source margins.
 */
#include "editors/CropGeometry.h"

#include <cmath>

namespace editors {

namespace {

// Rounds to the nearest integer, halves to even (the default rounding mode).
std::int64_t RoundEven(double value) {
  // std::nearbyint follows the current rounding mode, which is round half to even by default.
  return static_cast<std::int64_t>(std::nearbyint(value));
}

}  // namespace

TFitRect FitInto(int pictureWidth, int pictureHeight, int boxWidth, int boxHeight) {
  TFitRect fit{0, 0, boxWidth, boxHeight};
  if (pictureWidth <= 0 || pictureHeight <= 0 || boxWidth <= 0 || boxHeight <= 0) return fit;
  const double a = static_cast<double>(pictureWidth) / boxWidth;
  const double b = static_cast<double>(pictureHeight) / boxHeight;
  if (a >= b) {
    // For example, 1920×1080 into 400×300 gives a 4.8 and b 3.6, so the height is pictureHeight /
    // a = 225. The offset is (300 − 225) / 2 = 37.5, which rounds to 38, so Top is 38 and Height
    // is 224.
    const int offset = static_cast<int>(RoundEven((boxHeight - pictureHeight / a) / 2));
    fit.Top = offset;
    fit.Height = boxHeight - 2 * offset;
  } else {
    const int offset = static_cast<int>(RoundEven((boxWidth - pictureWidth / b) / 2));
    fit.Left = offset;
    fit.Width = boxWidth - 2 * offset;
  }
  return fit;
}

std::int32_t EvenTowardZero(std::int64_t value) {
  // C++ % truncates toward zero, so for −3 the remainder is −1 and the result −2.
  return static_cast<std::int32_t>(value - value % 2);
}

std::int32_t SourceMargin(int margin, int sourceSize, int previewSize) {
  double scaled = margin;
  if (previewSize > 0 && sourceSize != previewSize)
    scaled = static_cast<double>(margin) * sourceSize / previewSize;
  // For example, a margin of 1 with source 1920 and preview 400 scales to 4.8, rounds to 5 and is
  // cut to 4.
  return EvenTowardZero(RoundEven(scaled));
}

}  // namespace editors
