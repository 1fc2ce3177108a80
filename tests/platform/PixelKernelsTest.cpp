// Every kernel of every pixel operation that this processor runs against the
// operation's portable kernel, on the same inputs: rows of many widths
// (around the vector blocks, odd ones, with padding after each row), bands
// that start inside the picture, random values and the ends of each range.
// Every byte written, every byte that must stay as it was, and every
// "changed" answer must be the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/pixels/EffectSweep.h"
#include "platform/pixels/Kernels.h"
#include "platform/pixels/Yuv420Bgr.h"
#include "platform/pixels/Yuv420Colours.h"

namespace {

namespace px = platform::pixels;

// Widths around the blocks of 16, 32 and 64 pixels, odd widths, and a
// picture's width; rows of padding after each row.
const int kWidths[] = {1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65, 97, 130, 1281};
const int kHeights[] = {1, 2, 3, 5, 8};
constexpr int kPadding = 7;
constexpr std::uint8_t kUntouched = 0xA5;

// The values each input is made of: anything, or only the ends of the
// ranges (limited and full range, and what clamps).
enum class TValues { kRandom, kEdges };
const std::uint8_t kEdgeValues[] = {0,   1,   15,  16,  17,  127, 128, 129,
                                    235, 236, 239, 240, 241, 254, 255};

void Fill(std::vector<std::uint8_t>& bytes, TValues values, std::mt19937& random) {
  for (auto& byte : bytes)
    byte = values == TValues::kRandom
               ? static_cast<std::uint8_t>(random())
               : kEdgeValues[random() % (sizeof(kEdgeValues) / sizeof(kEdgeValues[0]))];
}

std::string Describe(const char* kernel, int width, int height, TValues values) {
  return std::string(kernel) + ", " + std::to_string(width) + "x" + std::to_string(height) +
         (values == TValues::kRandom ? ", random" : ", edge values");
}

// A 4:2:0 picture in one buffer, each plane's rows padded.
struct TPicture {
  int Width, Height;
  std::ptrdiff_t YStride, CStride;
  std::vector<std::uint8_t> Bytes;

  TPicture(int width, int height)
      : Width(width),
        Height(height),
        YStride(width + kPadding),
        CStride((width + 1) / 2 + kPadding),
        Bytes(static_cast<std::size_t>(YStride * height + 2 * CStride * ((height + 1) / 2)),
              kUntouched) {}

