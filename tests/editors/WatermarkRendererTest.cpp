#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "editors/BmpPicture.h"
#include "editors/PictureEffects.h"
#include "editors/WaterMark.h"
#include "editors/WatermarkRenderer.h"
#include "platform/Bitmap24.h"

namespace {

using editors::TPictureEffects;
using editors::TWatermarkRenderer;
using editors::TWmRec;
using platform::Bitmap24;
using Pixel = std::array<int, 3>;  // blue, green, red

Pixel pixelAt(const Bitmap24& bmp, int x, int y) {
  const std::uint8_t* p = bmp.scanLine(y) + x * 3;
  return {p[0], p[1], p[2]};
}

std::vector<std::uint8_t> bytesOf(const Bitmap24& bmp) {
  return std::vector<std::uint8_t>(bmp.data(), bmp.data() + bmp.byteSize());
}

// A frame whose pixels differ from their neighbours.
Bitmap24 patternFrame(int width, int height) {
  Bitmap24 frame(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = frame.scanLine(y) + x * 3;
      p[0] = static_cast<std::uint8_t>(x * 3 + y);
      p[1] = static_cast<std::uint8_t>(60 + (x ^ y) % 100);
      p[2] = static_cast<std::uint8_t>(200 - y);
    }
  return frame;
}

constexpr std::int64_t kSecond = 1000000;

class RendererTest : public ::testing::Test {
 protected:
  // Writes a BMP picture of one colour (0xRRGGBB) with Qt's own writer.
  std::string WriteBmp(const std::string& name, int width, int height, std::uint32_t rgb,
                       QImage::Format format = QImage::Format_RGB888) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor::fromRgb(rgb));
    if (format != QImage::Format_RGB888) image = image.convertToFormat(format);
    const QString path = dir_.filePath(QString::fromStdString(name));
    EXPECT_TRUE(image.save(path, "BMP"));
    return path.toStdString();
  }

  TWmRec ImageItem(const std::string& file, int left, int top, int opacity = 255) {
    TWmRec item;
    item.Kind = editors::kWmImage;
    item.ImageFile = file;
    item.ImageLeft = left;
    item.ImageTop = top;
    item.ImageOpacity = opacity;
    return item;
  }

  TWmRec TextItem(const std::string& text, int left, int top, bool backOn) {
    TWmRec item;
    item.Kind = editors::kWmText;
    item.Text = text;
    item.Font.Name = "DejaVu Sans";
    item.Font.Size = 18;
    item.Font.Color = 0xFFFFFF;
    item.TextLeft = left;
    item.TextTop = top;
    item.BackOn = backOn;
    item.BackColor = 0x0000FF;
    editors::FitTextBox(item);
    return item;
  }

  QTemporaryDir dir_;
  std::vector<std::string> warnings_;
  TWatermarkRenderer renderer_{[this](const std::string& text) { warnings_.push_back(text); }};
  const TPictureEffects neutral_{};
};

// An item of seconds 5..10 is drawn from 5.000 s up to 10.999999 s.
TEST_F(RendererTest, ItemShownInItsWholeSeconds) {
  TWmRec item = ImageItem(WriteBmp("red.bmp", 4, 4, 0xFF0000), 2, 2);
  item.StartSecond = 5;
  item.EndSecond = 10;
  const struct {
    std::int64_t Pts;
    bool Drawn;
  } moments[] = {{5 * kSecond - 1, false},
                 {5 * kSecond, true},
                 {7 * kSecond + 1, true},
                 {10 * kSecond, true},
                 {11 * kSecond - 1, true},
                 {11 * kSecond, false},
                 {0, false},
                 {-kSecond / 2, false}};
  for (const auto& moment : moments) {
    Bitmap24 frame(16, 16);
    frame.fill(0, 0, 0);
    renderer_.Render(frame, moment.Pts, neutral_, {item});
    EXPECT_EQ(pixelAt(frame, 3, 3), moment.Drawn ? (Pixel{0, 0, 254}) : (Pixel{0, 0, 0}))
        << moment.Pts;
  }
  // A time just before 0 counts as second 0 (rounded toward zero).
  item.StartSecond = 0;
  item.EndSecond = 0;
  Bitmap24 frame(16, 16);
  frame.fill(0, 0, 0);
  renderer_.Render(frame, -kSecond / 2, neutral_, {item});
  EXPECT_EQ(pixelAt(frame, 3, 3), (Pixel{0, 0, 254}));
}

