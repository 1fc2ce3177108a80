/*
 * Converts pixels between Qt images and 24-bit BGR bitmaps, copying each way so that neither
 * result shares memory with its source. Stretched goes through both conversions and scales the Qt
 * image in between.
 */
#include "ui/BitmapImage.h"

#include <algorithm>

namespace ui {

platform::Bitmap24 ToBitmap(const QImage& image) {
  const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
  platform::Bitmap24 bitmap(bgr.width(), bgr.height());
  // Rows are copied one at a time because the two sides may have different strides, so only the
  // width x 3 pixel bytes of each row are copied.
  for (int y = 0; y < bgr.height(); ++y)
    std::copy_n(bgr.constScanLine(y), static_cast<std::size_t>(bgr.width()) * 3,
                bitmap.scanLine(y));
  return bitmap;
}

QImage ToImage(const platform::Bitmap24& bitmap) {
  if (bitmap.empty()) return {};
  // The view over the bitmap's rows is copied before the bitmap can change.
  return QImage(bitmap.data(), bitmap.width(), bitmap.height(), bitmap.stride(),
                QImage::Format_BGR888)
      .copy();
}

platform::Bitmap24 Stretched(const platform::Bitmap24& bitmap, int width, int height) {
  // An empty bitmap or a size that is zero or negative gives an empty bitmap, and no scaling is
  // done.
  if (bitmap.empty() || width <= 0 || height <= 0) return {};
  return ToBitmap(
      ToImage(bitmap).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace ui
