// The picture converter's own 4:2:0 <-> BGR code against libswscale and
// against the BT.601 formulas in floating point.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/FFmpegLoader.h"
#include "media/LibEntries.h"
#include "media/LibPointers.h"
#include "media/PictureConverter.h"
#include "platform/pixels/Yuv420Bgr.h"
#include "tests/media/ColourReference.h"
#include "tests/media/Yuv420Pictures.h"
#include "tests/support/MediaFile.h"

namespace {

using media::TPictureConverter;

struct TSize {
  int Width, Height;
};

// Sizes: the smallest, odd in either direction, a band-sized one and 720p
// (which the converter shares among threads).
const TSize kSizes[] = {{1, 1},  {2, 2},   {3, 3},   {5, 2},     {2, 5},
                        {17, 9}, {64, 33}, {63, 48}, {1280, 720}};

// kSoftGradient: a gradient within 64..192, where no 2x2 block holds colours
// that the 4:2:0 picture can only approximate by leaving BGR's range.
enum class TPattern { kGradient, kNoise, kSaturated, kSoftGradient };
const TPattern kPatterns[] = {TPattern::kGradient, TPattern::kNoise, TPattern::kSaturated};
const AVPixelFormat kFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P};

std::string Describe(AVPixelFormat format, TSize size, TPattern pattern) {
  static const char* const kNames[] = {"gradient", "noise", "saturated", "soft gradient"};
  return std::string(media::lib::av_get_pix_fmt_name(format)) + " " + std::to_string(size.Width) +
         "x" + std::to_string(size.Height) + " " + kNames[static_cast<int>(pattern)];
}

class PictureConverterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries)); }
};

media::FramePtr NewFrame(AVPixelFormat format, int width, int height) {
  media::FramePtr frame = testsupport::NewPicture(format, width, height);
  EXPECT_TRUE(frame);
  return frame;
}

int ChromaWidth(int width) {
  return (width + 1) / 2;
}
int ChromaHeight(int height) {
  return (height + 1) / 2;
}

std::uint8_t NoiseByte(std::uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return static_cast<std::uint8_t>(state >> 16);
}

// A 24-bit picture as rows of width * 3 bytes, blue first.
struct TBgr {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Pixels;
  std::uint8_t* Pixel(int x, int y) { return Pixels.data() + (y * Width + x) * 3; }
  const std::uint8_t* Pixel(int x, int y) const { return Pixels.data() + (y * Width + x) * 3; }
};

TBgr MakeBgr(TSize size, TPattern pattern) {
  TBgr bgr{size.Width, size.Height, std::vector<std::uint8_t>(size.Width * size.Height * 3)};
  std::uint32_t state = 77;
  // Blocks of pure and mixed saturated colours, their edges across chroma pairs.
  static const std::uint8_t kColours[][3] = {{0, 0, 255},   {0, 255, 0},    {255, 0, 0},
                                             {0, 255, 255}, {255, 0, 255},  {255, 255, 0},
                                             {0, 0, 0},     {255, 255, 255}};
  for (int y = 0; y < size.Height; ++y)
    for (int x = 0; x < size.Width; ++x) {
      std::uint8_t* p = bgr.Pixel(x, y);
      switch (pattern) {
        case TPattern::kSoftGradient:
          p[0] = static_cast<std::uint8_t>(64 + 128 * x / std::max(1, size.Width - 1));
          p[1] = static_cast<std::uint8_t>(64 + 128 * y / std::max(1, size.Height - 1));
          p[2] = static_cast<std::uint8_t>(160 - 32 * (x + y) /
                                                     std::max(1, size.Width + size.Height - 2));
          break;
        case TPattern::kGradient:
          p[0] = static_cast<std::uint8_t>(255 * x / std::max(1, size.Width - 1));
          p[1] = static_cast<std::uint8_t>(255 * y / std::max(1, size.Height - 1));
          p[2] = static_cast<std::uint8_t>(255 - 127 * (x + y) /
                                                     std::max(1, size.Width + size.Height - 2));
          break;
        case TPattern::kNoise:
          for (int c = 0; c < 3; ++c)
            p[c] = NoiseByte(state);
          break;
        case TPattern::kSaturated: {
          const std::uint8_t* colour = kColours[((x + 1) / 3 + (y + 1) / 3 * 3) % 8];
          std::copy(colour, colour + 3, p);
          break;
        }
      }
    }
  return bgr;
}

