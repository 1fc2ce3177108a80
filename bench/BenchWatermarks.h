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
