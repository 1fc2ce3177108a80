#pragma once

// The picture effects and the two watermark items that effects_bench and
// picture_bench burn into 720p pictures, so that both measure the same work.

#include <QImage>
#include <string>
#include <vector>

#include "editors/PictureEffects.h"
#include "editors/WaterMark.h"

// Brightness 300, contrast 20, saturation 320, exposure 40.
inline editors::TPictureEffects BenchEffects() {
  return {300, 20, 320, 40};
}

// A 160x90 picture with a gradient, as a logo would be, written as a BMP
// file; false when it cannot be written. Needs a QGuiApplication.
inline bool WriteBenchLogo(const std::string& path) {
  QImage logo(160, 90, QImage::Format_RGB888);
  for (int y = 0; y < logo.height(); ++y)
    for (int x = 0; x < logo.width(); ++x)
      logo.setPixel(x, y, qRgb(x, 255 - y * 2, (x + y) % 256));
  return logo.save(QString::fromStdString(path), "BMP");
}

// "Tarvex sample" in DejaVu Sans 28 pt, white over the frame's own pixels,
// opacity 200, at 40,40; and the logo at 1080,600, opacity 160. Needs a
// QGuiApplication (the text's box is measured).
inline std::vector<editors::TWmRec> BenchWatermarks(const std::string& logo) {
  editors::TWmRec text;
  text.Text = "Tarvex sample";
  text.Font.Size = 28;
  text.TextLeft = 40;
  text.TextTop = 40;
  text.TextOpacity = 200;
  editors::FitTextBox(text);
  editors::TWmRec image;
  image.Kind = editors::kWmImage;
  image.ImageFile = logo;
  image.ImageLeft = 1080;
  image.ImageTop = 600;
  image.ImageOpacity = 160;
  return {text, image};
}

// The same logo with an alpha channel (transparent at its left, opaque at its
// right), written as a PNG file; false when it cannot be written. Needs a
// QGuiApplication.
inline bool WriteBenchPngLogo(const std::string& path) {
  QImage logo(160, 90, QImage::Format_ARGB32);
  for (int y = 0; y < logo.height(); ++y)
    for (int x = 0; x < logo.width(); ++x)
      logo.setPixel(x, y, qRgba(x, 255 - y * 2, (x + y) % 256, x * 255 / 159));
  return logo.save(QString::fromStdString(path), "PNG");
}

// Five items as a user places them in the watermark editor: the two of
// BenchWatermarks, a second text on a filled box ("(c) 2026", 18 pt, black
// on yellow, opacity 180, at 40,620), the PNG logo at 1080,40 (opacity 255)
// and the BMP logo again at 560,300 (opacity 96). Needs a QGuiApplication.
inline std::vector<editors::TWmRec> BenchEditorWatermarks(const std::string& logo,
                                                          const std::string& pngLogo) {
  std::vector<editors::TWmRec> items = BenchWatermarks(logo);
  editors::TWmRec boxed;
  boxed.Text = "(c) 2026";
  boxed.Font.Size = 18;
  boxed.Font.Color = 0x000000;
  boxed.BackOn = true;
  boxed.BackColor = 0xFFFF00;
  boxed.TextLeft = 40;
  boxed.TextTop = 620;
  boxed.TextOpacity = 180;
  editors::FitTextBox(boxed);
  editors::TWmRec png;
  png.Kind = editors::kWmImage;
  png.ImageFile = pngLogo;
  png.ImageLeft = 1080;
  png.ImageTop = 40;
  editors::TWmRec faint = items[1];
  faint.ImageLeft = 560;
  faint.ImageTop = 300;
  faint.ImageOpacity = 96;
  items.push_back(boxed);
  items.push_back(png);
  items.push_back(faint);
  return items;
}