// Without its background, a text item changes exactly the pixels that its
// letters cover; the letters' coverage is drawn here with Qt independently
// of the renderer, from the font's definition (points at 96 dpi).
TEST_F(RendererTest, TextWithoutBackgroundChangesOnlyLetterPixels) {
  const TWmRec item = TextItem("Tarvex 42", 10, 6, false);
  ASSERT_GT(item.TextWidth, 40);
  ASSERT_GT(item.TextHeight, 10);

  QFont font("DejaVu Sans");
  font.setPixelSize(24);  // 18 pt x 96 / 72
  QImage coverage(item.TextWidth, item.TextHeight, QImage::Format_ARGB32_Premultiplied);
  coverage.fill(Qt::transparent);
  {
    QPainter painter(&coverage);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, item.TextWidth, item.TextHeight),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, "Tarvex 42");
  }

  Bitmap24 frame(item.TextWidth + 30, item.TextHeight + 20);
  frame.fill(30, 40, 50);
  const Bitmap24 before = frame;
  renderer_.Render(frame, 0, neutral_, {item});

  int changed = 0;
  int solid = 0;
  int solidChanged = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) {
      const int bx = x - item.TextLeft;
      const int by = y - item.TextTop;
      const bool inBox = bx >= 0 && by >= 0 && bx < item.TextWidth && by < item.TextHeight;
      const int alpha = inBox ? qAlpha(coverage.pixel(bx, by)) : 0;
      const bool isChanged = pixelAt(frame, x, y) != pixelAt(before, x, y);
      if (isChanged) {
        ++changed;
        EXPECT_GT(alpha, 0) << "changed pixel off the letters at " << x << "," << y;
      }
      if (alpha == 255) {
        ++solid;
        if (isChanged) ++solidChanged;
      }
    }
  EXPECT_GT(solid, 50);
  EXPECT_EQ(solidChanged, solid);
  EXPECT_LT(changed, item.TextWidth * item.TextHeight / 2);
}

// With its background on, the whole box is tinted; pixels between the
// letters get exactly the background blended at the item's opacity.
TEST_F(RendererTest, TextWithBackgroundTintsWholeBox) {
  TWmRec item = TextItem("Hi", 4, 3, true);
  item.TextOpacity = 128;
  Bitmap24 frame(item.TextWidth + 10, item.TextHeight + 8);
  frame.fill(100, 100, 100);
  renderer_.Render(frame, 0, neutral_, {item});
  int background = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) {
      const bool inBox = x >= item.TextLeft && y >= item.TextTop &&
                         x < item.TextLeft + item.TextWidth && y < item.TextTop + item.TextHeight;
      const Pixel p = pixelAt(frame, x, y);
      if (!inBox) {
        EXPECT_EQ(p, (Pixel{100, 100, 100})) << x << "," << y;
        continue;
      }
      EXPECT_NE(p, (Pixel{100, 100, 100})) << x << "," << y;
      // BackColor 0x0000FF: blue 255, green 0, red 0.
      if (p == Pixel{(255 * 128 + 100 * 128) >> 8, (100 * 128) >> 8, (100 * 128) >> 8})
        ++background;
    }
  EXPECT_GT(background, item.TextWidth * item.TextHeight / 2);
}

