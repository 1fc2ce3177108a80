// Each vector kernel of the effects sweep that this processor runs against the
// plain kernel, on the same tables and the same pixels: every byte of the rows
// (and of the bytes between them) and the "changed" answer must be the same.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "editors/EffectTables.h"
#include "platform/pixels/EffectSweep.h"

namespace {

using TNamedSweepKernel = platform::pixels::Kernel<platform::pixels::SweepFunction>;
using platform::pixels::TSweepRows;

// The vector kernels this processor runs: all but the last, the plain one.
std::vector<TNamedSweepKernel> VectorSweepKernels() {
  const auto& all = platform::pixels::SweepKernels();
  return {all.begin(), all.end() - 1};
}

struct TSetting {
  const char* Name;
  bool Colours;
  int Brightness, Contrast, Saturation;
  bool Exposure;
  double ExposureValue;
};

// Names the setting in failure messages.
void PrintTo(const TSetting& s, std::ostream* out) {
  *out << s.Name;
}

// Both shapes of the pass (one table per channel value, and the saturation
// step) with the ends of every value's range.
const TSetting kSettings[] = {
    {"IdentityColours", true, 256, 0, 256, false, 0},
    {"NeutralScalesBy255Over256", true, 255, 0, 255, false, 0},
    {"BrightnessZero", true, 0, 0, 256, false, 0},
    {"Brightness512", true, 512, 0, 256, false, 0},
    {"ContrastMinus100", true, 256, -100, 256, false, 0},
    {"Contrast100", true, 256, 100, 256, false, 0},
    {"ExposureMinus255Only", false, 0, 0, 0, true, -255},
    {"Exposure512Only", false, 0, 0, 0, true, 512},
    {"ExposureFractionOnly", false, 0, 0, 0, true, 37.5},
    {"SaturationZero", true, 256, 0, 0, false, 0},
    {"SaturationOne", true, 256, 0, 1, false, 0},
    {"Saturation257", true, 256, 0, 257, false, 0},
    {"Saturation511", true, 256, 0, 511, false, 0},
    {"Saturation512", true, 256, 0, 512, false, 0},
    {"Saturation300WithEverything", true, 300, 20, 300, true, 40},
    {"BrightnessZeroSaturationZero", true, 0, 0, 0, false, 0},
    {"Brightness512Saturation512", true, 512, 0, 512, false, 0},
    {"ContrastMinus100Saturation100", true, 256, -100, 100, false, 0},
    {"Contrast100Saturation400", true, 256, 100, 400, false, 0},
    {"AllLowest", true, 0, -100, 0, true, -255},
    {"AllHighest", true, 512, 100, 512, true, 512},
    {"SaturationWithExposureMinus255", true, 180, -30, 200, true, -255},
};

// Widths around the 64-pixel blocks (and the 64-byte blocks of the
// per-channel shape) and odd sizes; padding after each row's pixels.
const int kWidths[] = {1, 2, 3, 21, 22, 43, 63, 64, 65, 85, 127, 128, 129, 333, 1280};
const int kPaddings[] = {0, 1, 3, 13, 64};

// Rows of pixels with padding, in a buffer exactly as long as the rows need.
struct TRows {
  int Width = 0;
  int Count = 0;
  int Stride = 0;
  std::vector<std::uint8_t> Bytes;

  TRows(int width, int count, int padding)
      : Width(width),
        Count(count),
        Stride(width * 3 + padding),
        Bytes(static_cast<std::size_t>(Stride) * count) {}

  TSweepRows View() {
    TSweepRows rows;
    rows.First = Bytes.data();
    rows.Stride = Stride;
    rows.Width = Width;
    rows.Count = Count;
    return rows;
  }
  void SetPixel(int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::uint8_t* p = Bytes.data() + static_cast<std::size_t>(y) * Stride + x * 3;
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
};

std::string Describe(const TSetting& s, int width, int padding) {
  return std::string(s.Name) + ", width " + std::to_string(width) + ", padding " +
         std::to_string(padding);
}

class EffectSweepTest : public ::testing::TestWithParam<TSetting> {
 protected:
  void SetUp() override {
    if (VectorSweepKernels().empty()) GTEST_SKIP() << "this processor has no vector sweep";
    const TSetting& s = GetParam();
    ASSERT_TRUE(
        pass_.Use(s.Colours, s.Brightness, s.Contrast, s.Saturation, s.Exposure, s.ExposureValue));
  }

  // Sweeps a copy of rows with the plain kernel and one with each vector
  // kernel; all results must be equal, padding included.
  void ExpectKernelsAgree(const TRows& rows, const std::string& what) {
    TRows plain = rows;
    const bool plainChanged = platform::pixels::SweepPlain(pass_.Tables(), plain.View());
    for (const TNamedSweepKernel& kernel : VectorSweepKernels()) {
      TRows vector = rows;
      const bool vectorChanged = kernel.Call(pass_.Tables(), vector.View());
      EXPECT_EQ(vectorChanged, plainChanged) << kernel.Name << ", " << what;
      EXPECT_TRUE(vector.Bytes == plain.Bytes)
          << kernel.Name << ", " << what << ": first difference at byte "
          << FirstDifference(vector.Bytes, plain.Bytes);
      for (int y = 0; y < rows.Count; ++y)
        for (int i = rows.Width * 3; i < rows.Stride; ++i) {
          const std::size_t at = static_cast<std::size_t>(y) * rows.Stride + i;
          ASSERT_EQ(vector.Bytes[at], rows.Bytes[at])
              << kernel.Name << ", " << what << ": padding of row " << y;
        }
    }
  }

