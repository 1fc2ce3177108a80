#pragma once

// The arithmetic of the crop editor without widgets: a picture fitted into
// a box with its proportions kept, and the margins the user draws on the
// fitted picture turned into margins of the source picture.

#include <cstdint>

namespace editors {

struct TFitRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TFitRect&) const = default;
};

// A picture of pictureWidth x pictureHeight fitted into a box of boxWidth x
// boxHeight (coordinates relative to the box): with a = pictureWidth /
// boxWidth and b = pictureHeight / boxHeight, a picture with a >= b takes
// the box's width and is centred vertically (round((boxHeight -
// pictureHeight / a) / 2) off the top and off the bottom); otherwise it
// takes the box's height and is centred horizontally likewise. Halves round
// to even. An empty picture or box gives the whole box.
TFitRect FitInto(int pictureWidth, int pictureHeight, int boxWidth, int boxHeight);

// A whole number cut toward zero to an even one: 17 gives 16, -3 gives -2.
std::int32_t EvenTowardZero(std::int64_t value);

// A margin of the fitted picture (previewSize pixels along its axis) as a
// margin of the source (sourceSize pixels along the same axis):
// margin x sourceSize / previewSize when the sizes differ, rounded to the
// nearest integer (halves to even) and cut to an even number. A preview size
// that is not positive leaves the margin unscaled.
std::int32_t SourceMargin(int margin, int sourceSize, int previewSize);

}  // namespace editors
