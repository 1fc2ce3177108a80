/*
 * Implements TTrackBar: it holds a minimum, maximum and position, maps a mouse x to a position and
 * a position to the thumb's rectangle, and paints the bar. A left press starts a drag and jumps to
 * the mouse position, moves keep updating the position, and the release ends the drag with
 * Released. PositionChanged comes only from SetPosition, and only when the clamped value differs
 * from the current one.
 */
#include "ui/TrackBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/Skin.h"
#include "ui/SkinPictures.h"

namespace ui {

TTrackBar::TTrackBar(QWidget* parent) : QWidget(parent) {
  thumb_ = TrackThumbPicture(QSize(11, 18), false);
  thumbPressed_ = TrackThumbPicture(QSize(11, 18), true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFocusPolicy(Qt::TabFocus);
}

void TTrackBar::SetRange(int min, int max) {
  min_ = min;
  // A maximum below the minimum is raised to it. The current position is then re-clamped, which
  // can emit PositionChanged.
  max_ = std::max(min, max);
  SetPosition(position_);
  update();
}

void TTrackBar::SetPosition(int position) {
  const int clamped = std::clamp(position, min_, max_);
  // With range 0 to 10 and position 10, SetPosition(15) clamps to 10 and returns without a signal.
  if (clamped == position_) return;
  position_ = clamped;
  update();
  emit PositionChanged(position_);
}

int TTrackBar::HalfThumb() const {
  // With the 11-pixel thumb, 5.5 rounds to even, giving 6.
  return static_cast<int>(std::nearbyint(thumb_.width() / 2.0));  // the default mode rounds to even
}

int TTrackBar::PositionAt(double x) const {
  const double span = width() - HalfThumb();
  if (span <= 0) return min_;
  // For a width of 166, span is 160, so x = 80 with maximum 10 gives 5. The result is not clamped
  // here; SetPosition does that. A span of zero or less returns the minimum.
  return static_cast<int>(std::trunc(x / span * max_));
}

QRect TTrackBar::ThumbRect() const {
  const int travel = std::max(0, width() - thumb_.width());
  const int range = max_ - min_;
  const int left =
      range > 0 ? static_cast<int>(std::lround(double(position_ - min_) / range * travel)) : 0;
  return QRect(QPoint(left, (height() - thumb_.height()) / 2), thumb_.size());
}

QSize TTrackBar::sizeHint() const {
  return QSize(160, 22);
}
QSize TTrackBar::minimumSizeHint() const {
  return QSize(40, 22);
}

void TTrackBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const TSkinColours& c = SkinColours();
  const QRect thumb = ThumbRect();
  // The groove is 4 pixels high and centred vertically. It runs from half a thumb in on the left
  // to half a thumb in on the right, so the thumb's centre covers it.
  const QRectF groove(thumb_.width() / 2.0, height() / 2.0 - 2, width() - thumb_.width(), 4);
  p.setPen(Qt::NoPen);
  p.setBrush(c.Dark ? QColor(0x4a, 0x51, 0x5c) : QColor(0xc3, 0xcd, 0xd8));
  p.drawRoundedRect(groove, 2, 2);
  if (isEnabled()) {
    QRectF done = groove;
    // The filled part ends at the thumb's centre and is drawn only while the control is enabled.
    done.setRight(thumb.center().x());
    p.setBrush(c.Accent);
    p.drawRoundedRect(done, 2, 2);
  }
  if (!isEnabled()) p.setOpacity(0.45);
  p.drawImage(thumb.topLeft(), dragging_ ? thumbPressed_ : thumb_);
}

void TTrackBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  // A press moves the thumb at once, without waiting for a move event.
  SetPosition(PositionAt(event->position().x()));
  update();
}

void TTrackBar::mouseMoveEvent(QMouseEvent* event) {
  // Moves count only while a drag started here and the left button is still held.
  if (dragging_ && (event->buttons() & Qt::LeftButton))
    SetPosition(PositionAt(event->position().x()));
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* event) {
  // A release that follows no press of this control goes to the base class. Released fires even
  // when the position did not change.
  if (event->button() != Qt::LeftButton || !dragging_) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  update();
  emit Released(position_);
}

void TTrackBar::changeEvent(QEvent* event) {
  // Painting depends on isEnabled, so a change of enabled state needs a repaint.
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}

}  // namespace ui
