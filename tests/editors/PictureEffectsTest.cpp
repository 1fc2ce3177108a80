#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "editors/EffectTables.h"
#include "editors/PictureEffects.h"
#include "platform/Bitmap24.h"

namespace {

using platform::Bitmap24;
using Pixel = std::array<int, 3>;  // blue, green, red

Pixel pixelAt(const Bitmap24& bmp, int x, int y) {
  const std::uint8_t* p = bmp.scanLine(y) + x * 3;
  return {p[0], p[1], p[2]};
}

void setPixel(Bitmap24& bmp, int x, int y, const Pixel& v) {
  std::uint8_t* p = bmp.scanLine(y) + x * 3;
  for (int c = 0; c < 3; ++c)
    p[c] = static_cast<std::uint8_t>(v[c]);
}

// ---- the numeric cases of the colour and exposure adjustments ------------------------

enum class Op { Colours, Exposure };

struct EffectCase {
  const char* Name;
  Op Operation;
  int Brightness, Contrast, Saturation;  // Colours
  double Exposure;                       // Exposure
  Pixel In, Out;
};

// Values worked out by hand from the operations' definitions.
const EffectCase kEffectCases[] = {
    {"IdentityValuesKeepPixels", Op::Colours, 256, 0, 256, 0, {0, 128, 255}, {0, 128, 255}},
    {"IdentityValuesKeepOddPixels", Op::Colours, 256, 0, 256, 0, {17, 99, 201}, {17, 99, 201}},
    {"NeutralValuesScaleBy255Over256", Op::Colours, 255, 0, 255, 0, {255, 128, 0}, {254, 127, 0}},
    {"BrightnessZeroGivesContrastOfOne", Op::Colours, 0, 0, 256, 0, {0, 128, 255}, {1, 1, 1}},
    {"Contrast50Low", Op::Colours, 256, 50, 256, 0, {0, 64, 128}, {0, 20, 111}},
    {"Contrast50High", Op::Colours, 256, 50, 256, 0, {170, 192, 255}, {170, 201, 255}},
    {"ContrastMinus50", Op::Colours, 256, -50, 256, 0, {0, 255, 170}, {50, 230, 170}},
    {"ContrastMinus100IsFlat", Op::Colours, 256, -100, 256, 0, {0, 100, 255}, {170, 170, 170}},
    {"Contrast100CountsAs99", Op::Colours, 256, 100, 256, 0, {169, 170, 171}, {106, 170, 234}},
    {"Contrast99", Op::Colours, 256, 99, 256, 0, {169, 170, 172}, {106, 170, 255}},
    {"SaturationZeroIsGrey", Op::Colours, 256, 0, 0, 0, {30, 60, 120}, {70, 70, 70}},
    {"SaturationZeroThenToneTable", Op::Colours, 255, 0, 0, 0, {30, 60, 120}, {69, 69, 69}},
    {"Saturation512DoublesDistance", Op::Colours, 256, 0, 512, 0, {100, 150, 200}, {50, 150, 250}},
    {"Saturation512Clamps", Op::Colours, 256, 0, 512, 0, {10, 200, 240}, {0, 250, 255}},
    {"Exposure128Dark", Op::Exposure, 0, 0, 0, 128, {0, 64, 128}, {0, 139, 208}},
    {"Exposure128Light", Op::Exposure, 0, 0, 0, 128, {192, 255, 192}, {240, 255, 240}},
    {"Exposure512", Op::Exposure, 0, 0, 0, 512, {64, 64, 64}, {228, 228, 228}},
    {"ExposureZeroKeepsPixels", Op::Exposure, 0, 0, 0, 0, {17, 99, 201}, {17, 99, 201}},
    {"ExposureMinus64Darkens", Op::Exposure, 0, 0, 0, -64, {64, 128, 255}, {10, 46, 255}},
};

class EffectCaseTest : public ::testing::TestWithParam<EffectCase> {};

TEST_P(EffectCaseTest, MapsPixel) {
  const EffectCase& c = GetParam();
  // The pixel in the middle of a small bitmap of other pixels: every pixel is
  // treated on its own.
  Bitmap24 bmp(3, 2);
  bmp.fill(90, 40, 200);
  setPixel(bmp, 1, 1, c.In);
  if (c.Operation == Op::Colours)
    editors::AdjustColours(bmp, c.Brightness, c.Contrast, c.Saturation);
  else
    editors::AdjustExposure(bmp, c.Exposure);
  EXPECT_EQ(pixelAt(bmp, 1, 1), c.Out);
}

INSTANTIATE_TEST_SUITE_P(Cases, EffectCaseTest, ::testing::ValuesIn(kEffectCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The contrast table's ends at -100 and the exposure's fixed top at every
// strength, over every channel value.
TEST(EffectTables, ContrastMinus100IsFlatAndExposureKeepsWhite) {
  const editors::TColourTables flat = editors::MakeColourTables(256, -100, 256);
  for (int v = 0; v < 256; ++v)
    EXPECT_EQ(flat.Tone[v], 170) << v;
  for (double e : {-255.0, -128.0, -1.0, 1.0, 128.0, 512.0})
    EXPECT_EQ(editors::MakeExposureTable(e)[255], 255) << e;
  const editors::TByteTable brighter = editors::MakeExposureTable(40);
  for (int v = 0; v < 256; ++v)
    EXPECT_GE(brighter[v], v) << v;
  for (int v = 10; v <= 200; ++v)
    EXPECT_GT(brighter[v], v) << v;
}

// The one-sweep pass the renderer uses, with tables kept between calls, gives
// what the two operations give one after the other, for settings with and
// without a saturation change, on every channel value.
TEST(EffectsPass, EqualsColoursThenExposure) {
  // Large enough for the pass to share it in bands among threads; an odd
  // height, so that the bands are of unequal sizes.
  Bitmap24 source(400, 201);
  std::mt19937 random(7);
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x)
      setPixel(source, x, y,
               {x % 256, static_cast<int>(random() % 256), static_cast<int>(random() % 256)});
  const editors::TPictureEffects settings[] = {
      {300, 20, 300, 40},   {255, 0, 255, 60}, {180, -30, 255, 0}, {256, 0, 0, -20},
      {512, 100, 512, 512}, {255, 0, 256, 0},  {255, 0, 255, 0},
  };
  editors::TEffectsPass pass;  // one pass for every setting: its tables change between calls
  for (const auto& s : settings) {
    Bitmap24 expected = source;
    if (s.ColoursChanged())
      editors::AdjustColours(expected, s.Brightness, s.Contrast, s.Saturation);
    if (s.Exposure != 0) editors::AdjustExposure(expected, s.Exposure);
    // Row by row, each row a bitmap too small to be shared: the bands of the
    // whole bitmap must neither miss nor repeat a row.
    editors::TEffectsPass single;
    for (int y = 0; y < source.height(); ++y) {
      Bitmap24 row(source.width(), 1);
      std::memcpy(row.scanLine(0), source.scanLine(y), static_cast<std::size_t>(row.width()) * 3);
      single.Apply(row, s);
      ASSERT_EQ(std::memcmp(row.scanLine(0), expected.scanLine(y),
                            static_cast<std::size_t>(row.width()) * 3),
                0)
          << "row " << y << ": " << s.Brightness << " " << s.Contrast << " " << s.Saturation << " "
          << s.Exposure;
    }
    for (int round = 0; round < 2; ++round) {
      Bitmap24 actual = source;
      pass.Apply(actual, s);
      ASSERT_EQ(std::vector<std::uint8_t>(actual.data(), actual.data() + actual.byteSize()),
                std::vector<std::uint8_t>(expected.data(), expected.data() + expected.byteSize()))
          << s.Brightness << " " << s.Contrast << " " << s.Saturation << " " << s.Exposure;
    }
  }
}

// SweepRows says whether it changed a byte, for the pass with and without a
// saturation change: black and white keep their values under both settings
// below, a grey pixel does not, and only the rows holding it count.
TEST(EffectsPass, SweepRowsSaysWhetherItChangedAnything) {
  const editors::TPictureEffects settings[] = {{300, 20, 300, 40}, {255, 0, 255, 40}};
  for (const auto& s : settings) {
    Bitmap24 bitmap(64, 8);
    for (int y = 0; y < bitmap.height(); ++y)
      for (int x = 0; x < bitmap.width(); ++x) {
        const int v = (x + y) % 2 == 0 ? 0 : 255;
        setPixel(bitmap, x, y, {v, v, v});
      }
    setPixel(bitmap, 17, 5, {90, 100, 110});
    const Bitmap24 before = bitmap;
    editors::TEffectsPass pass;
    ASSERT_TRUE(pass.Use(s));
    EXPECT_FALSE(pass.SweepRows(bitmap, 0, 5)) << s.Saturation;
    EXPECT_FALSE(pass.SweepRows(bitmap, 6, 8)) << s.Saturation;
    EXPECT_EQ(std::memcmp(bitmap.data(), before.data(), bitmap.byteSize()), 0) << s.Saturation;
    EXPECT_TRUE(pass.SweepRows(bitmap, 4, 6)) << s.Saturation;
    EXPECT_NE(std::memcmp(bitmap.scanLine(5), before.scanLine(5), 64 * 3), 0) << s.Saturation;
  }
  editors::TEffectsPass pass;
  EXPECT_FALSE(pass.Use(editors::TPictureEffects{}));
}

// ---- blending --------------------------------------------------------------------------

struct BlendCase {
  const char* Name;
  int X, Y, Opacity;
};

const BlendCase kBlendCases[] = {
    {"Inside", 2, 1, 128},
    {"TopLeftCorner", 0, 0, 200},
    {"PastLeft", -3, 1, 128},
    {"PastTop", 1, -2, 128},
    {"PastRight", 7, 1, 128},
    {"PastBottom", 2, 5, 128},
    {"PastAllFourSides", -2, -2, 100},  // the overlay is made larger than the frame below
    {"LeftOfFrame", -10, 0, 128},
    {"RightOfFrame", 9, 0, 128},
    {"BelowFrame", 0, 7, 128},
    {"FarLeft", -2147483647 - 1, 0, 128},
    {"FarRight", 2147483647, 0, 128},
    {"OpacityZero", 1, 1, 0},
    {"OpacityFull", 1, 1, 255},
};

class BlendCaseTest : public ::testing::TestWithParam<BlendCase> {};

// Every frame pixel compared with its definition: the overlay pixel over it,
// if any, weighted by the opacity; every other byte of the frame (row padding
// included) unchanged.
TEST_P(BlendCaseTest, BlendsCoveredPixelsOnly) {
  const BlendCase& c = GetParam();
  Bitmap24 frame(9, 7);  // 27 bytes a row: one byte of padding
  for (std::size_t i = 0; i < frame.byteSize(); ++i)
    frame.data()[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const bool large = std::string(c.Name) == "PastAllFourSides";
  Bitmap24 overlay(large ? 13 : 4, large ? 11 : 3);
  for (int y = 0; y < overlay.height(); ++y)
    for (int x = 0; x < overlay.width(); ++x)
      setPixel(overlay, x, y, {x * 19 + y * 5, 255 - x * 11, 40 + y * 31});
  const Bitmap24 before = frame;
  editors::BlendBitmap(frame, overlay, c.X, c.Y, c.Opacity);

  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const long long ox = x - static_cast<long long>(c.X);
      const long long oy = y - static_cast<long long>(c.Y);
      Pixel expected = pixelAt(before, x, y);
      if (ox >= 0 && oy >= 0 && ox < overlay.width() && oy < overlay.height()) {
        const Pixel o = pixelAt(overlay, ox, oy);
        for (int k = 0; k < 3; ++k)
          expected[k] = (o[k] * c.Opacity + expected[k] * (256 - c.Opacity)) >> 8;
      }
      ASSERT_EQ(pixelAt(frame, x, y), expected) << "at " << x << "," << y;
    }
    EXPECT_EQ(frame.scanLine(y)[27], before.scanLine(y)[27]) << "padding of row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlendCaseTest, ::testing::ValuesIn(kBlendCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(BlendBitmap, OpacityExtremes) {
  Bitmap24 frame(2, 1);
  frame.fill(200, 200, 200);
  Bitmap24 white(2, 1);
  white.fill(255, 255, 255);
  editors::BlendBitmap(frame, white, 0, 0, 0);
  EXPECT_EQ(pixelAt(frame, 0, 0), (Pixel{200, 200, 200}));
  // 255 keeps 1/256 of the frame: (255 * 255 + 200) / 256 = 254.
  editors::BlendBitmap(frame, white, 0, 0, 255);
  EXPECT_EQ(pixelAt(frame, 1, 0), (Pixel{254, 254, 254}));
}

}  // namespace
