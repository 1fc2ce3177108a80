#pragma once

// The layered image view of the watermark editor: a base picture fitted into
// the control with its aspect kept and centred over a checkerboard of
// 13-pixel squares, and over it bitmap layers placed in the base picture's
// own pixels ("frame pixels"), each drawn with its master alpha (0..255) in
// stacking order (the first layer lowest). One selection frame with eight
// handles marks the selected layer.
//
// The mouse: a left press on a handle of the selection frame resizes the
// selected layer (with Ctrl held the rectangle keeps its centre and the
// dragged side's distance from the centre applies to both sides), a press on
// a visible layer selects it (the topmost under the mouse) and moves it.
// Neither side of a resized layer becomes shorter than 2 frame pixels.
//
// A layer's picture is drawn from the top-left corner of its rectangle at the
// picture's own size (scaled with the view), clipped to the rectangle: the
// rectangle is the layer's box, as the conversion places it.

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <vector>

namespace ui {

class TLayeredView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCheckerSquare = 13;
  static constexpr double kMinimumSide = 2.0;
  static constexpr int kHandleSize = 7;

  // Where a press on the selection frame grabbed it.
  enum class THit {
    None,
    Move,
    Left,
    Right,
    Top,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
  };

  explicit TLayeredView(QWidget* parent = nullptr);

  // The base picture; its size is the frame the layers are placed in.
  void SetBase(const QImage& picture);
  const QImage& Base() const { return base_; }
  QSize FrameSize() const { return frameSize_; }
  // Sets the frame size without a picture yet (a file just opened).
  void SetFrameSize(QSize size);

  // Layers, named by the id AddLayer gives (ids are never reused).
  int AddLayer(const QImage& picture, const QRectF& location, int alpha, int tag);
  void RemoveLayer(int id);
  void Clear();
  bool HasLayer(int id) const { return Find(id) != nullptr; }
  void SetPicture(int id, const QImage& picture);
  QImage Picture(int id) const;
  void SetLocation(int id, const QRectF& location);
  QRectF Location(int id) const;
  void SetAlpha(int id, int alpha);
  int Alpha(int id) const;
  void SetLayerVisible(int id, bool visible);
  bool LayerVisible(int id) const;
  int Tag(int id) const;
  // One place up (drawn later) or down (drawn earlier) in the stacking order.
  void MoveUp(int id);
  void MoveDown(int id);
  // The ids from the lowest to the topmost.
  std::vector<int> Order() const;

  // The selection frame (-1: none).
  void Select(int id);
  int Selected() const { return selected_; }

  // The fitted picture's rectangle in the control and the mapping between
  // control and frame coordinates.
  QRectF PictureRect() const;
  double Scale() const;
  QPointF ToFrame(QPointF point) const;
  QPointF ToView(QPointF point) const;
  // The topmost visible layer at a point of the control (-1: none).
  int LayerAt(QPointF point) const;
  // What a press at a point of the control grabs on the selected layer.
  THit HitAt(QPointF point) const;
  // The rectangle a drag of `hit` from `pressed` by `offset` (frame pixels)
  // gives; with keepCentre the dragged side's change applies to its
  // opposite side too.
  static QRectF Dragged(THit hit, const QRectF& pressed, QPointF offset, bool keepCentre);

  // The whole view as drawn (for tests and benchmarks).
  QImage Rendered();

 signals:
  // A left press selected a layer (also when it was selected already).
  void LayerPressed(int id);
  // A drag moved or resized a layer.
  void LayerChanged(int id);
  // The mouse moved over the view (frame coordinates).
  void MouseAt(QPointF framePoint);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct TLayer {
    int Id = 0;
    QImage Picture;
    QRectF Location;
    int Alpha = 255;
    bool Visible = true;
    int Tag = 0;
  };
  TLayer* Find(int id);
  const TLayer* Find(int id) const;
  void Paint(QPainter& painter) const;
  // Scales the base picture to the fitted size unless it is so already.
  void FitBase() const;
  QRectF SelectionRect() const;

  QImage base_;
  QSize frameSize_;
  // The base picture scaled to the fitted size, made again only when the
  // picture or the size changes (not for every repaint of a drag), and the
  // checkerboard's tile.
  mutable QImage fitted_;
  mutable qint64 fittedKey_ = 0;
  QPixmap checker_;
  std::vector<TLayer> layers_;
  int nextId_ = 1;
  int selected_ = -1;
  THit grabbed_ = THit::None;
  QPointF pressPoint_;
  QRectF pressedLocation_;
};

}  // namespace ui
