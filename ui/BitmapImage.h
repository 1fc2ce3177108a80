#pragma once

// Pictures between the program's BGR bitmaps and Qt's images.

#include <QImage>

#include "platform/Bitmap24.h"

namespace ui {

// A copy of the image's pixels as a BGR bitmap.
platform::Bitmap24 ToBitmap(const QImage& image);

// A copy of the bitmap's pixels as an image (a null image for an empty bitmap).
QImage ToImage(const platform::Bitmap24& bitmap);

// The bitmap stretched to width x height, its aspect ratio not kept.
platform::Bitmap24 Stretched(const platform::Bitmap24& bitmap, int width, int height);

}  // namespace ui