media::FramePtr MakeYuv(AVPixelFormat format, TSize size, TPattern pattern) {
  media::FramePtr frame = NewFrame(format, size.Width, size.Height);
  std::uint32_t state = 99;
  for (int y = 0; y < size.Height; ++y)
    for (int x = 0; x < size.Width; ++x) {
      std::uint8_t& luma = frame->data[0][y * frame->linesize[0] + x];
      switch (pattern) {
        case TPattern::kGradient:
        case TPattern::kSoftGradient:
          luma = static_cast<std::uint8_t>(16 + 219 * x / std::max(1, size.Width - 1));
          break;
        case TPattern::kNoise:
          luma = NoiseByte(state);
          break;
        case TPattern::kSaturated:
          luma = (x / 2 + y / 2) % 2 ? 235 : 16;
          break;
      }
    }
  for (int y = 0; y < ChromaHeight(size.Height); ++y)
    for (int x = 0; x < ChromaWidth(size.Width); ++x) {
      std::uint8_t& u = frame->data[1][y * frame->linesize[1] + x];
      std::uint8_t& v = frame->data[2][y * frame->linesize[2] + x];
      switch (pattern) {
        case TPattern::kGradient:
        case TPattern::kSoftGradient:
          u = static_cast<std::uint8_t>(16 + 224 * y / std::max(1, ChromaHeight(size.Height) - 1));
          v = static_cast<std::uint8_t>(240 - 224 * x / std::max(1, ChromaWidth(size.Width) - 1));
          break;
        case TPattern::kNoise:
          u = NoiseByte(state);
          v = NoiseByte(state);
          break;
        case TPattern::kSaturated:
          // Chroma at the ends of the scale: colours far outside what BGR holds.
          u = (x + y) % 2 ? 0 : 255;
          v = (x / 2 + y) % 2 ? 255 : 0;
          break;
      }
    }
  return frame;
}

// libswscale's same-size conversion, as the converter would set it up. An odd
// picture is first made even by repeating its last column and row, so that
// libswscale takes its plain 4:2:0 road (an odd size makes it resample the
// chroma instead); the chroma planes do not change by that.
TBgr SwsToBgr(const AVFrame* picture) {
  const int width = picture->width, height = picture->height;
  const int evenWidth = width + width % 2, evenHeight = height + height % 2;
  const auto format = static_cast<AVPixelFormat>(picture->format);
  media::FramePtr even = NewFrame(format, evenWidth, evenHeight);
  for (int y = 0; y < evenHeight; ++y)
    for (int x = 0; x < evenWidth; ++x)
      even->data[0][y * even->linesize[0] + x] =
          picture->data[0][std::min(y, height - 1) * picture->linesize[0] + std::min(x, width - 1)];
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < ChromaHeight(height); ++y)
      std::copy_n(picture->data[p] + y * picture->linesize[p], ChromaWidth(width),
                  even->data[p] + y * even->linesize[p]);
  media::SwsContextPtr scaler(media::lib::sws_getContext(evenWidth, evenHeight, format, evenWidth,
                                                         evenHeight, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                                         nullptr, nullptr, nullptr));
  EXPECT_TRUE(scaler);
  // libswscale writes and reads whole vectors past a row's end: rows padded.
  const int outStride = (evenWidth * 3 + 63) / 64 * 64 + 64;
  std::vector<std::uint8_t> out(outStride * (evenHeight + 1));
  std::uint8_t* target[4] = {out.data(), nullptr, nullptr, nullptr};
  const int targetLines[4] = {outStride, 0, 0, 0};
  media::lib::sws_scale(scaler.get(), even->data, even->linesize, 0, evenHeight, target,
                        targetLines);
  TBgr bgr{width, height, std::vector<std::uint8_t>(width * height * 3)};
  for (int y = 0; y < height; ++y)
    std::copy_n(out.data() + y * outStride, width * 3, bgr.Pixel(0, y));
  return bgr;
}

