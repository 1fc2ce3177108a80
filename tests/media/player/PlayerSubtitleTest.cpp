// Subtitle palettes in BT.601 studio range and their blending into pictures.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "media/player/FFPlaySubtitle.h"
#include "media/FFmpegLoader.h"
#include "media/LibEntries.h"

namespace {

// Loads the encoder libraries before each test.
class PlayerSubtitleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries)); }
};

// Luma spans 16..235 and chroma spans 16..240 around 128. White gives luma 235, black gives 16,
// and pure red or pure blue puts its own chroma at 240.
TEST_F(PlayerSubtitleTest, PaletteColoursFollowStudioRangeBt601) {
  EXPECT_EQ(media::SubtitleLuma(255, 255, 255), 235);
  EXPECT_EQ(media::SubtitleLuma(0, 0, 0), 16);
  EXPECT_EQ(media::SubtitleCb(255, 255, 255), 128);
  EXPECT_EQ(media::SubtitleCr(0, 0, 0), 128);
  EXPECT_EQ(media::SubtitleCr(255, 0, 0), 240);
  EXPECT_EQ(media::SubtitleCb(0, 0, 255), 240);
  // Against the formulas in floating point, within the fixed point's rounding.
  for (int r = 0; r < 256; r += 51) {
    for (int g = 0; g < 256; g += 51) {
      for (int b = 0; b < 256; b += 51) {
        const double y = 16 + (0.299 * r + 0.587 * g + 0.114 * b) * 219.0 / 255.0;
        const double cb = 128 + (-0.168736 * r - 0.331264 * g + 0.5 * b) * 224.0 / 255.0;
        const double cr = 128 + (0.5 * r - 0.418688 * g - 0.081312 * b) * 224.0 / 255.0;
        EXPECT_NEAR(media::SubtitleLuma(r, g, b), y, 1.0) << r << "," << g << "," << b;
        EXPECT_NEAR(media::SubtitleCb(r, g, b), cb, 1.0) << r << "," << g << "," << b;
        EXPECT_NEAR(media::SubtitleCr(r, g, b), cr, 1.0) << r << "," << g << "," << b;
      }
    }
  }
  // Each palette entry keeps alpha in its top byte and is rewritten to Y, Cb, Cr below it. For
  // red: Y = 16 + 0.299 × 219 ≈ 81 and Cb = 128 - 0.168736 × 224 ≈ 90.
  std::uint32_t palette[2] = {0x80ff0000u, 0x00ffffffu};
  media::SubtitlePaletteToYuv(palette, 2);
  EXPECT_EQ(palette[0], (0x80u << 24) | (81u << 16) | (90u << 8) | 240u);
  EXPECT_EQ(palette[1] >> 24, 0u);
  EXPECT_EQ((palette[1] >> 16) & 0xff, 235u);
}

// The 8×8 picture has luma 100 and chroma 128 on 4×4 chroma planes. The rectangle covers luma
// columns and rows 2..5.
TEST_F(PlayerSubtitleTest, BlendMixesLumaPerPixelAndChromaPerBlock) {
  struct FrameFree {
    void operator()(AVFrame* f) const { media::lib::av_frame_free(&f); }
  };
  std::unique_ptr<AVFrame, FrameFree> frame(media::lib::av_frame_alloc());
  frame->width = 8;
  frame->height = 8;
  frame->format = AV_PIX_FMT_YUV420P;
  ASSERT_GE(media::lib::av_frame_get_buffer(frame.get(), 0), 0);
  for (int y = 0; y < 8; ++y)
    std::memset(frame->data[0] + y * frame->linesize[0], 100, 8);
  for (int y = 0; y < 4; ++y) {
    std::memset(frame->data[1] + y * frame->linesize[1], 128, 4);
    std::memset(frame->data[2] + y * frame->linesize[2], 128, 4);
  }

  // A 4 x 4 rectangle at (2, 2): opaque colour in its left half, half
  // transparent in its right half.
  std::uint8_t pixels[16];
  for (int i = 0; i < 16; ++i)
    pixels[i] = (i % 4) < 2 ? 0 : 1;
  // These entries already hold Y 200, Cb 50, Cr 60, so the blend reads them as YUV rather than
  // RGB.
  std::uint32_t palette[2] = {(255u << 24) | (200u << 16) | (50u << 8) | 60u,
                              (128u << 24) | (200u << 16) | (50u << 8) | 60u};
  AVSubtitleRect rect{};
  rect.x = 2;
  rect.y = 2;
  rect.w = 4;
  rect.h = 4;
  rect.nb_colors = 2;
  rect.type = SUBTITLE_BITMAP;
  rect.data[0] = pixels;
  // The palette is handed over through data[1] as raw bytes, and nb_colors bounds it.
  rect.data[1] = reinterpret_cast<std::uint8_t*>(palette);
  rect.linesize[0] = 4;
  AVSubtitleRect* rects[] = {&rect};
  AVSubtitle subtitle{};
  subtitle.num_rects = 1;
  subtitle.rects = rects;

  media::BlendSubtitle(frame.get(), subtitle);

  auto luma = [&](int x, int y) { return frame->data[0][y * frame->linesize[0] + x]; };
  auto cb = [&](int x, int y) { return frame->data[1][y * frame->linesize[1] + x]; };
  auto cr = [&](int x, int y) { return frame->data[2][y * frame->linesize[2] + x]; };
  EXPECT_EQ(luma(1, 2), 100);  // left of the rectangle
  EXPECT_EQ(luma(2, 2), 200);  // opaque
  EXPECT_EQ(luma(4, 3), 150);  // (127 x 100 + 128 x 200) / 255
  EXPECT_EQ(luma(6, 2), 100);  // right of the rectangle
  EXPECT_EQ(luma(3, 6), 100);  // below
  // Chroma sample (1,1) covers luma 2..3 by 2..3, all opaque, so it takes Cb 50 and Cr 60.
  EXPECT_EQ(cb(1, 1), 50);     // block of opaque pixels
  EXPECT_EQ(cr(1, 1), 60);
  // Chroma sample (2,1) covers luma columns 4..5, all at alpha 128, so it gets the same weighted
  // mix as luma.
  EXPECT_EQ(cb(2, 1), (127 * 128 + 128 * 50) / 255);  // half transparent block
  // Chroma (0,0) covers luma 0..1 and chroma (3,3) covers 6..7; both lie outside the rectangle and
  // keep 128.
  EXPECT_EQ(cb(0, 0), 128);                           // untouched
  EXPECT_EQ(cr(3, 3), 128);
}

}  // namespace
