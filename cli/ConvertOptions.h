#pragma once

// The values of tarvex-cli convert's job options, read from their texts.
// Every reader returns an empty text when the value is good, else the reason.

#include <cstdint>
#include <string>

namespace cli {

struct TTrimRange {
  int Start = 0;  // whole seconds
  int End = 0;
};

struct TCropMargins {
  int Top = 0;  // source pixels, even
  int Left = 0;
  int Bottom = 0;
  int Right = 0;
};

struct TEffectValues {
  int Brightness = 255;  // 0..512
  int Contrast = 0;      // -100..100
  int Saturation = 255;  // 0..512
  int Exposure = 0;      // -255..512
};

// A watermark item: the text or the image file, its place and opacity, and
// its seconds (both inclusive; by default the whole file).
struct TWatermarkArgument {
  std::string Subject;
  int Left = 0;
  int Top = 0;
  int Opacity = 255;
  std::int32_t StartSecond = 0;
  std::int32_t EndSecond = INT32_MAX;
};

// START:END, whole seconds, START before END.
std::string ReadTrim(const std::string& text, TTrimRange& trim);
// TOP,LEFT,BOTTOM,RIGHT, not negative; odd values are rounded down to even.
std::string ReadCrop(const std::string& text, TCropMargins& crop);
// BRIGHTNESS,CONTRAST,SATURATION,EXPOSURE within the crop editor's ranges.
std::string ReadEffects(const std::string& text, TEffectValues& effects);
// SUBJECT@LEFT,TOP[@OPACITY[@START:END]]; the subject may itself hold "@".
std::string ReadWatermark(const std::string& text, TWatermarkArgument& item);

}  // namespace cli