// The other way, made even likewise.
media::FramePtr SwsToYuv(const TBgr& bgr, AVPixelFormat format) {
  const int evenWidth = bgr.Width + bgr.Width % 2, evenHeight = bgr.Height + bgr.Height % 2;
  const int evenStride = (evenWidth * 3 + 63) / 64 * 64 + 64;
  std::vector<std::uint8_t> even(evenStride * (evenHeight + 1));
  for (int y = 0; y < evenHeight; ++y)
    for (int x = 0; x < evenWidth; ++x)
      std::copy_n(bgr.Pixel(std::min(x, bgr.Width - 1), std::min(y, bgr.Height - 1)), 3,
                  even.data() + y * evenStride + x * 3);
  media::FramePtr picture = NewFrame(format, evenWidth, evenHeight);
  media::SwsContextPtr scaler(media::lib::sws_getContext(evenWidth, evenHeight, AV_PIX_FMT_BGR24,
                                                         evenWidth, evenHeight, format, SWS_BICUBIC,
                                                         nullptr, nullptr, nullptr));
  EXPECT_TRUE(scaler);
  const std::uint8_t* source[4] = {even.data(), nullptr, nullptr, nullptr};
  const int sourceLines[4] = {evenStride, 0, 0, 0};
  media::lib::sws_scale(scaler.get(), source, sourceLines, 0, evenHeight, picture->data,
                        picture->linesize);
  return picture;
}

// The BT.601 formulas: luma of each pixel, chroma of each 2x2 block's average
// (a last odd column or row averaged alone).
struct TExactYuv {
  std::vector<double> Y, U, V;
};

TExactYuv ExactYuv(const TBgr& bgr, bool fullRange) {
  constexpr double kr = 0.299, kb = 0.114, kg = 1 - kr - kb;
  const double lumaScale = fullRange ? 1.0 : 219.0 / 255.0;
  const double chromaScale = fullRange ? 1.0 : 224.0 / 255.0;
  const double lumaOffset = fullRange ? 0.0 : 16.0;
  const int cw = ChromaWidth(bgr.Width), ch = ChromaHeight(bgr.Height);
  TExactYuv exact{std::vector<double>(bgr.Width * bgr.Height), std::vector<double>(cw * ch, 0.0),
                  std::vector<double>(cw * ch, 0.0)};
  std::vector<int> counts(cw * ch, 0);
  for (int y = 0; y < bgr.Height; ++y)
    for (int x = 0; x < bgr.Width; ++x) {
      const std::uint8_t* p = bgr.Pixel(x, y);
      const double luma = kr * p[2] + kg * p[1] + kb * p[0];
      exact.Y[y * bgr.Width + x] = lumaOffset + luma * lumaScale;
      const int c = y / 2 * cw + x / 2;
      exact.U[c] += 128 + (p[0] - luma) / (2 * (1 - kb)) * chromaScale;
      exact.V[c] += 128 + (p[2] - luma) / (2 * (1 - kr)) * chromaScale;
      ++counts[c];
    }
  for (int c = 0; c < cw * ch; ++c) {
    exact.U[c] = std::clamp(exact.U[c] / counts[c], 0.0, 255.0);
    exact.V[c] = std::clamp(exact.V[c] / counts[c], 0.0, 255.0);
  }
  return exact;
}

int MaxDifference(const TBgr& a, const TBgr& b) {
  int most = 0;
  for (std::size_t i = 0; i < a.Pixels.size(); ++i)
    most = std::max(most, std::abs(a.Pixels[i] - b.Pixels[i]));
  return most;
}

TBgr BitmapPixels(const platform::Bitmap24& bitmap) {
  TBgr bgr{bitmap.width(), bitmap.height(),
           std::vector<std::uint8_t>(bitmap.width() * bitmap.height() * 3)};
  for (int y = 0; y < bitmap.height(); ++y)
    std::copy_n(bitmap.scanLine(y), bitmap.width() * 3, bgr.Pixel(0, y));
  return bgr;
}

void PutIntoBitmap(const TBgr& bgr, platform::Bitmap24& bitmap) {
  for (int y = 0; y < bgr.Height; ++y)
    std::copy_n(bgr.Pixel(0, y), bgr.Width * 3, bitmap.scanLine(y));
}

// The converter's way back: a round-trip converter filled from some picture,
// its whole bitmap replaced by `bgr`, written into a fresh picture.
media::FramePtr ConvertBack(const TBgr& bgr, AVPixelFormat format) {
  const TSize size{bgr.Width, bgr.Height};
  media::FramePtr source = MakeYuv(format, size, TPattern::kGradient);
  TPictureConverter converter(TPictureConverter::kRoundTrip);
  EXPECT_TRUE(
      converter.PictureToBitmap(source->data, source->linesize, format, size.Width, size.Height));
  PutIntoBitmap(bgr, converter.Bitmap());
  media::FramePtr result = NewFrame(format, size.Width, size.Height);
  EXPECT_TRUE(converter.BitmapToPicture(result->data, result->linesize));
  EXPECT_TRUE(converter.OwnYuv420());
  return result;
}

