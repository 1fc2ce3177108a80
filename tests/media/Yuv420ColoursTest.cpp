// The 4:2:0 colour-change pass against the row loops: the picture to BGR, the
// tables applied to the pixels as they are defined, and back.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "media/FFmpegLoader.h"
#include "media/LibEntries.h"
#include "media/LibPointers.h"
#include "platform/pixels/Yuv420Bgr.h"
#include "platform/pixels/Yuv420Colours.h"
#include "tests/media/ColourReference.h"
#include "tests/media/Yuv420Pictures.h"
#include "tests/support/MediaFile.h"

namespace {

using mediatest::TColourCase;
using mediatest::TTone;

using mediatest::PlanesOf;

// Every sample of every plane, padding included, set to value.
void FillPlanes(AVFrame* frame, int height, std::uint8_t value) {
  for (int p = 0; p < 3; ++p)
    std::fill_n(frame->data[p], frame->linesize[p] * (p == 0 ? height : (height + 1) / 2), value);
}

// Noise over the whole range of every plane (colours beyond BGR's range
// included), or smooth gradients.
media::FramePtr MakePicture(int width, int height, bool noise) {
  media::FramePtr frame = testsupport::NewPicture(AV_PIX_FMT_YUV420P, width, height);
  std::uint32_t state = 1234;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(state >> 16);
  };
  for (int p = 0; p < 3; ++p) {
    const int rows = p == 0 ? height : (height + 1) / 2;
    const int columns = p == 0 ? width : (width + 1) / 2;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x)
        frame->data[p][y * frame->linesize[p] + x] =
            noise ? next() : static_cast<std::uint8_t>(30 + (x * 3 + y * 2 + p * 50) % 200);
  }
  return frame;
}

class Yuv420ColoursTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries)); }
};

// Every shape of tables, both ranges, noise and gradients, whole pictures
// and bands inside them: the same samples as the row loops with the tables
// applied in between, the rows outside the band untouched, and whether
// anything changed said rightly.
TEST_F(Yuv420ColoursTest, WritesWhatTheRowLoopsAndTheTablesWrite) {
  TColourCase cases[] = {
      {"per channel, identity", true, 256, TTone::kIdentity, false},
      {"per channel, curve", true, 256, TTone::kCurve, true},
      {"per channel, noise", true, 256, TTone::kNoise, true},
      {"saturation 0", false, 0, TTone::kIdentity, true},
      {"saturation 256, identity tone", false, 256, TTone::kIdentity, false},
      {"saturation 128, noise", false, 128, TTone::kNoise, true},
      {"saturation 320, curve", false, 320, TTone::kCurve, true},
      {"saturation 512, curve", false, 512, TTone::kCurve, true},
  };
  struct TBand {
    int Width, Height, Top, Bottom;
  };
  // Widths of whole blocks of 32 pixels and with the rest of a block.
  const TBand bands[] = {{2, 2, 0, 2},         {30, 4, 0, 4},     {32, 2, 0, 2},
                         {34, 6, 2, 6},        {64, 16, 0, 16},   {96, 10, 2, 8},
                         {100, 8, 0, 8},       {720, 48, 16, 32}, {1280, 720, 0, 720},
                         {1280, 720, 352, 368}};
  for (TColourCase& c : cases) {
    c.Make();
    const platform::pixels::ColourTables tables = c.Tables();
    ASSERT_TRUE(platform::pixels::Yuv420ColoursUsable(32, tables));
    for (const bool fullRange : {false, true})
      for (const bool noise : {true, false})
        for (const TBand& band : bands) {
          SCOPED_TRACE(std::string(c.Name) + (fullRange ? ", full range " : ", limited range ") +
                       (noise ? "noise " : "gradient ") + std::to_string(band.Width) + "x" +
                       std::to_string(band.Height) + " rows " + std::to_string(band.Top) + ".." +
                       std::to_string(band.Bottom));
          const platform::pixels::TYuvMatrix& matrix = platform::pixels::Bt601Matrix(fullRange);
          const media::FramePtr source = MakePicture(band.Width, band.Height, noise);
          const int width = band.Width;
          ASSERT_TRUE(platform::pixels::Yuv420ColoursUsable(width, tables));

          // The row loops, the tables in between.
          std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * 3 * band.Height);
          const platform::pixels::TBgrRows rows{bgr.data(), width * 3};
          platform::pixels::Yuv420ToBgrKernels().back().Call(PlanesOf(source.get()), rows, width,
                                                             band.Top, band.Bottom, matrix);
          bool expectChanged = false;
          for (int y = band.Top; y < band.Bottom; ++y)
            expectChanged =
                mediatest::ApplyColours(tables, bgr.data() + y * width * 3, width) || expectChanged;
          media::FramePtr expected =
              testsupport::NewPicture(AV_PIX_FMT_YUV420P, width, band.Height);
          FillPlanes(expected.get(), band.Height, 0x5A);
          platform::pixels::BgrToYuv420Kernels().back().Call(rows, PlanesOf(expected.get()), width,
                                                             band.Top, band.Bottom, matrix);

          media::FramePtr actual = testsupport::NewPicture(AV_PIX_FMT_YUV420P, width, band.Height);
          FillPlanes(actual.get(), band.Height, 0x5A);
          EXPECT_EQ(
              platform::pixels::Yuv420ThroughColours(PlanesOf(source.get()), PlanesOf(actual.get()),
                                                     width, band.Top, band.Bottom, matrix, tables),
              expectChanged);
          EXPECT_EQ(expectChanged, c.ChangesPixels);
          // Every row, those outside the band included (still 0x5A in both).
          mediatest::ExpectSamePlanes(actual.get(), expected.get(), width, band.Height);
        }
  }
}

