#pragma once

// The skin's pictures, drawn in code: nothing is loaded from elsewhere. The
// build writes the ones that live as files (the empty-list background, the
// start picture, the program icon) into the data folder's skin/ with
// tarvex_make_skin; the glyphs of the buttons are drawn when needed.

#include <QIcon>
#include <QImage>
#include <QSize>

namespace ui {

enum class TGlyph {
  Add,
  Remove,
  Clear,
  Settings,
  Edit,
  Start,
  Play,
  Pause,
  Stop,
  Snapshot,
  Previous,
  Next,
  Volume,
  Mute,
  Drop,
  Folder,
  Open,
};

// The background of the empty source list ("skin/lvBack.bmp").
QImage ListBackgroundPicture();
// The start picture ("skin/mobilecover.jpg"), also the built-in one.
QImage CoverPicture();
// The program icon at size x size pixels.
QImage AppIconPicture(int size);
QIcon AppIcon();

// A glyph drawn in `colour` on a transparent square of `size` pixels.
QImage GlyphPicture(TGlyph glyph, int size, const QColor& colour);
// Normal, active (hover) and disabled pictures of a glyph in the skin's colours.
QIcon GlyphIcon(TGlyph glyph, int size = 20);

// The thumb of a track bar: normal and pressed.
QImage TrackThumbPicture(QSize size, bool pressed);
// A thumb of the range bar: the start's (its edge line on the left) or the
// end's (on the right).
QImage RangeThumbPicture(QSize size, bool endThumb);

}  // namespace ui