TEST_F(PictureConverterTest, PicturesToBitmapsMatchLibswscale) {
  for (const AVPixelFormat format : kFormats)
    for (const TSize size : kSizes)
      for (const TPattern pattern : kPatterns) {
        SCOPED_TRACE(Describe(format, size, pattern));
        media::FramePtr picture = MakeYuv(format, size, pattern);
        TPictureConverter converter;
        ASSERT_TRUE(converter.PictureToBitmap(picture->data, picture->linesize, format, size.Width,
                                              size.Height));
        EXPECT_TRUE(converter.OwnYuv420());
        EXPECT_LE(MaxDifference(BitmapPixels(converter.Bitmap()), SwsToBgr(picture.get())), 2);
      }
}

// libswscale's plain BGR -> YUV420P road takes the chroma of the first and
// last row pair of each call from the pair's top-left pixel, and of every
// other pair from the 2x2 average; the converter averages every pair. Against
// libswscale the chroma of those two row pairs is therefore left out. For
// YUVJ420P libswscale filters the chroma down with its scaler's wider filter,
// which agrees with an average only where the picture is smooth: there only
// the gradient's chroma is held against it. Against the formulas every sample
// counts.
TEST_F(PictureConverterTest, BitmapsToPicturesMatchLibswscaleAndTheFormulas) {
  for (const AVPixelFormat format : kFormats)
    for (const TSize size : kSizes)
      for (const TPattern pattern : kPatterns) {
        SCOPED_TRACE(Describe(format, size, pattern));
        const TBgr bgr = MakeBgr(size, pattern);
        const media::FramePtr ours = ConvertBack(bgr, format);
        const media::FramePtr theirs = SwsToYuv(bgr, format);
        const TExactYuv exact = ExactYuv(bgr, format == AV_PIX_FMT_YUVJ420P);
        int lumaVsSws = 0, lumaVsExact = 0;
        for (int y = 0; y < size.Height; ++y)
          for (int x = 0; x < size.Width; ++x) {
            const int value = ours->data[0][y * ours->linesize[0] + x];
            lumaVsSws =
                std::max(lumaVsSws, std::abs(value - theirs->data[0][y * theirs->linesize[0] + x]));
            lumaVsExact = std::max(
                lumaVsExact,
                static_cast<int>(std::ceil(std::abs(value - exact.Y[y * size.Width + x]) - 1e-9)));
          }
        EXPECT_LE(lumaVsSws, 2);
        EXPECT_LE(lumaVsExact, 1);
        const int cw = ChromaWidth(size.Width), ch = ChromaHeight(size.Height);
        const int lastPair = (theirs->height + 1) / 2 - 1;
        const bool averagedBySws = format == AV_PIX_FMT_YUV420P || pattern == TPattern::kGradient;
        int chromaVsSws = 0, chromaVsExact = 0;
        for (int p = 1; p < 3; ++p)
          for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
              const int value = ours->data[p][y * ours->linesize[p] + x];
              const double formula = (p == 1 ? exact.U : exact.V)[y * cw + x];
              chromaVsExact = std::max(
                  chromaVsExact, static_cast<int>(std::ceil(std::abs(value - formula) - 1e-9)));
              if (y != 0 && y != lastPair && averagedBySws)
                chromaVsSws = std::max(
                    chromaVsSws, std::abs(value - theirs->data[p][y * theirs->linesize[p] + x]));
            }
        EXPECT_LE(chromaVsSws, 2);
        EXPECT_LE(chromaVsExact, 1);
      }
}