// A text box reaching past the right and bottom edges is drawn up to them;
// the bytes beyond the last pixel of each row stay as they were.
TEST_F(RendererTest, TextBoxClippedAtRightAndBottom) {
  const TWmRec item = TextItem("Clipped text", 0, 0, true);
  Bitmap24 frame(35, 21);  // 105 bytes a row, 3 bytes of padding
  for (std::size_t i = 0; i < frame.byteSize(); ++i)
    frame.data()[i] = 77;
  TWmRec placed = item;
  placed.TextLeft = frame.width() - 12;
  placed.TextTop = frame.height() - 7;
  ASSERT_GT(placed.TextWidth, 12);
  ASSERT_GT(placed.TextHeight, 7);
  renderer_.Render(frame, 0, neutral_, {placed});
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const bool inBox = x >= placed.TextLeft && y >= placed.TextTop;
      EXPECT_EQ(pixelAt(frame, x, y) != (Pixel{77, 77, 77}), inBox) << x << "," << y;
    }
    for (int pad = 105; pad < frame.stride(); ++pad)
      EXPECT_EQ(frame.scanLine(y)[pad], 77);
  }
  // A box of any size costs only what lies in the frame.
  Bitmap24 huge(35, 21);
  for (std::size_t i = 0; i < huge.byteSize(); ++i)
    huge.data()[i] = 77;
  TWmRec wide = placed;
  wide.TextWidth = 1 << 28;
  wide.TextHeight = 1 << 28;
  renderer_.Render(huge, 0, neutral_, {wide});
  EXPECT_EQ(bytesOf(huge), bytesOf(frame));

  // Past the left and top edges as well: a 20x10 box at (-5, -3) covers
  // columns 0..14 and rows 0..6.
  Bitmap24 second(35, 21);
  second.fill(77, 77, 77);
  placed.TextLeft = -5;
  placed.TextTop = -3;
  placed.TextWidth = 20;
  placed.TextHeight = 10;
  renderer_.Render(second, 0, neutral_, {placed});
  for (int y = 0; y < second.height(); ++y)
    for (int x = 0; x < second.width(); ++x)
      EXPECT_EQ(pixelAt(second, x, y) != (Pixel{77, 77, 77}), x < 15 && y < 7) << x << "," << y;
}

// Image items clipped on all four sides: only the frame's own pixels change.
TEST_F(RendererTest, ImageClippedOnEverySide) {
  const std::string file = WriteBmp("big.bmp", 30, 30, 0x00FF00);
  Bitmap24 frame(20, 10);
  frame.fill(0, 0, 0);
  renderer_.Render(frame, 0, neutral_, {ImageItem(file, -5, -7)});
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x)
      EXPECT_EQ(pixelAt(frame, x, y), (Pixel{0, 254, 0}));
}

// Neutral effects and items outside the current second leave the frame as
// it was, byte for byte.
TEST_F(RendererTest, NeutralJobLeavesFrameUnchanged) {
  TWmRec image = ImageItem(WriteBmp("red.bmp", 4, 4, 0xFF0000), 0, 0);
  image.StartSecond = 3;
  image.EndSecond = 4;
  TWmRec text = TextItem("later", 0, 0, true);
  text.StartSecond = 6;
  text.EndSecond = 9;
  Bitmap24 frame = patternFrame(40, 30);
  const Bitmap24 before = frame;
  renderer_.Render(frame, 5 * kSecond + 500000, neutral_, {image, text});
  EXPECT_EQ(bytesOf(frame), bytesOf(before));
  EXPECT_FALSE(TWatermarkRenderer::NeedsHook(neutral_, {}));
}

// The renderer's effects are the two operations in the conversion's order:
// an exposure alone does not get the colour adjustment's 255/256 scaling.
TEST_F(RendererTest, EffectsInConversionOrder) {
  const Bitmap24 source = patternFrame(64, 16);
  const TPictureEffects settings[] = {{255, 0, 255, 30}, {300, 25, 400, 0}, {200, -20, 100, -40}};
  for (const TPictureEffects& effects : settings) {
    Bitmap24 expected = source;
    if (effects.ColoursChanged())
      editors::AdjustColours(expected, effects.Brightness, effects.Contrast, effects.Saturation);
    if (effects.Exposure != 0) editors::AdjustExposure(expected, effects.Exposure);
    Bitmap24 frame = source;
    renderer_.Render(frame, 0, effects, {});
    EXPECT_EQ(bytesOf(frame), bytesOf(expected)) << effects.Exposure;
  }
  Bitmap24 white(1, 1);
  white.fill(255, 255, 255);
  renderer_.Render(white, 0, TPictureEffects{255, 0, 255, 30}, {});
  EXPECT_EQ(pixelAt(white, 0, 0), (Pixel{255, 255, 255}));
}

