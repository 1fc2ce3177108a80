// TPictureConverter: decoded pictures to 24-bit BGR bitmaps and back.
#pragma once

// Pictures to 24-bit BGR bitmaps and back, for the custom hook and the
// preview bitmaps.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "media/LibPointers.h"
#include "platform/BandWorkers.h"
#include "platform/Bitmap24.h"
#include "platform/BitmapWork.h"

namespace media {

// Converts pictures into a 24-bit BGR bitmap and back. The bitmap and the
// scaler contexts are kept between frames; the scaler back from BGR shares
// the work of a large picture among the processor's cores. Pictures that are
// already BGR24 with even dimensions and the bitmap's row size are copied row
// by row without a scaler. Planar 4:2:0 pictures (YUV420P, and YUVJ420P for
// full range; BT.601 both) go through the converter's own integer code
// (platform/pixels/Yuv420Bgr.h) both ways, in bands of rows shared among the cores when
// the picture is large; every other format goes through libswscale.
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
  // True when BitmapToPicture would write every pixel of every plane: the
  // whole bitmap changed and the format has nothing (such as alpha) that the
  // bitmap does not carry. The target then need not hold the original.
  bool WritesEveryPixel();

  // True when RunWork fills and works band by band on such a picture: a
  // round-trip converter and one of the own 4:2:0 formats.
  bool WorksInBands(AVPixelFormat format, int width, int height) const;
  // A round trip for a picture WorksInBands accepts, with the work described
  // in advance: the bitmap is filled from source in bands of kBandRows rows,
  // work.Rows runs on each band as soon as it is filled and a band it changed
  // goes straight back into target (the bands are shared among the cores
  // from ShareWorkFrom on). Bands within work.WholeRows wait for work.Whole,
  // which then runs on the whole bitmap; those of them that Rows changed or
  // that differ from their filled pixels go back too. Without work.Rows only
  // those bands are filled. When target is other memory than source and any
  // band changed, the bands that did not are copied there from source, so
  // that target holds the whole picture. True when any band changed; when
  // none did, the picture itself is as it was and other memory holds nothing
  // of use. With work.Colours, bands outside work.WholeRows may go through
  // the tables without the bitmap (platform/pixels/Yuv420Colours.h).
  // work.Rows and work.Whole must not throw.
  bool RunWork(const std::uint8_t* const source[4], const int sourceLines[4], AVPixelFormat format,
               int width, int height, const platform::BitmapWork& work,
               std::uint8_t* const target[4], const int targetLines[4]);

  // RunWork shares a picture's bands among the cores on machines with at
  // least this many (default 4: a conversion's other stages keep two cores
  // busy already; measured on two, sharing took twice the CPU time and
  // saved no time).
  void ShareWorkFrom(int cores) { workSharingCores_ = cores; }

  // True when the last picture needed no conversion.
  bool DirectCopy() const { return direct_; }
  // True when the last picture went through the converter's own 4:2:0 code.
  bool OwnYuv420() const { return ownYuv420_; }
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

  // Sizes the bitmap for a picture and drops the scalers of another size or format.
  void UsePicture(AVPixelFormat format, int width, int height);
  // The rows [top, top + rows) of the picture into the bitmap (and into the
  // copy of the bitmap for a round trip).
  bool FillRows(SwsContext* scaler, const std::uint8_t* const data[4], const int linesize[4],
                int top, int rows);
  void FindChangedRuns();
  // changed_ from one flag per band of kBandRows rows.
  void JoinChangedBands(const std::vector<unsigned char>& bandChanged);
  SwsContext* FromRGBScaler(int rows);
  // The converter's own 4:2:0 code, both ways.
  void FillYuv420(const std::uint8_t* const data[4], const int linesize[4]);
  void WriteYuv420(std::uint8_t* const data[4], const int linesize[4]);
  // Runs work(top, bottom) over [top, bottom) of each run, split into bands
  // shared among the band workers when the picture is large and the machine
  // has at least leastCores cores.
  void RunBands(const std::vector<TRun>& runs, const std::function<void(int top, int bottom)>& work,
                int leastCores = 2);

  TUse use_;
  platform::Bitmap24 bitmap_;
  std::vector<std::uint8_t> original_;  // the bitmap as filled (round trip only)
  std::vector<TRun> changed_;
  bool changesFound_ = false;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int width_ = 0;
  int height_ = 0;
  bool direct_ = false;
  bool ownYuv420_ = false;
  int workSharingCores_ = 4;
  bool fullRange_ = false;
  std::unique_ptr<platform::BandWorkers> workers_;  // made for the first large picture
  // Scalers to BGR: whole pictures or chunks of rows, and the last chunk.
  media::SwsContextPtr toRGB_;
  media::SwsContextPtr toRGBRest_;
  // Scalers back from BGR, one per band height in use, the latest first.
  std::vector<TBandScaler> fromRGB_;
};

}  // namespace media
