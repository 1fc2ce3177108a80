/*
 * A flat tool button whose icon comes from a glyph and whose hint serves as both tool tip and
 * accessible name; SetGlyph changes the stored glyph and the icon together.
 */
#include "ui/ImageButton.h"

namespace ui {

TImageButton::TImageButton(TGlyph glyph, const QString& hint, QWidget* parent)
    : QToolButton(parent), glyph_(glyph) {
  setAutoRaise(true);
  setToolTip(hint);
  setAccessibleName(hint);
  setIconSize(QSize(20, 20));
  setFocusPolicy(Qt::TabFocus);
  setIcon(GlyphIcon(glyph));
}

void TImageButton::SetGlyph(TGlyph glyph) {
  glyph_ = glyph;
  setIcon(GlyphIcon(glyph));
}

}  // namespace ui