// A picture made from BGR comes back from picture -> BGR -> picture with
// every sample near where it was, as long as its colours stay inside BGR's
// range on the way (a 2x2 block of very different colours shares one chroma
// sample, which the way to BGR may push out of range and clip).
TEST_F(PictureConverterTest, RoundTripsKeepThePicture) {
  for (const AVPixelFormat format : kFormats)
    for (const TSize size : kSizes) {
      SCOPED_TRACE(Describe(format, size, TPattern::kSoftGradient));
      const media::FramePtr original = SwsToYuv(MakeBgr(size, TPattern::kSoftGradient), format);
      // Made even by SwsToYuv; the converter sees the picture's own size.
      original->width = size.Width;
      original->height = size.Height;

      TPictureConverter roundTrip(TPictureConverter::kRoundTrip);
      ASSERT_TRUE(roundTrip.PictureToBitmap(original->data, original->linesize, format, size.Width,
                                            size.Height));
      EXPECT_FALSE(roundTrip.BitmapChanged());

      // A one-way converter writes the whole bitmap back.
      TPictureConverter oneWay;
      ASSERT_TRUE(oneWay.PictureToBitmap(original->data, original->linesize, format, size.Width,
                                         size.Height));
      EXPECT_TRUE(oneWay.WritesEveryPixel());
      media::FramePtr back = NewFrame(format, size.Width, size.Height);
      ASSERT_TRUE(oneWay.BitmapToPicture(back->data, back->linesize));
      int most[3] = {0, 0, 0};
      for (int p = 0; p < 3; ++p) {
        const int rows = p == 0 ? size.Height : ChromaHeight(size.Height);
        const int columns = p == 0 ? size.Width : ChromaWidth(size.Width);
        for (int y = 0; y < rows; ++y)
          for (int x = 0; x < columns; ++x)
            most[p] = std::max(most[p], std::abs(back->data[p][y * back->linesize[p] + x] -
                                                 original->data[p][y * original->linesize[p] + x]));
      }
      EXPECT_LE(most[0], 2);
      EXPECT_LE(most[1], 2);
      EXPECT_LE(most[2], 2);
    }
}

// Whether the target of BitmapToPicture must hold the original picture.
TEST_F(PictureConverterTest, WritesEveryPixelOnlyWhenTheWholeBitmapGoesBack) {
  struct TCase {
    AVPixelFormat Format;
    bool ChangeEveryBand;
    bool Expected;
  };
  constexpr TSize kSize{96, 70};
  for (const TCase& c :
       {TCase{AV_PIX_FMT_YUV420P, true, true}, TCase{AV_PIX_FMT_YUV420P, false, false},
        TCase{AV_PIX_FMT_YUVJ420P, true, true}, TCase{AV_PIX_FMT_NV12, true, true},
        TCase{AV_PIX_FMT_YUVA420P, true, false}}) {
    SCOPED_TRACE(std::string(media::lib::av_get_pix_fmt_name(c.Format)) +
                 (c.ChangeEveryBand ? " every band" : " one band"));
    media::FramePtr picture = NewFrame(c.Format, kSize.Width, kSize.Height);
    for (int p = 0; p < 4 && picture->data[p] != nullptr; ++p)
      std::fill_n(
          picture->data[p],
          picture->linesize[p] * (p == 0 || p == 3 ? kSize.Height : ChromaHeight(kSize.Height)),
          128);
    TPictureConverter converter(TPictureConverter::kRoundTrip);
    ASSERT_TRUE(converter.PictureToBitmap(picture->data, picture->linesize, c.Format, kSize.Width,
                                          kSize.Height));
    platform::Bitmap24& bitmap = converter.Bitmap();
    const int step = c.ChangeEveryBand ? TPictureConverter::kBandRows : kSize.Height;
    for (int y = 0; y < kSize.Height; y += step)
      bitmap.scanLine(y)[0] ^= 0xff;
    EXPECT_TRUE(converter.BitmapChanged());
    EXPECT_EQ(converter.WritesEveryPixel(), c.Expected);
  }
}

// The planes of two 4:2:0 pictures of the given size are equal (padding aside).
void ExpectSamePlanes(const AVFrame* actual, const AVFrame* expected, TSize size) {
  mediatest::ExpectSamePlanes(actual, expected, size.Width, size.Height);
}