// The frame's work described in advance: the effects run band by band in
// any order, then the items, give what Render gives; the items change only
// rows the work declares, and those cover exactly the items shown, clipped
// to the frame. A neutral job without items describes no work.
TEST_F(RendererTest, DescribedWorkGivesWhatRenderGives) {
  TWmRec text = TextItem("Banded", 10, 50, false);
  text.TextOpacity = 200;
  const TWmRec clippedImage = ImageItem(WriteBmp("green.bmp", 30, 20, 0x00FF00), 180, -8, 150);
  const TWmRec bottomImage = ImageItem(WriteBmp("blue.bmp", 30, 30, 0x0000FF), 5, 110);
  TWmRec hidden = TextItem("Later", 0, 80, true);
  hidden.StartSecond = 3;
  hidden.EndSecond = 4;
  const TWmRec missing = ImageItem(dir_.filePath("missing.bmp").toStdString(), 0, 0);
  const std::vector<TWmRec> items = {text, clippedImage, hidden, bottomImage, missing};
  const TPictureEffects effects{300, 20, 320, 40};
  const Bitmap24 source = patternFrame(200, 120);

  Bitmap24 expected = source;
  renderer_.Render(expected, 0, effects, items);

  platform::BitmapWork work;
  renderer_.Describe(work, source.width(), source.height(), 0, effects, items);
  ASSERT_TRUE(work.Rows);
  ASSERT_TRUE(work.Whole);
  std::vector<std::pair<int, int>> spans;
  for (const platform::RowSpan& span : work.WholeRows)
    spans.emplace_back(span.Top, span.Bottom);
  EXPECT_EQ(spans,
            (std::vector<std::pair<int, int>>{{50, 50 + text.TextHeight}, {0, 12}, {110, 120}}));

  Bitmap24 actual = source;
  for (int top = 112; top >= 0; top -= 16)
    work.Rows(actual, top, std::min(top + 16, actual.height()));
  const Bitmap24 afterRows = actual;
  work.Whole(actual);
  EXPECT_EQ(bytesOf(actual), bytesOf(expected));
  for (int y = 0; y < actual.height(); ++y) {
    if (!work.wholeTouches(y, y + 1)) {
      EXPECT_TRUE(std::equal(actual.scanLine(y), actual.scanLine(y) + actual.width() * 3,
                             afterRows.scanLine(y)))
          << "row " << y;
    }
  }
  EXPECT_NE(bytesOf(actual), bytesOf(afterRows));

  renderer_.Describe(work, source.width(), source.height(), 0, neutral_, {hidden});
  EXPECT_TRUE(work.empty());
}

// Two overlapping items: the later one in the list lies on top.
TEST_F(RendererTest, LaterItemOnTop) {
  const TWmRec red = ImageItem(WriteBmp("red.bmp", 6, 6, 0xFF0000), 0, 0);
  const TWmRec blue = ImageItem(WriteBmp("blue.bmp", 6, 6, 0x0000FF), 3, 3);
  Bitmap24 frame(12, 12);
  frame.fill(0, 0, 0);
  renderer_.Render(frame, 0, neutral_, {red, blue});
  EXPECT_EQ(pixelAt(frame, 1, 1), (Pixel{0, 0, 254}));
  EXPECT_EQ(pixelAt(frame, 4, 4), (Pixel{254, 0, 0}));  // 1/256 of the red under it is lost
  Bitmap24 swapped(12, 12);
  swapped.fill(0, 0, 0);
  renderer_.Render(swapped, 0, neutral_, {blue, red});
  EXPECT_EQ(pixelAt(swapped, 4, 4), (Pixel{0, 0, 254}));
}

// A missing file and a file that is neither a BMP nor a PNG picture (a GIF)
// skip their items, with one warning each for the renderer's life; the other
// items are still drawn.
TEST_F(RendererTest, UnusableImageFilesSkippedWithOneWarning) {
  const std::string missing = dir_.filePath("gone.bmp").toStdString();
  const std::string notBmp = dir_.filePath("picture.gif").toStdString();
  {
    std::ofstream gif(notBmp, std::ios::binary);
    gif << "GIF89a" << std::string(64, '\x01');
  }
  const TWmRec good = ImageItem(WriteBmp("green.bmp", 2, 2, 0x00FF00), 0, 0);
  const std::vector<TWmRec> items = {ImageItem(missing, 0, 0), ImageItem(notBmp, 0, 0), good};
  for (int frameIndex = 0; frameIndex < 3; ++frameIndex) {
    Bitmap24 frame(8, 8);
    frame.fill(0, 0, 0);
    renderer_.Render(frame, frameIndex * kSecond / 25, neutral_, items);
    EXPECT_EQ(pixelAt(frame, 1, 1), (Pixel{0, 254, 0}));
    EXPECT_EQ(pixelAt(frame, 3, 3), (Pixel{0, 0, 0}));
  }
  ASSERT_EQ(warnings_.size(), 2u);
  EXPECT_NE(warnings_[0].find(missing), std::string::npos);
  EXPECT_NE(warnings_[0].find("does not exist"), std::string::npos);
  EXPECT_NE(warnings_[1].find(notBmp), std::string::npos);
  EXPECT_NE(warnings_[1].find("not a BMP"), std::string::npos);
}

