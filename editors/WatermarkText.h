#pragma once

// Text items drawn with Qt Gui: the font of an item and the drawing of its
// box. Needs a QGuiApplication in the process.

#include <QFont>
#include <QImage>

#include "editors/WaterMark.h"
#include "platform/Bitmap24.h"

namespace editors {

// True when the process has a QGuiApplication, which text drawing needs.
bool TextDrawingAvailable();

// The item font as a QFont: family, pixel size Size x 96 / 72 (rounded, at
// least 1), bold, italic, underline, strike-out.
QFont MakeQFont(const TWmFont& font);

// The text item's box as the editor shows it over the picture: TextWidth x
// TextHeight (at least 1 x 1), filled with BackColor when BackOn and
// transparent around the letters otherwise, the letters drawn exactly as
// the renderer draws them.
QImage TextLayerPicture(const TWmRec& item);

// The drawing of one text item's box, made once and reused for every frame.
class TTextBox {
 public:
  // Draws item's text into a box of TextWidth x TextHeight (both > 0).
  explicit TTextBox(const TWmRec& item);

  // True when item draws the same box.
  bool Matches(const TWmRec& item) const;

  // The box as it goes onto the frame whose pixels under the box are in
  // underlay (same size as the box): with BackOn the filled box, otherwise
  // underlay with the letters drawn over it.
  const platform::Bitmap24& Compose(platform::Bitmap24& underlay) const;

 private:
  std::string text_;
  TWmFont font_;
  int width_;
  int height_;
  bool backOn_;
  std::uint32_t backColor_;
  platform::Bitmap24 filled_;  // BackOn: the finished box
  QImage letters_;             // otherwise: the letters over transparency
};

}  // namespace editors