// The best code the processor runs (vector code as far as its blocks of 32
// pixels go, the portable loops for the rest of a row) writes what the
// portable loops alone write, both ways: every width around the block, odd
// heights, bands that start inside the picture, both ranges.
TEST_F(PictureConverterTest, VectorRowsWriteWhatThePortableRowsWrite) {
  const TSize sizes[] = {{1, 1},  {31, 4}, {32, 2},  {33, 3},   {63, 6},    {64, 2},
                         {65, 5}, {97, 9}, {100, 7}, {129, 33}, {1280, 720}};
  for (const bool fullRange : {false, true})
    for (const TSize size : sizes)
      for (const TPattern pattern : {TPattern::kNoise, TPattern::kSaturated}) {
        SCOPED_TRACE(Describe(fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P, size, pattern));
        TBgr bgr = MakeBgr(size, pattern);
        const platform::pixels::TBgrRows rows{bgr.Pixels.data(), size.Width * 3};
        const AVPixelFormat format = fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
        media::FramePtr best = NewFrame(format, size.Width, size.Height);
        media::FramePtr portable = NewFrame(format, size.Width, size.Height);
        const auto planes = mediatest::PlanesOf;
        const platform::pixels::TYuvMatrix& matrix = platform::pixels::Bt601Matrix(fullRange);
        // The first two rows, then the rest as a band of its own.
        const int split = std::min(2, size.Height);
        for (const auto& [top, bottom] : {std::pair{0, split}, std::pair{split, size.Height}}) {
          platform::pixels::BgrToYuv420Rows(rows, planes(best.get()), size.Width, top, bottom,
                                            matrix);
          platform::pixels::BgrToYuv420Kernels().back().Call(rows, planes(portable.get()),
                                                             size.Width, top, bottom, matrix);
        }
        ExpectSamePlanes(best.get(), portable.get(), size);

        // And from the picture back to BGR.
        std::vector<std::uint8_t> bestBgr(bgr.Pixels.size() + 3);
        std::vector<std::uint8_t> portableBgr(bgr.Pixels.size() + 3);
        for (const auto& [top, bottom] : {std::pair{0, split}, std::pair{split, size.Height}}) {
          platform::pixels::Yuv420ToBgrRows(planes(portable.get()),
                                            {bestBgr.data(), size.Width * 3}, size.Width, top,
                                            bottom, matrix);
          platform::pixels::Yuv420ToBgrKernels().back().Call(planes(portable.get()),
                                                             {portableBgr.data(), size.Width * 3},
                                                             size.Width, top, bottom, matrix);
        }
        EXPECT_EQ(bestBgr, portableBgr);
      }
}

