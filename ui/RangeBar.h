#pragma once

// The range bar of the trim editor: a bar with two thumbs, the start of the
// range on the left and its end on the right, over a file of a known
// duration. All its arithmetic works in the control's own coordinates, with
// W the control's width, Lw and Rw the widths of the left and right thumb
// pictures and U = W - Rw (the usable width):
// - placing a range: LeftX = round(start / maximum x U), RightX likewise
//   with the end (the thumbs' left edges; halves round to even); the thumbs
//   follow the width when the control is resized;
// - a press, move or release at x changes the start when x is not right of
//   the middle between the thumbs (LeftX = x - round(Lw / 2), 0 when x is
//   left of that half; start = trunc(LeftX / W x duration)), and the end
//   when x is right of the middle (RightX = x - round(Rw / 2);
//   end = trunc(RightX / U x duration)); a press and a release accept
//   x <= U, a move x <= U plus half the thumb's width, and a move does
//   nothing once the range is shorter than 2 seconds.

#include <QImage>
#include <QWidget>
#include <cstdint>

namespace ui {

class TRangeBar : public QWidget {
  Q_OBJECT
 public:
  explicit TRangeBar(QWidget* parent = nullptr);

  // A new file: the maximum becomes the duration in whole seconds (rounded,
  // 0 for a negative duration), the range the whole file, and the usable
  // width is taken from the current width.
  void SetDuration(std::int64_t durationMicroseconds);
  std::int64_t DurationUS() const { return durationUS_; }
  std::int64_t Max() const { return max_; }

  // Places the range in whole seconds. With `shiftByHalfThumbs` each thumb
  // then moves left by half its picture's width (the trim editor does that
  // when it had to take the first row of the list for want of a focused one).
  void SetRange(std::int64_t startSec, std::int64_t endSec, bool shiftByHalfThumbs = false);
  std::int64_t StartSec() const { return startSec_; }
  std::int64_t EndSec() const { return endSec_; }

  int LeftX() const { return leftX_; }
  int RightX() const { return rightX_; }
  int UsableWidth() const { return usableWidth_; }
  // The bar's own position: trunc(x / W x maximum) of the last move.
  std::int64_t Position() const { return position_; }
  QSize LeftThumbSize() const { return leftThumb_.size(); }
  QSize RightThumbSize() const { return rightThumb_.size(); }
  // round(Lw / 2) and round(Rw / 2), halves to even.
  int HalfLeftThumb() const;
  int HalfRightThumb() const;

  // The mouse arithmetic at x (control coordinates) with the primary button;
  // the mouse handlers call these, and so may a test.
  void PressAt(int x);
  void MoveAt(int x);
  void ReleaseAt(int x);

  QSize sizeHint() const override { return QSize(838, 20); }
  QSize minimumSizeHint() const override { return QSize(60, 20); }

 signals:
  // The start or the end was set by the mouse (press, move or release).
  void StartChanged(qint64 seconds);
  void EndChanged(qint64 seconds);
  // A press or a release set the start or the end: the editor's preview
  // follows it.
  void RangeTouched();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The two halves of the mouse arithmetic; true when they changed a value.
  bool StartSide(int x, int bound);
  bool EndSide(int x, int bound);
  double Middle() const { return leftX_ + (rightX_ - leftX_) * 0.5; }
  void PlaceThumbs(bool shiftByHalfThumbs);

  std::int64_t durationUS_ = 0;
  std::int64_t max_ = 0;
  std::int64_t startSec_ = 0;
  std::int64_t endSec_ = 0;
  std::int64_t position_ = 0;
  int leftX_ = 0;
  int rightX_ = 0;
  int usableWidth_ = 0;
  bool dragging_ = false;
  QImage leftThumb_;
  QImage rightThumb_;
};

}  // namespace ui
