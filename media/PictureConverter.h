// TPictureConverter: decoded pictures to 24-bit BGR bitmaps and back.
#pragma once

// Pictures to 24-bit BGR bitmaps and back, for the custom hook and the
// preview bitmaps.

#include <cstdint>
#include <vector>

#include "media/LibPointers.h"
#include "platform/Bitmap24.h"

namespace engine {

// Converts pictures into a 24-bit BGR bitmap and back. The bitmap and the
// scaler contexts are kept between frames; the scaler back from BGR shares
// the work of a large picture among the processor's cores. Pictures that are already BGR24 with
// even dimensions and the bitmap's row size are copied row by row without a
// scaler.
//
// A round-trip converter keeps a copy of the bitmap as it was filled, so that
// only the bands of rows the bitmap's user changed go back into the picture:
// a hook that draws a mark costs one conversion instead of two, and the rows
// it left alone keep their exact original values.
class TPictureConverter {
 public:
  enum TUse { kOneWay, kRoundTrip };

  explicit TPictureConverter(TUse use = kOneWay) : use_(use) {}
  TPictureConverter(const TPictureConverter&) = delete;
  TPictureConverter& operator=(const TPictureConverter&) = delete;

  // Fills the bitmap from the picture; false when no scaler can be made.
  bool PictureToBitmap(const std::uint8_t* const data[4], const int linesize[4],
                       AVPixelFormat format, int width, int height);
  // True when the bitmap differs from what the last PictureToBitmap put
  // there (always true for a one-way converter).
  bool BitmapChanged();
  // Writes the bitmap back into a picture of the size and format given to
  // the last PictureToBitmap. A round-trip converter writes only the changed
  // bands; the rest of the picture must already hold the original picture.
  // False when no scaler can be made.
  bool BitmapToPicture(std::uint8_t* const data[4], const int linesize[4]);

  platform::Bitmap24& Bitmap() { return bitmap_; }
  // True when the last picture needed no conversion.
  bool DirectCopy() const { return direct_; }
  void Reset();

  // Rows per band when looking for changes (a multiple of every vertical
  // chroma subsampling).
  static constexpr int kBandRows = 16;

 private:
  struct TBandScaler {
    int Height = 0;
    media::SwsContextPtr Context;
  };
  struct TRun {
    int Top = 0;
    int Rows = 0;
  };

  // The rows [top, top + rows) of the picture into the bitmap (and into the
  // copy of the bitmap for a round trip).
  bool FillRows(SwsContext* scaler, const std::uint8_t* const data[4], const int linesize[4],
                int top, int rows);
  void FindChangedRuns();
  SwsContext* FromRGBScaler(int rows);

  TUse use_;
  platform::Bitmap24 bitmap_;
  std::vector<std::uint8_t> original_;  // the bitmap as filled (round trip only)
  std::vector<TRun> changed_;
  bool changesFound_ = false;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int width_ = 0;
  int height_ = 0;
  bool direct_ = false;
  // Scalers to BGR: whole pictures or chunks of rows, and the last chunk.
  media::SwsContextPtr toRGB_;
  media::SwsContextPtr toRGBRest_;
  // Scalers back from BGR, one per band height in use, the latest first.
  std::vector<TBandScaler> fromRGB_;
};

}  // namespace engine