// The round trip with its work described in advance writes what the
// whole-bitmap round trip writes: the same bands, the same samples, into the
// picture itself or into other memory (which then gets the unchanged bands
// from the source). When nothing changed, it says so and leaves the picture
// alone.
// Colour tables declared with the work (applied by the converter itself
// where it can) give the same result as their Rows.
TEST_F(PictureConverterTest, RunWorkWritesWhatTheWholeRoundTripWrites) {
  enum class TRows { kNone, kOneRow, kEveryRow, kColours, kColoursChangingNothing };
  enum class TWhole { kNone, kBox, kDeclaredButUnchanged };
  struct TCase {
    const char* Name;
    TSize Size;
    TRows Rows;
    TWhole Whole;
  };
  const TCase cases[] = {
      {"one row", {1280, 720}, TRows::kOneRow, TWhole::kNone},
      {"every row", {1280, 720}, TRows::kEveryRow, TWhole::kNone},
      {"every row and a box", {1280, 720}, TRows::kEveryRow, TWhole::kBox},
      {"a box", {640, 360}, TRows::kNone, TWhole::kBox},
      {"rows declared, none changed", {640, 360}, TRows::kNone, TWhole::kDeclaredButUnchanged},
      {"one row, small odd picture", {63, 41}, TRows::kOneRow, TWhole::kNone},
      {"every row and a box, odd sizes", {101, 77}, TRows::kEveryRow, TWhole::kBox},
      {"nothing", {64, 33}, TRows::kNone, TWhole::kNone},
      {"colour tables", {1280, 720}, TRows::kColours, TWhole::kNone},
      {"colour tables and a box", {640, 360}, TRows::kColours, TWhole::kBox},
      {"colour tables changing nothing", {640, 360}, TRows::kColoursChangingNothing, TWhole::kNone},
      {"colour tables, odd height", {64, 41}, TRows::kColours, TWhole::kNone},
      {"colour tables, 720 wide", {720, 64}, TRows::kColours, TWhole::kBox},
      {"colour tables, odd sizes", {101, 77}, TRows::kColours, TWhole::kBox},
  };
  mediatest::TColourCase saturation{"saturation", false, 320, mediatest::TTone::kCurve, true};
  mediatest::TColourCase identity{"identity", true, 256, mediatest::TTone::kIdentity, false};
  saturation.Make();
  identity.Make();
  const platform::pixels::ColourTables saturationTables = saturation.Tables();
  const platform::pixels::ColourTables identityTables = identity.Tables();
  for (const AVPixelFormat format : kFormats)
    for (const TCase& c : cases)
      for (const bool inPlace : {true, false})
        for (const bool shared : {false, true}) {
          SCOPED_TRACE(std::string(media::lib::av_get_pix_fmt_name(format)) + " " + c.Name +
                       (inPlace ? " in place" : " into other memory") +
                       (shared ? ", shared among the cores" : ""));
          const TSize size = c.Size;
          platform::BitmapWork work;
          if (c.Rows == TRows::kOneRow)
            work.Rows = [](platform::Bitmap24& bitmap, int top, int bottom) {
              const int row = std::min(37, bitmap.height() - 1);
              if (row < top || row >= bottom) return false;
              bitmap.scanLine(row)[3] ^= 0x40;
              return true;
            };
          if (c.Rows == TRows::kEveryRow)
            work.Rows = [](platform::Bitmap24& bitmap, int top, int bottom) {
              for (int y = top; y < bottom; ++y)
                bitmap.scanLine(y)[(y * 7 % bitmap.width()) * 3 + 1] ^= 0x21;
              return top < bottom;
            };
          if (c.Rows == TRows::kColours || c.Rows == TRows::kColoursChangingNothing) {
            work.Colours = c.Rows == TRows::kColours ? &saturationTables : &identityTables;
            work.Rows = [tables = work.Colours](platform::Bitmap24& bitmap, int top, int bottom) {
              bool changed = false;
              for (int y = top; y < bottom; ++y)
                changed =
                    mediatest::ApplyColours(*tables, bitmap.scanLine(y), bitmap.width()) || changed;
              return changed;
            };
          }
          if (c.Whole == TWhole::kBox) {
            work.WholeRows = {{10, std::min(60, size.Height)}};
            work.Whole = [](platform::Bitmap24& bitmap) {
              for (int y = 10; y < std::min(60, bitmap.height()); ++y)
                for (int x = 2; x < std::min(30, bitmap.width()); ++x) {
                  std::uint8_t* p = bitmap.scanLine(y) + x * 3;
                  p[0] = 20;
                  p[1] = 200;
                  p[2] = 90;
                }
            };
          }
          if (c.Whole == TWhole::kDeclaredButUnchanged) {
            work.WholeRows = {{100, 140}};
            work.Whole = [](platform::Bitmap24& bitmap) {
              for (int y = 100; y < 140; ++y)
                bitmap.scanLine(y)[5] = bitmap.scanLine(y)[5];
            };
          }
          const media::FramePtr source = MakeYuv(format, size, TPattern::kNoise);

          // What the whole-bitmap round trip writes.
          TPictureConverter whole(TPictureConverter::kRoundTrip);
          ASSERT_TRUE(whole.PictureToBitmap(source->data, source->linesize, format, size.Width,
                                            size.Height));
          if (work.Rows) work.Rows(whole.Bitmap(), 0, size.Height);
          if (work.Whole) work.Whole(whole.Bitmap());
          const bool changed = whole.BitmapChanged();
          media::FramePtr expected = NewFrame(format, size.Width, size.Height);
          ASSERT_GE(media::lib::av_frame_copy(expected.get(), source.get()), 0);
          if (changed) {
            ASSERT_TRUE(whole.BitmapToPicture(expected->data, expected->linesize));
          }

          media::FramePtr target = NewFrame(format, size.Width, size.Height);
          if (inPlace) {
            ASSERT_GE(media::lib::av_frame_copy(target.get(), source.get()), 0);
          } else {
            for (int p = 0; p < 3; ++p)
              std::fill_n(target->data[p],
                          target->linesize[p] * (p == 0 ? size.Height : ChromaHeight(size.Height)),
                          0x5A);
          }
          const AVFrame* from = inPlace ? target.get() : source.get();
          TPictureConverter bands(TPictureConverter::kRoundTrip);
          if (shared) bands.ShareWorkFrom(1);
          ASSERT_TRUE(bands.WorksInBands(format, size.Width, size.Height));
          EXPECT_EQ(bands.RunWork(from->data, from->linesize, format, size.Width, size.Height, work,
                                  target->data, target->linesize),
                    changed);
          if (changed || inPlace) {
            ExpectSamePlanes(target.get(), expected.get(), size);
          } else if (!work.Colours) {
            // (Colour tables may have gone into other memory on the way.)
            EXPECT_EQ(target->data[0][0], 0x5A);
            EXPECT_EQ(target->data[1][0], 0x5A);
          }
        }
}

}  // namespace
