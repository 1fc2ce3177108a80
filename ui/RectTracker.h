#pragma once

// The rectangle tracker of the crop editor: a rectangle over a picture that
// the mouse moves and resizes. The control's geometry is the rectangle's
// bounds (in its parent's coordinates); it draws a dotted outline 2 pixels
// inside them and eight black 5 x 5 handles, at the corners and at the
// middles of the edges (a middle handle starts at ceil(size / 2) - 3). Its
// inner rectangle is the bounds less 2 pixels on each side.
//
// A left press records the region under the mouse (tested in this order:
// top-left, bottom-right, bottom-left and top-right corner, left, right, top
// and bottom middle, the inside less 2 pixels, else none); moving the mouse
// then changes the bounds by the mouse's offset from the press: a corner or
// an edge resizes and keeps the opposite sides, the inside moves the whole.
// Neither side becomes shorter than 10 pixels by a resize. The release
// ends the drag and reports the inner rectangle when the bounds changed.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace ui {

class TRectTracker : public QWidget {
  Q_OBJECT
 public:
  enum class THit {
    None,
    TopLeft,
    BottomRight,
    BottomLeft,
    TopRight,
    Left,
    Right,
    Top,
    Bottom,
    Inside,
  };
  static constexpr int kMinimumSize = 10;
  static constexpr int kHandleSize = 5;
  static constexpr int kInset = 2;

  explicit TRectTracker(QWidget* parent = nullptr);

  // The region at a point of the control (its own coordinates).
  THit HitAt(QPoint point) const;
  // The mouse shape over a region.
  static Qt::CursorShape CursorFor(THit hit);
  // The bounds less 2 pixels on each side, in the parent's coordinates.
  QRect InnerRect() const { return geometry().adjusted(kInset, kInset, -kInset, -kInset); }

  // A control that follows the tracker 5 pixels inside its bounds (none: 0).
  void SetAssociate(QWidget* control);

  // The drag under way: the region grabbed (None when there is none) and
  // the bounds at the press.
  THit Grabbed() const { return grabbed_; }
  QRect PressedBounds() const { return pressedBounds_; }
  // The bounds a drag of `grabbed` from `pressed` by `offset` gives.
  static QRect DraggedBounds(THit grabbed, const QRect& pressed, QPoint offset);

 signals:
  // During a drag, after the tracker has taken its new bounds (the owner
  // may correct them with setGeometry).
  void Dragged(ui::TRectTracker::THit grabbed);
  // The drag ended with other bounds than at its press.
  void Changed(const QRect& inner);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect HandleRect(THit hit) const;
  void PlaceAssociate();

  THit grabbed_ = THit::None;
  QPoint pressPoint_;  // the parent's coordinates
  QRect pressedBounds_;
  QPointer<QWidget> associate_;
};

}  // namespace ui
