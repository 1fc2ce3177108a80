/*
 * Applies the effects to whole bitmaps and blends one bitmap onto another. Each adjustment builds
 * a fresh TEffectsPass, so neither its tables nor its worker threads outlive the call. Both blends
 * first clip the overlay to the frame along each axis with coveredSpan, then mix the covered bytes
 * row by row.
 */
#include "editors/PictureEffects.h"

#include <algorithm>
#include <cstdint>

#include "editors/EffectTables.h"

namespace editors {

void AdjustColours(platform::Bitmap24& bmp, int brightness, int contrast, int saturation) {
  TEffectsPass pass;
  pass.Apply(bmp, true, brightness, contrast, saturation, false, 0);
}

void AdjustExposure(platform::Bitmap24& bmp, double exposure) {
  TEffectsPass pass;
  pass.Apply(bmp, false, 0, 0, 0, true, exposure);
}

namespace {

// The covered span along one axis: overlay positions [from, from + count)
// go to frame positions [to, to + count).
struct TSpan {
  int From = 0;
  int To = 0;
  int Count = 0;
};

// Worked cases with frameSize 5: offset 2 and size 10 give To 2 and Count 3; offset -3 and size 10
// skip 3 overlay positions, giving From 3, To 0 and Count 5; offset 7 gives a negative count,
// which is stored as 0.
TSpan coveredSpan(int offset, int overlaySize, int frameSize) {
  // 64-bit arithmetic: offsets may be anywhere in the 32-bit range.
  const std::int64_t at = offset;
  std::int64_t count = 0;
  TSpan span;
  if (at >= 0) {
    count = at + overlaySize < frameSize ? overlaySize : frameSize - at;
    if (count > 0) span.To = offset;
  } else {
    const std::int64_t skipped = -at;
    count = overlaySize - skipped < frameSize ? overlaySize - skipped : frameSize;
    if (count > 0) span.From = static_cast<int>(skipped);
  }
  span.Count = static_cast<int>(std::max<std::int64_t>(count, 0));
  return span;
}

}  // namespace

void BlendBitmap(platform::Bitmap24& frame, const platform::Bitmap24& overlay, int x, int y,
                 int opacity) {
  const TSpan columns = coveredSpan(x, overlay.width(), frame.width());
  const TSpan rows = coveredSpan(y, overlay.height(), frame.height());
  if (columns.Count <= 0 || rows.Count <= 0) return;
  // The clamped opacity a and keep = 256 - a always sum to 256; overlay 200, frame 100 and a = 128
  // give (25600 + 12800) >> 8 = 150.
  const unsigned a = static_cast<unsigned>(std::clamp(opacity, 0, 255));
  const unsigned keep = 256 - a;
  const int bytes = columns.Count * 3;
  for (int j = 0; j < rows.Count; ++j) {
    const std::uint8_t* o = overlay.scanLine(rows.From + j) + columns.From * 3;
    std::uint8_t* f = frame.scanLine(rows.To + j) + columns.To * 3;
    for (int i = 0; i < bytes; ++i)
      f[i] = static_cast<std::uint8_t>((o[i] * a + f[i] * keep) >> 8);
  }
}

void BlendBitmapMasked(platform::Bitmap24& frame, const platform::Bitmap24& overlay,
                       const std::uint8_t* alpha, int x, int y, int opacity) {
  const TSpan columns = coveredSpan(x, overlay.width(), frame.width());
  const TSpan rows = coveredSpan(y, overlay.height(), frame.height());
  if (columns.Count <= 0 || rows.Count <= 0) return;
  const unsigned level = static_cast<unsigned>(std::clamp(opacity, 0, 255));
  for (int j = 0; j < rows.Count; ++j) {
    const std::uint8_t* o = overlay.scanLine(rows.From + j) + columns.From * 3;
    // The mask is read with overlay.width() bytes per row, so it has no padding between rows.
    const std::uint8_t* m =
        alpha + static_cast<std::size_t>(rows.From + j) * overlay.width() + columns.From;
    std::uint8_t* f = frame.scanLine(rows.To + j) + columns.To * 3;
    for (int i = 0; i < columns.Count; ++i) {
      // The opacity is scaled by the mask byte and rounded: m = 255 gives level itself, while m =
      // 0 gives 0 and keep 256, leaving the frame byte unchanged.
      const unsigned a = (level * m[i] + 127) / 255;
      const unsigned keep = 256 - a;
      for (int c = 0; c < 3; ++c)
        f[i * 3 + c] = static_cast<std::uint8_t>((o[i * 3 + c] * a + f[i * 3 + c] * keep) >> 8);
    }
  }
}

}  // namespace editors
