// The renderer in a real conversion: the encoder component calls it from its
// custom hook, and the written pictures are read back with the libraries.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <string>
#include <vector>

#include "editors/WatermarkRenderer.h"
#include "tests/engine/component/ComponentTestSupport.h"
#include "tests/support/MediaFile.h"

namespace {

using testsupport::DecodedVideo;

double meanOf(const std::vector<std::uint8_t>& plane, int planeWidth, int left, int top, int right,
              int bottom) {
  double sum = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      sum += plane[static_cast<std::size_t>(y) * planeWidth + x];
  return sum / ((right - left) * (bottom - top));
}

class RendererConversionTest : public componenttest::ComponentTest {};

// The source (160x120, 25 frames a second, 2 s) shows red, green, blue and
// white bars in its top half. Saturation 0 turns the red bar grey in every
// picture; a red mark drawn over the (now grey) blue bar during second 1
// only is in pictures 25..49 and in no other.
TEST_F(RendererConversionTest, EffectsAndImageItemInTheWrittenPictures) {
  QTemporaryDir dir;
  const QString mark = dir.filePath("mark.bmp");
  {
    QImage image(24, 24, QImage::Format_RGB888);
    image.fill(QColor(255, 0, 0));
    ASSERT_TRUE(image.save(mark, "BMP"));
  }
  editors::TWmRec item;
  item.Kind = editors::kWmImage;
  item.ImageFile = mark.toStdString();
  item.ImageLeft = 84;
  item.ImageTop = 8;
  item.StartSecond = 1;
  item.EndSecond = 1;
  const std::vector<editors::TWmRec> items = {item};
  const editors::TPictureEffects effects{256, 0, 0, 0};
  ASSERT_TRUE(editors::TWatermarkRenderer::NeedsHook(effects, items));

  std::vector<std::string> warnings;
  editors::TWatermarkRenderer renderer([&](const std::string& text) { warnings.push_back(text); });
  zer_->OnCustomHook = [&](engine::TZAravoZER*, engine::PHookInfo info) {
    renderer.Render(*info->Bitmap, info->PTS, effects, items);
  };
  engine::TOutputOptions output;
  engine::InitOutputOptions(output);
  output.VideoCodec = "rawvideo";  // no coding loss in the pixel checks
  output.DisableAudio = true;
  output.CustomHook = true;
  ASSERT_EQ(AddConversion(testsupport::VideoOnlyMp4(), "effects.avi", &output), 0)
      << zer_->LastErrorMessage();
  zer_->StartTask(1);
  ASSERT_TRUE(WaitForEndOfRun());
  ASSERT_TRUE(Terminations().at(0).Finished) << Terminations().at(0).ExceptionMsg;
  EXPECT_TRUE(warnings.empty());

  const DecodedVideo video = testsupport::DecodeVideo(OutputPath("effects.avi"));
  ASSERT_EQ(video.Width, 160);
  ASSERT_EQ(video.Luma.size(), 50u);
  const int cw = video.Width / 2;
  for (std::size_t i = 0; i < video.Luma.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    // The red bar (x 0..39): grey, its chroma neutral.
    EXPECT_NEAR(meanOf(video.Cr[i], cw, 4, 4, 16, 24), 128, 6);
    EXPECT_NEAR(meanOf(video.Cb[i], cw, 4, 4, 16, 24), 128, 6);
    // The mark's middle (x 88..104, y 12..28): red only in second 1.
    const double cr = meanOf(video.Cr[i], cw, 46, 7, 51, 13);
    if (i >= 25)
      EXPECT_GT(cr, 220);
    else
      EXPECT_NEAR(cr, 128, 6);
  }
}

}  // namespace