// Pictures of other pixel layouts (a palette, 32 bits) are drawn as 24-bit
// ones; a file rewritten between frames is read again.
TEST_F(RendererTest, ImageFormatsAndChangedFile) {
  const std::string indexed = WriteBmp("indexed.bmp", 3, 3, 0xFF0000, QImage::Format_Indexed8);
  const std::string argb = WriteBmp("argb.bmp", 3, 3, 0x0000FF, QImage::Format_ARGB32);
  Bitmap24 frame(8, 4);
  frame.fill(0, 0, 0);
  renderer_.Render(frame, 0, neutral_, {ImageItem(indexed, 0, 0), ImageItem(argb, 4, 0)});
  EXPECT_EQ(pixelAt(frame, 1, 1), (Pixel{0, 0, 254}));
  EXPECT_EQ(pixelAt(frame, 5, 1), (Pixel{254, 0, 0}));

  const std::string file = WriteBmp("changing.bmp", 2, 2, 0xFF0000);
  renderer_.Render(frame, 0, neutral_, {ImageItem(file, 0, 0)});
  EXPECT_EQ(pixelAt(frame, 1, 1), (Pixel{0, 0, 254}));
  WriteBmp("changing.bmp", 3, 3, 0x00FF00);  // another size: another file state
  frame.fill(0, 0, 0);
  renderer_.Render(frame, 0, neutral_, {ImageItem(file, 0, 0)});
  EXPECT_EQ(pixelAt(frame, 2, 2), (Pixel{0, 254, 0}));
  EXPECT_TRUE(warnings_.empty());
}

// The box size given to the command line holds everything the renderer
// draws of the text.
TEST_F(RendererTest, TextBoxSizeHoldsTheDrawnText) {
  TWmRec item = TextItem("Wide Text_gjpqy", 20, 20, false);
  const editors::TWmTextSize fitted = {item.TextWidth, item.TextHeight};
  QFont font("DejaVu Sans");
  font.setPixelSize(24);  // 18 pt x 96 / 72
  EXPECT_EQ(fitted.Height, QFontMetrics(font).height());
  item.TextWidth += 40;
  item.TextHeight += 40;
  Bitmap24 frame(fitted.Width + 100, fitted.Height + 100);
  frame.fill(0, 0, 0);
  renderer_.Render(frame, 0, neutral_, {item});
  int right = -1, bottom = -1;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x)
      if (pixelAt(frame, x, y) != Pixel{0, 0, 0}) {
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
  EXPECT_GE(right, 20 + fitted.Width * 3 / 4);
  EXPECT_LT(right, 20 + fitted.Width + 1);
  EXPECT_GE(bottom, 20 + fitted.Height / 2);
  EXPECT_LT(bottom, 20 + fitted.Height);
  // A bigger font, a longer text: a bigger box.
  TWmRec bigger = TextItem("Wide Text_gjpqy and more", 0, 0, false);
  EXPECT_GT(bigger.TextWidth, fitted.Width);
  bigger.Font.Size = 36;
  editors::FitTextBox(bigger);
  EXPECT_GT(bigger.TextHeight, fitted.Height);
}

