/*
 * Converts decoded pictures to a BGR24 bitmap and back, so that bitmap work can change a picture.
 * PictureToBitmap takes one of three roads: a plain row copy for suitable BGR24, the platform's
 * own 4:2:0 code for YUV420P and YUVJ420P, or libswscale in chunks. In round-trip mode it also
 * keeps a copy of the bitmap as filled. BitmapChanged, WritesEveryPixel and BitmapToPicture
 * compare the bitmap with that copy in bands of kBandRows rows, once per picture (changesFound_),
 * and write back only the changed runs. RunWork does fill, work and write-back band by band for
 * 4:2:0, and RunBands spreads row ranges over BandWorkers for large pictures.
 */
#include "media/PictureConverter.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "media/LibEntries.h"
#include "platform/pixels/Yuv420Bgr.h"
#include "platform/pixels/Yuv420Colours.h"

namespace media {
namespace {

using platform::pixels::BgrToYuv420Rows;
using platform::pixels::Bt601Matrix;
using platform::pixels::TBgrRows;
using platform::pixels::TYuv420Planes;
using platform::pixels::TYuvMatrix;
using platform::pixels::Yuv420ColoursUsable;
using platform::pixels::Yuv420ThroughColours;
using platform::pixels::Yuv420ThroughColoursInPlace;
using platform::pixels::Yuv420ToBgrRows;

// Three bytes a pixel, which the row copies use as width_ * 3.
constexpr AVPixelFormat kRGBFormat = AV_PIX_FMT_BGR24;
// Below this many rows a picture is not worth sharing among threads.
constexpr int kThreadedRows = 128;
// The most from-BGR scalers kept at once, one per band height, with the most recently used first.
constexpr std::size_t kBandScalers = 4;
// Rows converted to BGR at a time by a round-trip converter.
constexpr int kFillChunkRows = 64;
// From this many pixels on, the own 4:2:0 code shares a picture among the
// cores; a band has at least kMinBandRows rows (a multiple of kBandRows).
constexpr long long kSharedPixels = 200000;
constexpr int kMinBandRows = 32;
// Extra threads beyond the calling one, asked of BandWorkers.
constexpr int kMostExtraThreads = 3;

// The formats the own 4:2:0 code converts, and their range.
bool OwnYuv420Format(AVPixelFormat format, bool& fullRange) {
  // YUVJ420P is the full-range form of 4:2:0; YUV420P is limited range.
  fullRange = format == AV_PIX_FMT_YUVJ420P;
  return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

TYuv420Planes PlanesOf(std::uint8_t* const data[4], const int linesize[4]) {
  TYuv420Planes planes;
  planes.Y = data[0];
  planes.U = data[1];
  planes.V = data[2];
  planes.YStride = linesize[0];
  planes.UStride = linesize[1];
  planes.VStride = linesize[2];
  return planes;
}

int ScalerThreads(int rows) {
  if (rows < kThreadedRows) return 1;
  // Fewer than 128 rows get one thread; otherwise the hardware count is clamped to 1..8, so an
  // unknown count of 0 becomes 1.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// A same-size converter from one pixel format to another.
media::SwsContextPtr MakeScaler(int width, int height, AVPixelFormat from, AVPixelFormat to) {
  // Options are set one by one on an allocated context, so that the thread count can be given; a
  // failed option or a failed init returns null and the deleter frees the context.
  media::SwsContextPtr scaler(lib::sws_alloc_context());
  if (!scaler) return nullptr;
  SwsContext* s = scaler.get();
  const bool set = lib::av_opt_set_int(s, "srcw", width, 0) >= 0 &&
                   lib::av_opt_set_int(s, "srch", height, 0) >= 0 &&
                   lib::av_opt_set_int(s, "src_format", from, 0) >= 0 &&
                   lib::av_opt_set_int(s, "dstw", width, 0) >= 0 &&
                   lib::av_opt_set_int(s, "dsth", height, 0) >= 0 &&
                   lib::av_opt_set_int(s, "dst_format", to, 0) >= 0 &&
                   lib::av_opt_set_int(s, "sws_flags", SWS_BICUBIC, 0) >= 0 &&
                   lib::av_opt_set_int(s, "threads", ScalerThreads(height), 0) >= 0;
  if (!set || lib::sws_init_context(s, nullptr, nullptr) < 0) return nullptr;
  return scaler;
}

// Bands of rows can be addressed in planar and packed layouts, not in
// paletted or hardware ones.
bool BandsAddressable(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = lib::av_pix_fmt_desc_get(format);
  // Paletted, hardware and bitstream formats have no rows that a per-plane offset can address.
  return descriptor != nullptr &&
         (descriptor->flags &
          (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) == 0;
}

// The planes of a picture from row `top` on.
void BandPlanes(const std::uint8_t* const data[4], const int linesize[4], AVPixelFormat format,
                int top, std::uint8_t* band[4]) {
  const AVPixFmtDescriptor* descriptor = lib::av_pix_fmt_desc_get(format);
  const int planes = lib::av_pix_fmt_count_planes(format);
  for (int p = 0; p < 4; ++p) {
    band[p] = nullptr;
    if (p >= planes || data[p] == nullptr) continue;
    // The two chroma planes have the format's vertical subsampling.
    const int shift = (p == 1 || p == 2) && descriptor != nullptr ? descriptor->log2_chroma_h : 0;
    band[p] = const_cast<std::uint8_t*>(data[p]) +
              static_cast<std::ptrdiff_t>(top >> shift) * linesize[p];
  }
}

// Free callback that does nothing: the memory belongs to the caller.
void KeepMemory(void*, std::uint8_t*) {}

// A frame over memory owned elsewhere. The scaler's frame interface (the one
// that spreads the work over threads) wants counted buffers, so the frame
// gets one that never frees anything.
media::FramePtr BorrowedFrame(std::uint8_t* const data[4], const int linesize[4],
                              AVPixelFormat format, int width, int height) {
  media::FramePtr frame(lib::av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  for (int p = 0; p < 4; ++p) {
    frame->data[p] = data[p];
    frame->linesize[p] = linesize[p];
  }
  // Size 0: only the reference matters, and data[0] is never freed. If creation fails, FramePtr
  // frees the frame but not the borrowed planes.
  frame->buf[0] = lib::av_buffer_create(data[0], 0, KeepMemory, nullptr, 0);
  if (frame->buf[0] == nullptr) return nullptr;
  return frame;
}

bool Scale(SwsContext* scaler, std::uint8_t* const source[4], const int sourceLines[4],
           AVPixelFormat sourceFormat, std::uint8_t* const target[4], const int targetLines[4],
           AVPixelFormat targetFormat, int width, int height) {
  media::FramePtr from = BorrowedFrame(source, sourceLines, sourceFormat, width, height);
  media::FramePtr to = BorrowedFrame(target, targetLines, targetFormat, width, height);
  if (!from || !to) return false;
  // Both borrowed frames are released on return; the memory behind them stays with the caller.
  return lib::sws_scale_frame(scaler, to.get(), from.get()) >= 0;
}

}  // namespace

void TPictureConverter::Reset() {
  toRGB_.reset();
  toRGBRest_.reset();
  fromRGB_.clear();
}

void TPictureConverter::UsePicture(AVPixelFormat format, int width, int height) {
  // setSize is called only when the size differs, so the bitmap is kept for pictures of the same
  // size.
  if (bitmap_.width() != width || bitmap_.height() != height) bitmap_.setSize(width, height);
  // Each scaler is built for one format and size, so any change discards all of them.
  if (format != format_ || width != width_ || height != height_) {
    toRGB_.reset();
    toRGBRest_.reset();
    fromRGB_.clear();
  }
  format_ = format;
  width_ = width;
  height_ = height;
  // Changes have to be found anew for every picture.
  changesFound_ = false;
}

bool TPictureConverter::PictureToBitmap(const std::uint8_t* const data[4], const int linesize[4],
                                        AVPixelFormat format, int width, int height) {
  UsePicture(format, width, height);
  if (use_ == kRoundTrip) original_.resize(bitmap_.byteSize());
  direct_ =
      format == kRGBFormat && width % 2 == 0 && height % 2 == 0 && linesize[0] == bitmap_.stride();
  ownYuv420_ = !direct_ && OwnYuv420Format(format, fullRange_) && width > 0 && height > 0;
  if (direct_) return FillRows(nullptr, data, linesize, 0, height);
  if (ownYuv420_) {
    FillYuv420(data, linesize);
    return true;
  }

  // A round trip copies what it converts; chunk by chunk the copy reads rows
  // that are still in the cache.
  const int chunk =
      use_ == kRoundTrip && BandsAddressable(format) ? std::min(kFillChunkRows, height) : height;
  const int rest = height % chunk;
  if (!toRGB_) toRGB_ = MakeScaler(width, chunk, format, kRGBFormat);
  if (rest > 0 && !toRGBRest_) toRGBRest_ = MakeScaler(width, rest, format, kRGBFormat);
  if (!toRGB_ || (rest > 0 && !toRGBRest_)) return false;
  for (int top = 0; top < height; top += chunk) {
    const bool whole = height - top >= chunk;
    if (!FillRows(whole ? toRGB_.get() : toRGBRest_.get(), data, linesize, top,
                  whole ? chunk : rest))
      return false;
  }
  return true;
}

bool TPictureConverter::FillRows(SwsContext* scaler, const std::uint8_t* const data[4],
                                 const int linesize[4], int top, int rows) {
  const std::size_t stride = static_cast<std::size_t>(bitmap_.stride());
  if (scaler == nullptr) {
    // Only width_ * 3 bytes a row are copied, so any padding at the end of bitmap rows is left
    // alone.
    const std::size_t row = static_cast<std::size_t>(width_) * 3;
    for (int y = top; y < top + rows; ++y)
      std::memcpy(bitmap_.scanLine(y), data[0] + static_cast<std::ptrdiff_t>(y) * linesize[0], row);
  } else {
    std::uint8_t* source[4];
    // The source planes start at row top; the line sizes stay those of the whole picture.
    BandPlanes(data, linesize, format_, top, source);
    std::uint8_t* target[4] = {bitmap_.scanLine(top), nullptr, nullptr, nullptr};
    const int targetLines[4] = {bitmap_.stride(), 0, 0, 0};
    if (!Scale(scaler, source, linesize, format_, target, targetLines, kRGBFormat, width_, rows))
      return false;
  }
  if (use_ == kRoundTrip)
    std::memcpy(original_.data() + top * stride, bitmap_.scanLine(top), rows * stride);
  return true;
}

void TPictureConverter::FindChangedRuns() {
  changed_.clear();
  changesFound_ = true;
  if (use_ == kOneWay || original_.size() != bitmap_.byteSize() ||
      (!direct_ && !BandsAddressable(format_))) {
    changed_.push_back({0, height_});
    return;
  }
  // Bands of kBandRows rows are compared in groups shared among the cores
  // (every group starts on a multiple of kBandRows), then joined into runs.
  const std::size_t stride = static_cast<std::size_t>(bitmap_.stride());
  // One flag per band, rounded up, so a short last band gets a flag of its own.
  std::vector<unsigned char> bandChanged(static_cast<std::size_t>(height_ + kBandRows - 1) /
                                         kBandRows);
  // The groups that RunBands makes start on multiples of kBandRows, so each flag is written by
  // only one thread.
  RunBands({{0, height_}}, [&](int top, int bottom) {
    for (int band = top; band < bottom; band += kBandRows) {
      const int rows = std::min(kBandRows, height_ - band);
      const std::size_t offset = static_cast<std::size_t>(band) * stride;
      bandChanged[static_cast<std::size_t>(band / kBandRows)] =
          std::memcmp(bitmap_.data() + offset, original_.data() + offset, rows * stride) != 0;
    }
  });
  JoinChangedBands(bandChanged);
}

void TPictureConverter::JoinChangedBands(const std::vector<unsigned char>& bandChanged) {
  changed_.clear();
  changesFound_ = true;
  // Adjacent changed bands merge into one run: with bands 0, 1 and 3 changed, the runs are rows 0
  // to 2·kBandRows and one run starting at 3·kBandRows.
  for (int band = 0; band < height_; band += kBandRows) {
    if (!bandChanged[static_cast<std::size_t>(band / kBandRows)]) continue;
    // The last band may be shorter than kBandRows.
    const int rows = std::min(kBandRows, height_ - band);
    if (!changed_.empty() && changed_.back().Top + changed_.back().Rows == band)
      changed_.back().Rows += rows;
    else
      changed_.push_back({band, rows});
  }
}

void TPictureConverter::RunBands(const std::vector<TRun>& runs,
                                 const std::function<void(int, int)>& work, int leastCores) {
  std::vector<TRun> bands;
  // Sharing needs at least kSharedPixels pixels and at least leastCores hardware threads.
  const bool shared = static_cast<long long>(width_) * height_ >= kSharedPixels &&
                      static_cast<int>(std::thread::hardware_concurrency()) >= leastCores;
  // The workers are created on first need and kept for later pictures.
  if (shared && !workers_)
    workers_ = std::make_unique<platform::BandWorkers>(
        platform::BandWorkers::extraThreadsForCores(kMostExtraThreads));
  const int threads =
      shared ? 1 + platform::BandWorkers::extraThreadsForCores(kMostExtraThreads) : 1;
  // Two bands per thread, so that a thread held up by other work is made up for.
  int bandRows = (height_ + 2 * threads - 1) / (2 * threads);
  // With height 1080 and 4 threads, (1080 + 7) / 8 gives 135 rows, which are then rounded up to a
  // multiple of kBandRows and raised to at least 32.
  bandRows = std::max(kMinBandRows, (bandRows + kBandRows - 1) / kBandRows * kBandRows);
  for (const TRun& run : runs)
    for (int top = run.Top; top < run.Top + run.Rows; top += bandRows)
      bands.push_back({top, std::min(bandRows, run.Top + run.Rows - top)});
  // Without sharing, or with a single band, work runs in the calling thread, band by band and in
  // order.
  if (!shared || bands.size() < 2) {
    for (const TRun& band : bands)
      work(band.Top, band.Top + band.Rows);
    return;
  }
  workers_->run(static_cast<int>(bands.size()), [&](int index) {
    const TRun& band = bands[static_cast<std::size_t>(index)];
    work(band.Top, band.Top + band.Rows);
  });
}

void TPictureConverter::FillYuv420(const std::uint8_t* const data[4], const int linesize[4]) {
  // const_cast only to fit PlanesOf's signature.
  const TYuv420Planes planes = PlanesOf(const_cast<std::uint8_t* const*>(data), linesize);
  const TBgrRows rows{bitmap_.scanLine(0), bitmap_.stride()};
  // BT.601 coefficients in full or limited range, depending on the format.
  const TYuvMatrix& matrix = Bt601Matrix(fullRange_);
  const std::size_t stride = static_cast<std::size_t>(bitmap_.stride());
  RunBands({{0, height_}}, [&](int top, int bottom) {
    Yuv420ToBgrRows(planes, rows, width_, top, bottom, matrix);
    // The copy for finding changes is taken while the rows are in the cache.
    if (use_ == kRoundTrip)
      std::memcpy(original_.data() + top * stride, bitmap_.scanLine(top), (bottom - top) * stride);
  });
}

void TPictureConverter::WriteYuv420(std::uint8_t* const data[4], const int linesize[4]) {
  const TYuv420Planes planes = PlanesOf(data, linesize);
  const TBgrRows rows{bitmap_.scanLine(0), bitmap_.stride()};
  const TYuvMatrix& matrix = Bt601Matrix(fullRange_);
  // Only the changed runs are converted back, in bands.
  RunBands(changed_, [&](int top, int bottom) {
    BgrToYuv420Rows(rows, planes, width_, top, bottom, matrix);
  });
}

bool TPictureConverter::WorksInBands(AVPixelFormat format, int width, int height) const {
  bool fullRange = false;
  // True only on a round trip with a 4:2:0 format of non-zero size, the case RunWork handles.
  return use_ == kRoundTrip && OwnYuv420Format(format, fullRange) && width > 0 && height > 0;
}

bool TPictureConverter::RunWork(const std::uint8_t* const source[4], const int sourceLines[4],
                                AVPixelFormat format, int width, int height,
                                const platform::BitmapWork& work, std::uint8_t* const target[4],
                                const int targetLines[4]) {
  UsePicture(format, width, height);
  // RunWork never takes the plain-copy road, so BitmapToPicture afterwards does not copy rows.
  direct_ = false;
  ownYuv420_ = OwnYuv420Format(format, fullRange_);
  const TYuv420Planes from = PlanesOf(const_cast<std::uint8_t* const*>(source), sourceLines);
  const TYuv420Planes to = PlanesOf(target, targetLines);
  const TBgrRows rows{bitmap_.scanLine(0), bitmap_.stride()};
  const TYuvMatrix& matrix = Bt601Matrix(fullRange_);
  const std::size_t stride = static_cast<std::size_t>(bitmap_.stride());
  // The copy is needed only when Whole may change rows that Rows left alone.
  if (work.Whole && !work.WholeRows.empty()) original_.resize(bitmap_.byteSize());

  // Every band is filled, worked on and (when changed) written back while
  // its rows are in the cache. Bands that Whole may still change wait; those
  // that Rows left as filled keep a copy, to see whether Whole changes them.
  std::vector<unsigned char> bandChanged(static_cast<std::size_t>(height + kBandRows - 1) /
                                         kBandRows);
  const auto waits = [&](int top, int bottom) {
    // A band waits when Whole is set and wholeTouches reports it for those rows.
    return work.Whole && work.wholeTouches(top, bottom);
  };
  // A change of colours that the 4:2:0 code can apply on the way goes from
  // picture to picture without the bitmap (bands of an even number of rows;
  // the bitmap road for the rest).
  const bool direct = work.Colours != nullptr && Yuv420ColoursUsable(width, *work.Colours);
  // Source and target are treated as one picture when they share the luma plane.
  const bool inPlace = from.Y == to.Y;
  RunBands(
      {{0, height}},
      [&](int top, int bottom) {
        for (int band = top; band < bottom; band += kBandRows) {
          const int end = std::min(band + kBandRows, bottom);
          const bool waiting = waits(band, end);
          // Without Rows, only the bands Whole may change are needed.
          if (!work.Rows && !waiting) continue;
          // The colours road needs an even row count, because each 4:2:0 chroma row covers two
          // luma rows; a short odd last band takes the bitmap road.
          if (direct && !waiting && (end - band) % 2 == 0) {
            bandChanged[static_cast<std::size_t>(band / kBandRows)] =
                inPlace ? Yuv420ThroughColoursInPlace(to, width, band, end, matrix, *work.Colours)
                        : Yuv420ThroughColours(from, to, width, band, end, matrix, *work.Colours);
            continue;
          }
          Yuv420ToBgrRows(from, rows, width, band, end, matrix);
          // Rows reports whether it changed the band.
          const bool changed = work.Rows && work.Rows(bitmap_, band, end);
          bandChanged[static_cast<std::size_t>(band / kBandRows)] = changed;
          // A band that does not wait is written back at once if changed. An unchanged waiting
          // band keeps a copy for comparison after Whole, and a changed waiting band is written
          // after Whole.
          if (!waiting) {
            if (changed) BgrToYuv420Rows(rows, to, width, band, end, matrix);
          } else if (!changed) {
            std::memcpy(original_.data() + band * stride, bitmap_.scanLine(band),
                        (end - band) * stride);
          }
        }
      },
      workSharingCores_);
  if (work.Whole) {
    // Whole runs once on the whole bitmap, after every band has been filled.
    work.Whole(bitmap_);
    for (int band = 0; band < height; band += kBandRows) {
      const int end = std::min(band + kBandRows, height);
      if (!waits(band, end)) continue;
      unsigned char& changed = bandChanged[static_cast<std::size_t>(band / kBandRows)];
      // Only bands that Rows left unchanged have a copy; bands it changed are already flagged.
      if (!changed)
        changed = std::memcmp(bitmap_.scanLine(band), original_.data() + band * stride,
                              (end - band) * stride) != 0;
      if (changed) BgrToYuv420Rows(rows, to, width, band, end, matrix);
    }
  }

  JoinChangedBands(bandChanged);
  // false when no band changed; the unchanged bands have not been copied to the target.
  if (changed_.empty()) return false;
  // In place, the unchanged bands already hold the source.
  if (from.Y == to.Y && from.U == to.U && from.V == to.V) return true;
  // The bands left as they were come from the source.
  const std::size_t chromaBytes = static_cast<std::size_t>(width + 1) / 2;
  for (int band = 0; band < height; band += kBandRows) {
    if (bandChanged[static_cast<std::size_t>(band / kBandRows)]) continue;
    const int end = std::min(band + kBandRows, height);
    for (int y = band; y < end; ++y)
      std::memcpy(to.Y + y * to.YStride, from.Y + y * from.YStride,
                  static_cast<std::size_t>(width));
    // The chroma rows of a band are band / 2 up to (end + 1) / 2, so a last band ending at an odd
    // height of 1081 includes chroma row 540.
    for (int y = band / 2; y < (end + 1) / 2; ++y) {
      std::memcpy(to.U + y * to.UStride, from.U + y * from.UStride, chromaBytes);
      std::memcpy(to.V + y * to.VStride, from.V + y * from.VStride, chromaBytes);
    }
  }
  return true;
}

bool TPictureConverter::WritesEveryPixel() {
  // The comparison with the copy runs at most once per picture, on the first of the three queries.
  if (!changesFound_) FindChangedRuns();
  // Every pixel is written only when a single run covers all rows.
  if (changed_.size() != 1 || changed_.front().Top != 0 || changed_.front().Rows != height_)
    return false;
  // The plain copy and the own 4:2:0 code write every plane.
  if (direct_ || ownYuv420_) return true;
  // libswscale leaves planes alone that BGR has nothing for.
  const AVPixFmtDescriptor* descriptor = lib::av_pix_fmt_desc_get(format_);
  return BandsAddressable(format_) && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) == 0;
}

bool TPictureConverter::BitmapChanged() {
  if (!changesFound_) FindChangedRuns();
  return !changed_.empty();
}

// Scalers are looked up by band height. A hit moves to the front; a new scaler goes in front, and
// the last one is dropped once four are kept.
SwsContext* TPictureConverter::FromRGBScaler(int rows) {
  auto found = std::find_if(fromRGB_.begin(), fromRGB_.end(),
                            [rows](const TBandScaler& s) { return s.Height == rows; });
  if (found != fromRGB_.end()) {
    // rotate brings the found scaler to the front and keeps the others in order.
    std::rotate(fromRGB_.begin(), found, found + 1);
    return fromRGB_.front().Context.get();
  }
  media::SwsContextPtr scaler = MakeScaler(width_, rows, kRGBFormat, format_);
  if (!scaler) return nullptr;
  if (fromRGB_.size() >= kBandScalers) fromRGB_.pop_back();
  fromRGB_.insert(fromRGB_.begin(), TBandScaler{rows, std::move(scaler)});
  return fromRGB_.front().Context.get();
}

bool TPictureConverter::BitmapToPicture(std::uint8_t* const data[4], const int linesize[4]) {
  if (!changesFound_) FindChangedRuns();
  // Only the rows of the changed runs are copied back.
  if (direct_) {
    const std::size_t row = static_cast<std::size_t>(width_) * 3;
    for (const TRun& run : changed_)
      for (int y = run.Top; y < run.Top + run.Rows; ++y)
        std::memcpy(data[0] + static_cast<std::ptrdiff_t>(y) * linesize[0], bitmap_.scanLine(y),
                    row);
    return true;
  }
  if (ownYuv420_) {
    WriteYuv420(data, linesize);
    return true;
  }
  for (const TRun& run : changed_) {
    // Runs of the same height share a scaler; a failure to build one stops the write-back part way
    // through.
    SwsContext* scaler = FromRGBScaler(run.Rows);
    if (scaler == nullptr) return false;
    std::uint8_t* source[4] = {bitmap_.scanLine(run.Top), nullptr, nullptr, nullptr};
    const int sourceLines[4] = {bitmap_.stride(), 0, 0, 0};
    std::uint8_t* target[4];
    // The target planes start at the run's top row; the picture's own line sizes are passed on.
    BandPlanes(data, linesize, format_, run.Top, target);
    if (!Scale(scaler, source, sourceLines, kRGBFormat, target, linesize, format_, width_,
               run.Rows))
      return false;
  }
  return true;
}

}  // namespace media