  px::TYuv420Planes Planes() {
    px::TYuv420Planes p;
    p.Y = Bytes.data();
    p.U = p.Y + YStride * Height;
    p.V = p.U + CStride * ((Height + 1) / 2);
    p.YStride = YStride;
    p.UStride = CStride;
    p.VStride = CStride;
    return p;
  }
};

// BGR rows, padded.
struct TBgr {
  std::ptrdiff_t Stride;
  std::vector<std::uint8_t> Bytes;
  TBgr(int width, int height)
      : Stride(3 * width + kPadding),
        Bytes(static_cast<std::size_t>(Stride * height), kUntouched) {}
  px::TBgrRows Rows() { return {Bytes.data(), Stride}; }
};

// The bands a call converts: the whole picture, and the first two rows then
// the rest (a band that starts inside the picture).
std::vector<std::pair<int, int>> Bands(int height, bool split) {
  if (!split || height <= 2) return {{0, height}};
  return {{0, 2}, {2, height}};
}

// The cases of the 4:2:0 <-> BGR row kernels: each range, both kinds of
// values, every size, the picture as one band and as two.
struct TRowCase {
  bool FullRange;
  TValues Values;
  int Width, Height;
  bool Split;
};

std::vector<TRowCase> RowCases() {
  std::vector<TRowCase> cases;
  for (const bool fullRange : {false, true})
    for (const TValues values : {TValues::kRandom, TValues::kEdges})
      for (const int width : kWidths)
        for (const int height : kHeights)
          for (const bool split : {false, true})
            cases.push_back({fullRange, values, width, height, split});
  return cases;
}

std::string Describe(const char* kernel, const TRowCase& c) {
  return Describe(kernel, c.Width, c.Height, c.Values) +
         (c.FullRange ? ", full range" : ", limited range") + (c.Split ? ", two bands" : "");
}

template <typename Function>
const px::Kernel<Function>& Portable(const std::vector<px::Kernel<Function>>& kernels) {
  return kernels.back();
}

// The kernels compared with the portable one: all the others.
template <typename Function>
std::vector<px::Kernel<Function>> Others(const std::vector<px::Kernel<Function>>& kernels) {
  return {kernels.begin(), kernels.end() - 1};
}

TEST(PixelKernels, EveryListEndsWithItsPortableKernel) {
  // The portable kernel runs everywhere, so no list is ever empty and every
  // operation has a kernel on every processor.
  EXPECT_EQ(Portable(px::Yuv420ToBgrKernels()).Runs, &px::RunsEverywhere);
  EXPECT_EQ(Portable(px::BgrToYuv420Kernels()).Runs, &px::RunsEverywhere);
  EXPECT_EQ(Portable(px::Yuv420ThroughColoursKernels()).Runs, &px::RunsEverywhere);
  EXPECT_EQ(Portable(px::SweepKernels()).Runs, &px::RunsEverywhere);
  EXPECT_EQ(Portable(px::SweepKernels()).Call, &px::SweepPlain);
}

// Runs every other kernel of a row conversion against the portable one over
// the row cases: both convert the same random source, band by band, and
// must write the same bytes. call(kernel, source, target, width, top,
// bottom, matrix) runs one kernel.
template <typename TSource, typename TTarget, typename TKernels, typename TCall>
void ExpectTheBytesOfThePortableKernel(const TKernels& kernels, unsigned seed, TCall call) {
  std::mt19937 random(seed);
  for (const auto& kernel : Others(kernels))
    for (const TRowCase& c : RowCases()) {
      SCOPED_TRACE(Describe(kernel.Name, c));
      TSource source(c.Width, c.Height);
      Fill(source.Bytes, c.Values, random);
      TTarget expected(c.Width, c.Height);
      TTarget actual(c.Width, c.Height);
      const px::TYuvMatrix& matrix = px::Bt601Matrix(c.FullRange);
      for (const auto& [top, bottom] : Bands(c.Height, c.Split)) {
        call(Portable(kernels), source, expected, c.Width, top, bottom, matrix);
        call(kernel, source, actual, c.Width, top, bottom, matrix);
      }
      ASSERT_EQ(actual.Bytes, expected.Bytes);
    }
}

TEST(PixelKernels, Yuv420ToBgrKernelsWriteWhatThePortableOneWrites) {
  const auto& kernels = px::Yuv420ToBgrKernels();
  if (kernels.size() == 1) GTEST_SKIP() << "this processor runs only the portable kernel";
  ExpectTheBytesOfThePortableKernel<TPicture, TBgr>(
      kernels, 11,
      [](const auto& kernel, TPicture& picture, TBgr& bgr, int width, int top, int bottom,
         const px::TYuvMatrix& matrix) {
        kernel.Call(picture.Planes(), bgr.Rows(), width, top, bottom, matrix);
      });
}

TEST(PixelKernels, BgrToYuv420KernelsWriteWhatThePortableOneWrites) {
  const auto& kernels = px::BgrToYuv420Kernels();
  if (kernels.size() == 1) GTEST_SKIP() << "this processor runs only the portable kernel";
  ExpectTheBytesOfThePortableKernel<TBgr, TPicture>(
      kernels, 12,
      [](const auto& kernel, TBgr& bgr, TPicture& picture, int width, int top, int bottom,
         const px::TYuvMatrix& matrix) {
        kernel.Call(bgr.Rows(), picture.Planes(), width, top, bottom, matrix);
      });
}

// Tables of both shapes: one per channel value, or the saturation step with
// the ends of its range; each with a tone of random values or the identity.
struct TTables {
  std::string Name;
  bool PerChannel;
  int Saturation;
  std::array<std::uint8_t, 256> Table{};
  // The saturation shape's results laid out one row per channel sum.
  std::vector<std::uint8_t> Rows;
  std::vector<std::int32_t> RowStart;

  TTables(bool perChannel, int saturation, bool identity, bool laidOut, std::mt19937& random)
      : Name(perChannel ? "per channel" : "saturation " + std::to_string(saturation)),
        PerChannel(perChannel),
        Saturation(saturation) {
    Name += identity ? ", identity" : ", random tone";
    for (int i = 0; i < 256; ++i)
      Table[i] = identity ? static_cast<std::uint8_t>(i) : static_cast<std::uint8_t>(random());
    if (!perChannel && laidOut) {
      Name += ", laid out";
      const auto weight = [&](int v) { return (saturation * (v + 1)) >> 8; };
      Rows.resize(766 * 256);
      RowStart.resize(766);
      for (int sum = 0; sum < 766; ++sum) {
        const int grey = sum / 3 - weight(sum / 3);
        RowStart[sum] = 256 * sum;
        for (int c = 0; c < 256; ++c)
          Rows[256 * sum + c] = Table[std::clamp(grey + weight(c), 0, 255)];
      }
    }
  }