// What it does not take: odd widths, saturations beyond 0..512.
TEST_F(Yuv420ColoursTest, SaysWhichPicturesAndTablesItTakes) {
  TColourCase perChannel{"per channel", true, 256, TTone::kCurve, true};
  TColourCase saturation{"saturation", false, 320, TTone::kCurve, true};
  perChannel.Make();
  saturation.Make();
  ASSERT_TRUE(platform::pixels::Yuv420ColoursUsable(32, perChannel.Tables()));
  for (const int width : {2, 720, 1280, 1366})
    EXPECT_TRUE(platform::pixels::Yuv420ColoursUsable(width, saturation.Tables())) << width;
  for (const int width : {0, 1, 33, 853})
    EXPECT_FALSE(platform::pixels::Yuv420ColoursUsable(width, perChannel.Tables())) << width;
  for (const int value : {-1, 513, 1000}) {
    saturation.Saturation = value;
    EXPECT_FALSE(platform::pixels::Yuv420ColoursUsable(1280, saturation.Tables())) << value;
  }
}

}  // namespace

namespace {

// The last pixels of a row that does not fill a block of 32: what lies past
// the row is never read into a change. Grey pixels stay as they are under a
// table that changes only channel value 0, which the zeros a masked load
// gives past the row would hold (a green of about 135 and no blue or red).
TEST_F(Yuv420ColoursTest, PixelsPastTheRowDoNotCountAsChanges) {
  std::array<std::uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i)
    table[i] = static_cast<std::uint8_t>(i == 0 ? 1 : i);
  platform::pixels::ColourTables tables;
  tables.PerChannel = true;
  tables.Channel = table.data();
  ASSERT_TRUE(platform::pixels::Yuv420ColoursUsable(34, tables));
  for (const int width : {2, 34, 62}) {
    SCOPED_TRACE(width);
    media::FramePtr grey = testsupport::NewPicture(AV_PIX_FMT_YUV420P, width, 2);
    FillPlanes(grey.get(), 2, 128);
    media::FramePtr out = testsupport::NewPicture(AV_PIX_FMT_YUV420P, width, 2);
    EXPECT_FALSE(
        platform::pixels::Yuv420ThroughColours(PlanesOf(grey.get()), PlanesOf(out.get()), width, 0,
                                               2, platform::pixels::Bt601Matrix(false), tables));
    // A black pixel at the end of the row does count.
    grey->data[0][width - 1] = 16;
    grey->data[1][width / 2 - 1] = 128;
    EXPECT_TRUE(
        platform::pixels::Yuv420ThroughColours(PlanesOf(grey.get()), PlanesOf(out.get()), width, 0,
                                               2, platform::pixels::Bt601Matrix(false), tables));
  }
}

}  // namespace