  static std::size_t FirstDifference(const std::vector<std::uint8_t>& a,
                                     const std::vector<std::uint8_t>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] != b[i]) return i;
    return a.size();
  }

  editors::TEffectsPass pass_;
};

TEST_P(EffectSweepTest, RandomRowsOfEveryWidth) {
  std::mt19937 random(1234);
  for (int width : kWidths)
    for (int padding : kPaddings) {
      TRows rows(width, 3, padding);
      for (auto& byte : rows.Bytes)
        byte = static_cast<std::uint8_t>(random());
      ExpectKernelsAgree(rows, Describe(GetParam(), width, padding));
      if (HasFailure()) return;
    }
}

// Every one of the 2^24 colours once, 4096 to a row: every channel sum with
// every channel value, so every grey offset and every clamp.
TEST_P(EffectSweepTest, EveryColour) {
  TRows rows(4096, 4096, 4);
  for (int y = 0; y < rows.Count; ++y)
    for (int x = 0; x < rows.Width; ++x) {
      const int colour = y * rows.Width + x;
      rows.SetPixel(x, y, static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                    static_cast<std::uint8_t>(colour >> 16));
    }
  ExpectKernelsAgree(rows, GetParam().Name);
}

INSTANTIATE_TEST_SUITE_P(Settings, EffectSweepTest, ::testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.Name); });

// The settings above give both shapes of the pass.
TEST(EffectSweep, SettingsCoverBothShapes) {
  int perChannel = 0;
  int saturation = 0;
  for (const TSetting& s : kSettings) {
    editors::TEffectsPass pass;
    ASSERT_TRUE(
        pass.Use(s.Colours, s.Brightness, s.Contrast, s.Saturation, s.Exposure, s.ExposureValue));
    ++(pass.Tables().PerChannel ? perChannel : saturation);
  }
  EXPECT_GE(perChannel, 5);
  EXPECT_GE(saturation, 5);
}

// Settings with two grey levels that they keep, and that change a mid
// grey-blue pixel. Brightness 256 and contrast 0 leave the tones alone, the
// exposure keeps both ends, and a grey pixel keeps its grey offset under any
// saturation: black and white stay. Brightness 0 makes every tone 1, so that
// black changes too (which the bytes past the end of a row's last block must
// not report).
struct TKeepingSetting {
  TSetting Setting;
  std::uint8_t Kept[2];
};

const TKeepingSetting kKeepingSettings[] = {
    {{"SaturationZero", true, 256, 0, 0, false, 0}, {0, 255}},
    {{"Saturation512", true, 256, 0, 512, false, 0}, {0, 255}},
    {{"Saturation300Exposure40", true, 256, 0, 300, true, 40}, {0, 255}},
    {{"IdentityColoursExposureMinus255", true, 256, 0, 256, true, -255}, {0, 255}},
    {{"Exposure512Only", false, 0, 0, 0, true, 512}, {0, 255}},
    {{"BrightnessZero", true, 0, 0, 256, false, 0}, {1, 1}},
    {{"BrightnessZeroSaturationZero", true, 0, 0, 0, false, 0}, {1, 1}},
};

// A sweep that changes nothing says so; one changed pixel anywhere in the
// rows (first, inside a block, last of a row's tail) makes it say otherwise.
TEST(EffectSweep, SaysWhetherItChangedAnything) {
  if (VectorSweepKernels().empty()) GTEST_SKIP() << "this processor has no vector sweep";
  for (const auto& [s, kept] : kKeepingSettings)
    for (const TNamedSweepKernel& kernel : VectorSweepKernels()) {
      editors::TEffectsPass pass;
      ASSERT_TRUE(
          pass.Use(s.Colours, s.Brightness, s.Contrast, s.Saturation, s.Exposure, s.ExposureValue));
      for (int width : kWidths) {
        TRows rows(width, 2, 5);
        for (int y = 0; y < rows.Count; ++y)
          for (int x = 0; x < width; ++x) {
            const std::uint8_t v = kept[(x + y) % 2];
            rows.SetPixel(x, y, v, v, v);
          }
        const std::string what = std::string(kernel.Name) + ", " + Describe(s, width, 5);
        {
          TRows plain = rows;
          TRows swept = rows;
          EXPECT_FALSE(platform::pixels::SweepPlain(pass.Tables(), plain.View())) << what;
          EXPECT_FALSE(kernel.Call(pass.Tables(), swept.View())) << what;
          EXPECT_TRUE(swept.Bytes == rows.Bytes) << what;
        }
        for (int x : {0, width / 2, width - 1}) {
          TRows one = rows;
          one.SetPixel(x, 1, 90, 100, 110);
          TRows plain = one;
          TRows swept = one;
          EXPECT_TRUE(platform::pixels::SweepPlain(pass.Tables(), plain.View()))
              << what << ", x " << x;
          EXPECT_TRUE(kernel.Call(pass.Tables(), swept.View())) << what << ", x " << x;
          EXPECT_TRUE(swept.Bytes == plain.Bytes) << what << ", x " << x;
        }
      }
    }
}

}  // namespace
