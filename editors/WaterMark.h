#pragma once

// The watermark items of a job: a line of text or a bitmap picture, each
// with its place in the frame, an opacity and a range of whole seconds.

#include <climits>
#include <cstdint>
#include <string>

namespace editors {

// The font of a text item. Size is in points at 96 dots per inch: the text's
// pixel size is Size x 96 / 72, rounded, whatever the screen.
struct TWmFont {
  std::string Name = "DejaVu Sans";
  int Size = 20;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  std::uint32_t Color = 0xFFFFFF;  // 0xRRGGBB
};

// Item kinds.
constexpr int kWmText = 0;
constexpr int kWmImage = 1;

// One watermark item. Coordinates are pixels of the decoded source frame.
// The fields of the other kind are ignored (they may hold old values).
struct TWmRec {
  std::string Text;  // one line
  TWmFont Font;
  std::int32_t TextLeft = 0;
  std::int32_t TextTop = 0;
  std::int32_t TextWidth = 0;  // the text box; TextBoxSize gives the text's own extent
  std::int32_t TextHeight = 0;
  std::int32_t TextOpacity = 255;      // 0..255
  std::uint32_t BackColor = 0x000000;  // 0xRRGGBB
  bool BackOn = false;    // true: the box is filled with BackColor; false: the frame shows through
  std::string ImageFile;  // full path of a BMP picture
  std::int32_t ImageLeft = 0;
  std::int32_t ImageTop = 0;
  std::int32_t ImageWidth = 0;  // as placed in the editor; the picture is drawn at its own size
  std::int32_t ImageHeight = 0;
  std::int32_t ImageOpacity = 255;  // 0..255
  std::int32_t Kind = kWmText;      // kWmText or kWmImage
  // First and last whole second of the source's time line showing the item,
  // both inclusive; by default the whole file.
  std::int32_t StartSecond = 0;
  std::int32_t EndSecond = INT32_MAX;
};

struct TWmTextSize {
  int Width = 0;
  int Height = 0;
};

// The size of the box that holds text in font as the renderer lays it out
// (one line from the box's top-left corner): the text's advance by the
// font's line height. Needs a QGuiApplication in the process (throws
// std::logic_error without one).
TWmTextSize TextBoxSize(const std::string& text, const TWmFont& font);

// Sets item's TextWidth and TextHeight to TextBoxSize of its text and font.
void FitTextBox(TWmRec& item);

}  // namespace editors
