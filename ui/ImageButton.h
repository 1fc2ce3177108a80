#pragma once

// A flat button that shows a picture (normal, hover, pressed, disabled) and
// a hint as its tool tip.

#include <QToolButton>

#include "ui/SkinPictures.h"

namespace ui {

class TImageButton : public QToolButton {
  Q_OBJECT
 public:
  TImageButton(TGlyph glyph, const QString& hint, QWidget* parent = nullptr);

  // Changes the picture (the Mute button shows muted or not).
  void SetGlyph(TGlyph glyph);
  TGlyph Glyph() const { return glyph_; }
  QString Hint() const { return toolTip(); }

 private:
  TGlyph glyph_;
};

}  // namespace ui
