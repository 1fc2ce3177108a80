/*
 * Keeps a range start and end in whole seconds and two thumb positions in control pixels,
 * converting between them in both directions. SetDuration and SetRange go through PlaceThumbs to
 * turn seconds into thumb positions. PressAt, MoveAt and ReleaseAt go through StartSide and
 * EndSide to turn a mouse x back into seconds and emit the signals. usableWidth_ has to follow the
 * control's width, so the constructor, SetDuration and resizeEvent each recompute it.
 */
#include "ui/RangeBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/Skin.h"
#include "ui/SkinPictures.h"

namespace ui {

namespace {

constexpr QSize kThumbSize(11, 20);

// Rounds to the nearest integer, halves to even (the default rounding mode).
int RoundEven(double value) {
  // For an 11-pixel thumb, 5.5 rounds to 6; for a 9-pixel thumb, 4.5 rounds to 4.
  return static_cast<int>(std::nearbyint(value));
}

}  // namespace

TRangeBar::TRangeBar(QWidget* parent) : QWidget(parent) {
  leftThumb_ = RangeThumbPicture(kThumbSize, false);
  rightThumb_ = RangeThumbPicture(kThumbSize, true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kThumbSize.height());
  // At construction the width is Qt's initial one; resizeEvent recomputes the usable width once
  // the layout sizes the bar.
  usableWidth_ = width() - rightThumb_.width();
}

int TRangeBar::HalfLeftThumb() const {
  return RoundEven(leftThumb_.width() / 2.0);
}

int TRangeBar::HalfRightThumb() const {
  return RoundEven(rightThumb_.width() / 2.0);
}

void TRangeBar::SetDuration(std::int64_t durationMicroseconds) {
  durationUS_ = std::max<std::int64_t>(0, durationMicroseconds);
  // A duration of 90,600,000 microseconds is 90.6 seconds and gives a maximum of 91.
  max_ = static_cast<std::int64_t>(std::nearbyint(static_cast<double>(durationUS_) / 1000000.0));
  usableWidth_ = width() - rightThumb_.width();
  position_ = 0;
  SetRange(0, max_);
}

void TRangeBar::SetRange(std::int64_t startSec, std::int64_t endSec, bool shiftByHalfThumbs) {
  startSec_ = startSec;
  endSec_ = endSec;
  PlaceThumbs(shiftByHalfThumbs);
  update();
}

void TRangeBar::PlaceThumbs(bool shiftByHalfThumbs) {
  if (max_ <= 0) {
    // Nothing to choose from: the thumbs stand at both ends.
    leftX_ = 0;
    rightX_ = std::max(0, usableWidth_);
  } else {
    // With a start of 30, a maximum of 120 and a usable width of 827, leftX_ is round(206.75) =
    // 207.
    leftX_ = RoundEven(static_cast<double>(startSec_) / static_cast<double>(max_) * usableWidth_);
    rightX_ = RoundEven(static_cast<double>(endSec_) / static_cast<double>(max_) * usableWidth_);
  }
  if (shiftByHalfThumbs) {
    leftX_ -= HalfLeftThumb();
    rightX_ -= HalfRightThumb();
  }
}

bool TRangeBar::StartSide(int x, int bound) {
  // x has to lie in (0, bound] and not right of the middle between the thumbs; a press at x = 0
  // changes nothing.
  if (x > Middle() || x <= 0 || x > bound) return false;
  const int half = HalfLeftThumb();
  // A press left of half the thumb pins the start to 0 instead of giving a negative x.
  if (x < half) {
    leftX_ = 0;
    startSec_ = 0;
  } else {
    leftX_ = x - half;
    // With a width of 838, leftX_ 200 and a duration of 120 s, the start is trunc(28.64) = 28; a
    // zero width gives 0.
    startSec_ = width() > 0 ? static_cast<std::int64_t>(std::trunc(
                                  static_cast<double>(leftX_) / width() * durationUS_ / 1000000.0))
                            : 0;
  }
  update();
  emit StartChanged(startSec_);
  return true;
}

bool TRangeBar::EndSide(int x, int bound) {
  if (x <= Middle() || x > bound) return false;
  rightX_ = x - HalfRightThumb();
  endSec_ = usableWidth_ > 0
                ? static_cast<std::int64_t>(std::trunc(static_cast<double>(rightX_) / usableWidth_ *
                                                       durationUS_ / 1000000.0))
                : 0;
  update();
  emit EndChanged(endSec_);
  return true;
}

void TRangeBar::PressAt(int x) {
  const bool start = StartSide(x, usableWidth_);
  // EndSide is evaluated after StartSide and uses the middle as StartSide has just left it.
  // RangeTouched fires once if either side changed.
  const bool end = EndSide(x, usableWidth_);
  if (start || end) emit RangeTouched();
}

void TRangeBar::MoveAt(int x) {
  if (endSec_ - startSec_ < 2) return;
  // The position is also updated by moves that change neither thumb. With x 419, a width of 838
  // and a maximum of 91, it is trunc(45.5) = 45.
  position_ = width() > 0 ? static_cast<std::int64_t>(std::trunc(static_cast<double>(x) / width() *
                                                                 static_cast<double>(max_)))
                          : 0;
  // A move may go half a thumb past the usable width, which lets a thumb be dragged to the far
  // end.
  StartSide(x, usableWidth_ + HalfLeftThumb());
  EndSide(x, usableWidth_ + HalfRightThumb());
}

void TRangeBar::ReleaseAt(int x) {
  // A release repeats the press arithmetic at the release point, so the final value follows where
  // the button was let go.
  PressAt(x);
}

void TRangeBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  usableWidth_ = width() - rightThumb_.width();
  // Resizing places the thumbs again from the seconds they hold, without the half-thumb shift.
  PlaceThumbs(false);
}

void TRangeBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TSkinColours& c = SkinColours();
  p.fillRect(rect(), palette().window());
  // The groove along the usable width, then the chosen span over it.
  const int grooveTop = height() / 2 - 2;
  p.fillRect(QRect(0, grooveTop, width(), 4),
             c.Dark ? QColor(0x4a, 0x51, 0x5c) : QColor(0xc3, 0xcd, 0xd8));
  // A disabled bar (no file to choose from) shows everything faint.
  if (!isEnabled()) p.setOpacity(0.3);
  // The span runs from 10 pixels right of the left thumb's x to 2 pixels past the right thumb's x,
  // and is drawn only when that leaves a positive width.
  if (rightX_ + 2 > leftX_ + 10)
    p.fillRect(QRect(QPoint(leftX_ + 10, grooveTop - 2), QPoint(rightX_ + 2, grooveTop + 5)),
               c.Accent);
  const int top = (height() - rightThumb_.height()) / 2;
  // A thumb is drawn only while it stays inside the bar: the right one not past the usable width,
  // and the left one not at a negative x, as a half-thumb shift can give.
  if (rightX_ <= usableWidth_) p.drawImage(QPoint(rightX_, top), rightThumb_);
  if (leftX_ >= 0) p.drawImage(QPoint(leftX_, top), leftThumb_);
}

void TRangeBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  // The x is rounded to a whole pixel, halves to even, before any of the arithmetic.
  PressAt(RoundEven(event->position().x()));
}

void TRangeBar::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) MoveAt(RoundEven(event->position().x()));
}

void TRangeBar::mouseReleaseEvent(QMouseEvent* event) {
  // A release counts only after a press that started a drag, so a release without such a press
  // goes to QWidget.
  if (event->button() != Qt::LeftButton || !dragging_) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  ReleaseAt(RoundEven(event->position().x()));
}

}  // namespace ui
