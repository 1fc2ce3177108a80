/*
 * A transparent widget that draws a dotted rectangle with eight square handles and moves or
 * resizes itself within its parent when dragged. A press records the grabbed part, the press point
 * in parent coordinates and the current geometry. Each move sets the geometry to DraggedBounds of
 * those saved values and emits Dragged. The release emits Changed with InnerRect() if the geometry
 * differs from the one at the press. An associated control, once set, is placed 5 pixels inside
 * the tracker's geometry on every move and resize.
 */
#include "ui/RectTracker.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace ui {

namespace {

// The start of a middle handle along a side of `size` pixels: ceil(size / 2) - 3.
int MiddleStart(int size) {
  // A side of 100 gives 47 and a side of 101 gives 48, which roughly centres a handle of
  // kHandleSize on the side.
  return (size + 1) / 2 - 3;
}

}  // namespace

TRectTracker::TRectTracker(QWidget* parent) : QWidget(parent) {
  // Mouse tracking lets mouseMoveEvent update the cursor while the mouse only hovers.
  setMouseTracking(true);
  setAttribute(Qt::WA_TranslucentBackground);
}

QRect TRectTracker::HandleRect(THit hit) const {
  const int w = width(), h = height(), s = kHandleSize;
  switch (hit) {
    case THit::TopLeft:
      return QRect(0, 0, s, s);
    case THit::BottomRight:
      return QRect(w - s, h - s, s, s);
    case THit::BottomLeft:
      return QRect(0, h - s, s, s);
    case THit::TopRight:
      return QRect(w - s, 0, s, s);
    case THit::Left:
      return QRect(0, MiddleStart(h), s, s);
    case THit::Right:
      return QRect(w - s, MiddleStart(h), s, s);
    case THit::Top:
      return QRect(MiddleStart(w), 0, s, s);
    case THit::Bottom:
      return QRect(MiddleStart(w), h - s, s, s);
    default:
      return {};
  }
}

TRectTracker::THit TRectTracker::HitAt(QPoint point) const {
  // Corners are tested before the middle handles, so a corner wins where handles overlap on a
  // small tracker. Inside is tested only after every handle has missed.
  for (THit hit : {THit::TopLeft, THit::BottomRight, THit::BottomLeft, THit::TopRight, THit::Left,
                   THit::Right, THit::Top, THit::Bottom})
    if (HandleRect(hit).contains(point)) return hit;
  // The interior is the rectangle shrunk by kInset on each side; a point in the border band and
  // not on a handle gives None.
  if (rect().adjusted(kInset, kInset, -kInset, -kInset).contains(point)) return THit::Inside;
  return THit::None;
}

Qt::CursorShape TRectTracker::CursorFor(THit hit) {
  switch (hit) {
    case THit::Left:
    case THit::Right:
      return Qt::SizeHorCursor;
    case THit::Top:
    case THit::Bottom:
      return Qt::SizeVerCursor;
    case THit::TopRight:
    case THit::BottomLeft:
      return Qt::SizeBDiagCursor;
    case THit::TopLeft:
    case THit::BottomRight:
      return Qt::SizeFDiagCursor;
    case THit::Inside:
      return Qt::SizeAllCursor;
    default:
      return Qt::ArrowCursor;
  }
}

QRect TRectTracker::DraggedBounds(THit grabbed, const QRect& pressed, QPoint offset) {
  if (grabbed == THit::Inside) return pressed.translated(offset);
  int left = pressed.left(), top = pressed.top();
  // Right and bottom are exclusive edges (left plus width), not QRect::right(), which is one less,
  // so width is simply right minus left.
  int right = pressed.left() + pressed.width(), bottom = pressed.top() + pressed.height();
  const bool moveLeft =
      grabbed == THit::TopLeft || grabbed == THit::BottomLeft || grabbed == THit::Left;
  const bool moveRight =
      grabbed == THit::TopRight || grabbed == THit::BottomRight || grabbed == THit::Right;
  const bool moveTop =
      grabbed == THit::TopLeft || grabbed == THit::TopRight || grabbed == THit::Top;
  const bool moveBottom =
      grabbed == THit::BottomLeft || grabbed == THit::BottomRight || grabbed == THit::Bottom;
  // A side does not become shorter than the minimum (nor shorter than it
  // was, when it already is that short); the opposite side stays.
  const int minWidth = std::min(kMinimumSize, pressed.width());
  const int minHeight = std::min(kMinimumSize, pressed.height());
  // Grabbing the left side of left 10, right 50 with an offset of +100 gives left = min(110, 50 -
  // minWidth), so the right side stays at 50.
  if (moveLeft) left = std::min(left + offset.x(), right - minWidth);
  if (moveRight) right = std::max(right + offset.x(), left + minWidth);
  if (moveTop) top = std::min(top + offset.y(), bottom - minHeight);
  if (moveBottom) bottom = std::max(bottom + offset.y(), top + minHeight);
  return QRect(left, top, right - left, bottom - top);
}

void TRectTracker::SetAssociate(QWidget* control) {
  associate_ = control;
  PlaceAssociate();
}

void TRectTracker::PlaceAssociate() {
  // Both geometries are in the tracker's parent's coordinates, and the associate gets the
  // tracker's rectangle shrunk by 5 pixels on each side.
  if (associate_) associate_->setGeometry(geometry().adjusted(5, 5, -5, -5));
}

void TRectTracker::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  PlaceAssociate();
}

void TRectTracker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceAssociate();
}

void TRectTracker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The outline on light and dark pictures alike: white under black dots.
  const QRectF outline =
      QRectF(rect()).adjusted(kInset + 0.5, kInset + 0.5, -kInset - 0.5, -kInset - 0.5);
  p.setPen(QPen(Qt::white, 1));
  p.drawRect(outline);
  // The dotted black pen is drawn over a solid white one, so the line stays visible on both light
  // and dark pictures.
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.drawRect(outline);
  for (THit hit : {THit::TopLeft, THit::BottomRight, THit::BottomLeft, THit::TopRight, THit::Left,
                   THit::Right, THit::Top, THit::Bottom})
    p.fillRect(HandleRect(hit), Qt::black);
}

void TRectTracker::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  grabbed_ = HitAt(event->position().toPoint());
  // The press point is taken in parent coordinates because the tracker itself moves during the
  // drag, so its own coordinates would shift under the mouse.
  pressPoint_ = mapToParent(event->position().toPoint());
  pressedBounds_ = geometry();
}

void TRectTracker::mouseMoveEvent(QMouseEvent* event) {
  if (grabbed_ == THit::None || !(event->buttons() & Qt::LeftButton)) {
    // With nothing grabbed, or the button up, a move only updates the cursor for whatever part
    // lies under the mouse.
    setCursor(CursorFor(HitAt(event->position().toPoint())));
    return;
  }
  // The offset is measured from the press, so each move applies the full displacement to the
  // bounds saved at the press.
  const QPoint offset = mapToParent(event->position().toPoint()) - pressPoint_;
  setGeometry(DraggedBounds(grabbed_, pressedBounds_, offset));
  emit Dragged(grabbed_);
}

void TRectTracker::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || grabbed_ == THit::None)
    return QWidget::mouseReleaseEvent(event);
  grabbed_ = THit::None;
  // Changed fires only when the drag actually moved or resized the tracker. The saved bounds then
  // take the new geometry.
  if (geometry() != pressedBounds_) emit Changed(InnerRect());
  pressedBounds_ = geometry();
}

}  // namespace ui
