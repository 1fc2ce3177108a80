#pragma once

// An owner-drawn horizontal track bar: a groove, the part up to the thumb
// filled, and a thumb picture. The pixel arithmetic of dragging works in the
// control's own coordinates: a mouse at x sets the position
// x / (width - h) x maximum, truncated, where h is half the thumb's width
// rounded to the nearest integer (halves to even).

#include <QImage>
#include <QWidget>

namespace ui {

class TTrackBar : public QWidget {
  Q_OBJECT
 public:
  explicit TTrackBar(QWidget* parent = nullptr);

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetRange(int min, int max);
  void SetMax(int max) { SetRange(min_, max); }
  // Clamped to the range; emits PositionChanged when the value changes.
  void SetPosition(int position);

  QSize ThumbSize() const { return thumb_.size(); }
  // Half the thumb's width, rounded to the nearest integer, halves to even.
  int HalfThumb() const;
  // The position a mouse at x (control coordinates) gives, before clamping.
  int PositionAt(double x) const;
  // The rectangle the thumb is drawn in.
  QRect ThumbRect() const;
  bool Dragging() const { return dragging_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void PositionChanged(int position);
  // A drag or click ended with the mouse released (for a seek).
  void Released(int position);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int min_ = 0;
  int max_ = 10;
  int position_ = 0;
  bool dragging_ = false;
  QImage thumb_;
  QImage thumbPressed_;
};

}  // namespace ui