// Renderers of two tasks draw at the same time on their own threads and
// give what each gives alone.
TEST_F(RendererTest, RenderersOfTwoTasksAtOnce) {
  const std::vector<TWmRec> jobs[2] = {{TextItem("first task", 5, 5, false)},
                                       {TextItem("second task", 9, 20, true)}};
  const TPictureEffects effects[2] = {{300, 10, 200, 0}, {255, 0, 255, 50}};
  Bitmap24 expected[2];
  for (int j = 0; j < 2; ++j) {
    TWatermarkRenderer alone;
    expected[j] = patternFrame(200, 80);
    alone.Render(expected[j], 0, effects[j], jobs[j]);
  }
  bool same[2] = {true, true};
  std::vector<std::thread> threads;
  for (int j = 0; j < 2; ++j)
    threads.emplace_back([&, j] {
      TWatermarkRenderer renderer;
      for (int frameIndex = 0; frameIndex < 30; ++frameIndex) {
        Bitmap24 frame = patternFrame(200, 80);
        renderer.Render(frame, frameIndex * kSecond / 25, effects[j], jobs[j]);
        if (bytesOf(frame) != bytesOf(expected[j])) same[j] = false;
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_TRUE(same[0]);
  EXPECT_TRUE(same[1]);
}

// Whether a job needs the hook: effects away from neutral, or a first item
// with a text or an image file; later items do not decide.
TEST(NeedsHook, DecisionTable) {
  TWmRec blank;
  TWmRec text;
  text.Text = "x";
  TWmRec image;
  image.Kind = editors::kWmImage;
  image.ImageFile = "/x.bmp";
  const struct {
    TPictureEffects Effects;
    std::vector<TWmRec> Items;
    bool Needed;
  } cases[] = {
      {{255, 0, 255, 0}, {}, false},    {{255, 0, 255, 1}, {}, true},
      {{256, 0, 255, 0}, {}, true},     {{255, 1, 255, 0}, {}, true},
      {{255, 0, 254, 0}, {}, true},     {{255, 0, 255, 0}, {blank, text}, false},
      {{255, 0, 255, 0}, {text}, true}, {{255, 0, 255, 0}, {image, blank}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TWatermarkRenderer::NeedsHook(c.Effects, c.Items), c.Needed)
        << c.Effects.Brightness << " " << c.Effects.Exposure << " " << c.Items.size();
}

}  // namespace

// A PNG picture keeps its alpha channel: an opaque pixel blends as a BMP
// pixel does, a transparent one leaves the frame, a half-transparent one
// blends with half the item's opacity; a PNG file that is damaged and a
// picture too large to take are skipped with their reasons.
TEST_F(RendererTest, PngPicturesWithAlpha) {
  const QString path = dir_.filePath("logo.png");
  {
    QImage png(3, 1, QImage::Format_ARGB32);
    png.setPixel(0, 0, qRgba(255, 0, 0, 255));
    png.setPixel(1, 0, qRgba(255, 0, 0, 0));
    png.setPixel(2, 0, qRgba(255, 0, 0, 128));
    ASSERT_TRUE(png.save(path, "PNG"));
  }
  const std::string damaged = dir_.filePath("damaged.png").toStdString();
  {
    std::ofstream file(damaged, std::ios::binary);
    file << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(40, '\x07');
  }
  const std::string huge = dir_.filePath("huge.png").toStdString();
  {
    QImage image(editors::kLargestPictureSide + 1, 1, QImage::Format_RGB888);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(huge), "PNG"));
  }
  Bitmap24 frame(4, 1);
  frame.fill(0, 0, 0);  // blue, green, red bytes
  renderer_.Render(
      frame, 0, neutral_,
      {ImageItem(damaged, 0, 0), ImageItem(huge, 0, 0), ImageItem(path.toStdString(), 0, 0)});
  EXPECT_EQ(pixelAt(frame, 0, 0), (Pixel{0, 0, 254}));  // 255 * 255 / 256
  EXPECT_EQ(pixelAt(frame, 1, 0), (Pixel{0, 0, 0}));
  // a = (255 * 128 + 127) / 255 = 128: 255 * 128 / 256 = 127.
  EXPECT_EQ(pixelAt(frame, 2, 0), (Pixel{0, 0, 127}));
  EXPECT_EQ(pixelAt(frame, 3, 0), (Pixel{0, 0, 0}));
  ASSERT_EQ(warnings_.size(), 2u);
  EXPECT_NE(warnings_[0].find("cannot be decoded as a PNG"), std::string::npos) << warnings_[0];
  EXPECT_NE(warnings_[1].find("too large"), std::string::npos) << warnings_[1];
}
