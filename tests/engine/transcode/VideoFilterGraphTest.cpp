/*
 * Tests rewriting of legacy filter text and the pictures a TVideoFilterGraph produces. The first
 * test compares TranslateLegacyFilters against a table of chains. The fixture loads the encoder
 * libraries before each test and builds YUV 4:2:0 pictures whose luma comes from a callback. Its
 * filter helper runs one picture through a graph in the order the graph needs: Build, Push the
 * picture, Push null, then Pull one frame. The tests then check the output size and format, and
 * sample luma values at chosen points.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/transcode/VideoFilterGraph.h"
#include "media/FFmpegLoader.h"
#include "tests/support/MediaFile.h"

namespace {

using engine::TranslateLegacyFilters;
using engine::TVideoFilterGraph;
using engine::TVideoFilterSetup;

// Legacy crop takes x:y:w:h and becomes w:h:x:y, so 8:0:704:576 turns into 704:576:8:0, and
// sws_flags is renamed flags. Pad, named arguments, plain filters and the empty text pass through
// unchanged.
TEST(LegacyFilters, ChainsAreRewrittenToTheCurrentSyntax) {
  struct Case {
    const char* legacy;
    const char* current;
  };
  const Case cases[] = {
      {"crop=8:0:704:576,scale=300:240,pad=320:240:10:0",
       "crop=704:576:8:0,scale=300:240,pad=320:240:10:0"},
      {"pad=320:240:0:30", "pad=320:240:0:30"},
      {"pad=352:288:16:24:black", "pad=352:288:16:24:black"},
      {"scale=320:240:sws_flags=4", "scale=320:240:flags=4"},
      {"crop=w=100:h=50", "crop=w=100:h=50"},  // named arguments are already current
      {"crop=100:50", "crop=100:50"},
      {"hflip", "hflip"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TranslateLegacyFilters(c.legacy), c.current) << c.legacy;
}

class FilterGraph : public ::testing::Test {
 protected:
  // An ASSERT failure in SetUp skips the test body, so no graph is built without the libraries.
  void SetUp() override { ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries)); }

  // A YUV 4:2:0 picture whose luma is shade(x, y); chroma neutral.
  media::FramePtr makePicture(int width, int height, const std::function<int(int, int)>& shade) {
    media::FramePtr frame = testsupport::NewPicture(AV_PIX_FMT_YUV420P, width, height);
    EXPECT_TRUE(frame);
    frame->pts = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(shade(x, y));
    for (int plane = 1; plane < 3; ++plane)
      for (int y = 0; y < height / 2; ++y)
        std::fill_n(frame->data[plane] + y * frame->linesize[plane], width / 2, 128);
    return frame;
  }

  // Runs one picture through a graph built from setup.
  media::FramePtr filter(const TVideoFilterSetup& setup, AVFrame* picture) {
    TVideoFilterGraph graph;
    std::string error;
    EXPECT_TRUE(graph.Build(setup, error)) << error;
    // When Build fails this returns null without pushing, and callers ASSERT on that null.
    if (!graph.Built()) return nullptr;
    EXPECT_EQ(graph.Push(picture), 0);
    // A null push marks the end of input, so the graph releases any frame it still holds before
    // Pull.
    EXPECT_EQ(graph.Push(nullptr), 0);
    media::FramePtr out(media::lib::av_frame_alloc());
    EXPECT_EQ(graph.Pull(out.get()), 0);
    return out;
  }

  static int luma(const AVFrame* f, int x, int y) { return f->data[0][y * f->linesize[0] + x]; }
};

// The crop removes columns 0 to 7, which are the bright stripe, and keeps 704 grey columns. These
// are scaled to 300x240 and padded to 320 wide at x=10, so columns 0 to 9 and 310 to 319 are black
// padding (luma 16) and columns 10 to 309 stay near 128.
TEST_F(FilterGraph, LegacyCropScalePadChainGivesThePictureItDescribes) {
  // 720x576: a bright stripe in the 8 columns the crop removes, grey elsewhere.
  auto picture = makePicture(720, 576, [](int x, int) { return x < 8 ? 235 : 128; });
  TVideoFilterSetup setup;
  setup.DecoderWidth = setup.EncoderWidth = 720;
  setup.DecoderHeight = setup.EncoderHeight = 576;
  setup.DecoderFormat = setup.EncoderFormat = AV_PIX_FMT_YUV420P;
  setup.FilterText = "crop=8:0:704:576,scale=300:240,pad=320:240:10:0";
  auto out = filter(setup, picture.get());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width, 320);
  EXPECT_EQ(out->height, 240);
  EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P);
  for (int y : {0, 120, 239}) {
    for (int x : {0, 9, 310, 319})
      EXPECT_EQ(luma(out.get(), x, y), 16) << x << "," << y;
    for (int x : {10, 11, 160, 308, 309})
      EXPECT_NEAR(luma(out.get(), x, y), 128, 2) << x << "," << y;
  }
}

// Padding 180 rows to 240 at y=30 leaves picture rows 30 to 209 (30+180=210), with black rows 0 to
// 29 and 210 to 239.
TEST_F(FilterGraph, PadAddsBarsAboveAndBelow) {
  auto picture = makePicture(320, 180, [](int, int) { return 200; });
  TVideoFilterSetup setup;
  setup.DecoderWidth = setup.EncoderWidth = 320;
  setup.DecoderHeight = setup.EncoderHeight = 180;
  setup.DecoderFormat = setup.EncoderFormat = AV_PIX_FMT_YUV420P;
  setup.FilterText = "pad=320:240:0:30";
  auto out = filter(setup, picture.get());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->height, 240);
  for (int y : {0, 29, 210, 239})
    EXPECT_EQ(luma(out.get(), 100, y), 16) << y;
  for (int y : {30, 120, 209})
    EXPECT_EQ(luma(out.get(), 100, y), 200) << y;
}

// With no filter text the graph is built from the setup fields alone. The bands crop 176x144 to
// 160x128, which is then halved to 80x64 and converted to 4:2:2. Every sample reads near 40
// because the bright border is gone before scaling, and the tolerance of 3 allows for bilinear
// smoothing.
TEST_F(FilterGraph, CropBandsAndScaleWithoutText) {
  // Bands of 8 pixels that hold a bright frame around a dark picture.
  auto picture = makePicture(
      176, 144, [](int x, int y) { return (x < 8 || x >= 168 || y < 8 || y >= 136) ? 235 : 40; });
  TVideoFilterSetup setup;
  setup.DecoderWidth = 176;
  setup.DecoderHeight = 144;
  setup.TopBand = setup.BottomBand = setup.LeftBand = setup.RightBand = 8;
  setup.EncoderWidth = 80;
  setup.EncoderHeight = 64;
  setup.DecoderFormat = AV_PIX_FMT_YUV420P;
  setup.EncoderFormat = AV_PIX_FMT_YUV422P;
  setup.ScalerFlags = SWS_BILINEAR;
  auto out = filter(setup, picture.get());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width, 80);
  EXPECT_EQ(out->height, 64);
  EXPECT_EQ(out->format, AV_PIX_FMT_YUV422P);
  for (int y : {0, 32, 63})
    for (int x : {0, 40, 79})
      EXPECT_NEAR(luma(out.get(), x, y), 40, 3) << x << "," << y;
}

// An unknown filter name makes Build fail, fill error and leave the graph unbuilt.
TEST_F(FilterGraph, BadChainFailsWithAReason) {
  TVideoFilterSetup setup;
  setup.DecoderWidth = setup.EncoderWidth = 160;
  setup.DecoderHeight = setup.EncoderHeight = 120;
  setup.DecoderFormat = setup.EncoderFormat = AV_PIX_FMT_YUV420P;
  setup.FilterText = "nosuchfilter=1";
  TVideoFilterGraph graph;
  std::string error;
  EXPECT_FALSE(graph.Build(setup, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(graph.Built());
}

}  // namespace