  // Points into this object: made anew wherever the object now is.
  px::ColourTables Tables() const {
    px::ColourTables t;
    t.PerChannel = PerChannel;
    t.Channel = Table.data();
    t.Tone = Table.data();
    t.Saturation = Saturation;
    if (!Rows.empty()) {
      t.Rows = Rows.data();
      t.RowStart = RowStart.data();
    }
    return t;
  }
};

std::vector<TTables> MakeTables(bool laidOut) {
  std::mt19937 random(13);
  std::vector<TTables> all;
  all.emplace_back(true, 256, true, laidOut, random);
  all.emplace_back(true, 256, false, laidOut, random);
  for (const int saturation : {0, 1, 255, 256, 257, 300, 511, 512}) {
    all.emplace_back(false, saturation, false, laidOut, random);
    all.emplace_back(false, saturation, true, laidOut, random);
  }
  return all;
}

TEST(PixelKernels, ThroughColoursKernelsWriteWhatThePortableOneWrites) {
  const auto& kernels = px::Yuv420ThroughColoursKernels();
  if (kernels.size() == 1) GTEST_SKIP() << "this processor runs only the portable kernel";
  std::mt19937 random(14);
  // Even widths and bands of pairs of rows, as the operation takes them.
  const int widths[] = {2, 4, 30, 32, 34, 62, 64, 66, 96, 130, 1280};
  for (const auto& kernel : Others(kernels))
    for (const TTables& tables : MakeTables(false))
      for (const bool fullRange : {false, true})
        for (const TValues values : {TValues::kRandom, TValues::kEdges})
          for (const int width : widths) {
            constexpr int kHeight = 6;
            SCOPED_TRACE(Describe(kernel.Name, width, kHeight, values) + ", " + tables.Name);
            ASSERT_TRUE(px::Yuv420ColoursUsable(width, tables.Tables()));
            TPicture from(width, kHeight);
            Fill(from.Bytes, values, random);
            TPicture expected(width, kHeight);
            TPicture actual(width, kHeight);
            const px::TYuvMatrix& matrix = px::Bt601Matrix(fullRange);
            for (const auto& [top, bottom] : Bands(kHeight, true)) {
              const bool expectedChanged = Portable(kernels).Call(
                  from.Planes(), expected.Planes(), width, top, bottom, matrix, tables.Tables());
              const bool actualChanged = kernel.Call(from.Planes(), actual.Planes(), width, top,
                                                     bottom, matrix, tables.Tables());
              EXPECT_EQ(actualChanged, expectedChanged) << "rows " << top << ".." << bottom;
            }
            ASSERT_EQ(actual.Bytes, expected.Bytes);
          }
}

TEST(PixelKernels, SweepKernelsWriteWhatThePlainOneWrites) {
  const auto& kernels = px::SweepKernels();
  if (kernels.size() == 1) GTEST_SKIP() << "this processor runs only the portable kernel";
  std::mt19937 random(15);
  for (const bool laidOut : {true, false})
    for (const auto& kernel : Others(kernels))
      for (const TTables& tables : MakeTables(laidOut))
        for (const TValues values : {TValues::kRandom, TValues::kEdges})
          for (const int width : kWidths) {
            constexpr int kRows = 3;
            SCOPED_TRACE(Describe(kernel.Name, width, kRows, values) + ", " + tables.Name);
            TBgr source(width, kRows);
            Fill(source.Bytes, values, random);
            TBgr expected = source;
            TBgr actual = source;
            const auto rowsOf = [&](TBgr& bgr) {
              px::TSweepRows rows;
              rows.First = bgr.Bytes.data();
              rows.Stride = bgr.Stride;
              rows.Width = width;
              rows.Count = kRows;
              return rows;
            };
            const bool expectedChanged = Portable(kernels).Call(tables.Tables(), rowsOf(expected));
            const bool actualChanged = kernel.Call(tables.Tables(), rowsOf(actual));
            EXPECT_EQ(actualChanged, expectedChanged);
            ASSERT_EQ(actual.Bytes, expected.Bytes);
          }
}

// The plain sweep of tables without their rows laid out writes what it
// writes with them: the two ways of the saturation shape agree.
TEST(PixelKernels, PlainSweepWithAndWithoutLaidOutRowsAgrees) {
  std::mt19937 random(16);
  const std::vector<TTables> laidOut = MakeTables(true);
  const std::vector<TTables> worked = MakeTables(false);
  for (std::size_t i = 0; i < laidOut.size(); ++i) {
    SCOPED_TRACE(laidOut[i].Name);
    ASSERT_EQ(laidOut[i].Table, worked[i].Table);
    TBgr source(4096, 1);
    Fill(source.Bytes, TValues::kRandom, random);
    TBgr a = source;
    TBgr b = source;
    px::TSweepRows rows;
    rows.Stride = source.Stride;
    rows.Width = 4096;
    rows.Count = 1;
    rows.First = a.Bytes.data();
    const bool changedA = px::SweepPlain(laidOut[i].Tables(), rows);
    rows.First = b.Bytes.data();
    const bool changedB = px::SweepPlain(worked[i].Tables(), rows);
    EXPECT_EQ(changedA, changedB);
    ASSERT_EQ(a.Bytes, b.Bytes);
  }
}

}  // namespace
