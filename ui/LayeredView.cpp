/*
 * Holds a base picture, a frame size and an ordered list of layers, maps points between control
 * and frame coordinates, draws everything, and turns left-button drags into layer moves and
 * resizes. Paint draws the checkerboard, the fitted base, each visible layer clipped to its box
 * and the selection frame, and both paintEvent and Rendered go through it. FitBase caches the
 * scaled base by the image's cache key and the target size, so SetBase and a resize rescale it but
 * a repaint during a drag does not. A press saves the grabbed part, the press point in frame
 * pixels and the layer's rectangle. Each move rebuilds the rectangle from those saved values with
 * Dragged instead of adding up deltas.
 */
#include "ui/LayeredView.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr QRgb kCheckerLight = 0xFFFFFFFF;
constexpr QRgb kCheckerDark = 0xFFCCCCCC;

}  // namespace

TLayeredView::TLayeredView(QWidget* parent) : QWidget(parent) {
  // Mouse tracking makes mouseMoveEvent run with no button held, so MouseAt also reports positions
  // while the mouse only hovers.
  setMouseTracking(true);
  // Paint fills the whole control with the checkerboard first, so Qt does not need to erase the
  // background before a paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(160, 120);
  // The tile is two squares each way: a light fill with dark squares at top-right and bottom-left,
  // so a brush that repeats it gives the checkerboard.
  checker_ = QPixmap(2 * kCheckerSquare, 2 * kCheckerSquare);
  checker_.fill(QColor::fromRgb(kCheckerLight));
  QPainter tile(&checker_);
  tile.fillRect(kCheckerSquare, 0, kCheckerSquare, kCheckerSquare, QColor::fromRgb(kCheckerDark));
  tile.fillRect(0, kCheckerSquare, kCheckerSquare, kCheckerSquare, QColor::fromRgb(kCheckerDark));
}

void TLayeredView::SetBase(const QImage& picture) {
  base_ = picture;
  // A null picture keeps the previous frame size, so a size given by SetFrameSize before any
  // picture arrives stays in force.
  if (!picture.isNull()) frameSize_ = picture.size();
  // Scaled as the frame arrives: a repaint for a drag only composes.
  FitBase();
  update();
}

void TLayeredView::FitBase() const {
  if (base_.isNull()) return;
  const QSize size = PictureRect().size().toSize();
  // The cache key changes when the base gets other pixel data, and the size changes on a resize. A
  // drag repaint has the same base and size, so it returns here without rescaling.
  if (fittedKey_ == base_.cacheKey() && fitted_.size() == size) return;
  fitted_ = base_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  fittedKey_ = base_.cacheKey();
}

void TLayeredView::SetFrameSize(QSize size) {
  frameSize_ = size;
  update();
}

TLayeredView::TLayer* TLayeredView::Find(int id) {
  for (TLayer& layer : layers_)
    if (layer.Id == id) return &layer;
  return nullptr;
}

const TLayeredView::TLayer* TLayeredView::Find(int id) const {
  for (const TLayer& layer : layers_)
    if (layer.Id == id) return &layer;
  return nullptr;
}

int TLayeredView::AddLayer(const QImage& picture, const QRectF& location, int alpha, int tag) {
  TLayer layer;
  // nextId_ only ever grows, so the id of a removed layer is not given out again. Ids start at 1,
  // which leaves -1 free to mean "no layer".
  layer.Id = nextId_++;
  layer.Picture = picture;
  layer.Location = location;
  // Out-of-range alphas are pinned, not rejected: 300 becomes 255 and -5 becomes 0.
  layer.Alpha = std::clamp(alpha, 0, 255);
  layer.Tag = tag;
  layers_.push_back(layer);
  update();
  return layer.Id;
}

void TLayeredView::RemoveLayer(int id) {
  // Removing the selected layer also clears the selection. mouseMoveEvent checks HasLayer, so a
  // drag that is still held does not act on the removed id.
  std::erase_if(layers_, [id](const TLayer& layer) { return layer.Id == id; });
  if (selected_ == id) selected_ = -1;
  update();
}

void TLayeredView::Clear() {
  layers_.clear();
  selected_ = -1;
  // Clear also drops any grab, so a button still held after the clear moves nothing.
  grabbed_ = THit::None;
  update();
}

void TLayeredView::SetPicture(int id, const QImage& picture) {
  if (TLayer* layer = Find(id)) {
    layer->Picture = picture;
    update();
  }
}

QImage TLayeredView::Picture(int id) const {
  const TLayer* layer = Find(id);
  // The getters give defaults for an unknown id: a null image, an empty rectangle, alpha 0, not
  // visible and tag -1.
  return layer ? layer->Picture : QImage();
}

void TLayeredView::SetLocation(int id, const QRectF& location) {
  if (TLayer* layer = Find(id)) {
    layer->Location = location;
    update();
  }
}

QRectF TLayeredView::Location(int id) const {
  const TLayer* layer = Find(id);
  return layer ? layer->Location : QRectF();
}

void TLayeredView::SetAlpha(int id, int alpha) {
  if (TLayer* layer = Find(id)) {
    layer->Alpha = std::clamp(alpha, 0, 255);
    update();
  }
}

int TLayeredView::Alpha(int id) const {
  const TLayer* layer = Find(id);
  return layer ? layer->Alpha : 0;
}

void TLayeredView::SetLayerVisible(int id, bool visible) {
  TLayer* layer = Find(id);
  // A change to the same visibility, or an unknown id, triggers no repaint.
  if (layer == nullptr || layer->Visible == visible) return;
  layer->Visible = visible;
  update();
}

bool TLayeredView::LayerVisible(int id) const {
  const TLayer* layer = Find(id);
  return layer != nullptr && layer->Visible;
}

int TLayeredView::Tag(int id) const {
  const TLayer* layer = Find(id);
  return layer ? layer->Tag : -1;
}

void TLayeredView::MoveUp(int id) {
  auto it = std::find_if(layers_.begin(), layers_.end(),
                         [id](const TLayer& layer) { return layer.Id == id; });
  // A layer that is already topmost (last in the list), or an unknown id, is left alone. With the
  // order [3, 5, 7], MoveUp(5) gives [3, 7, 5].
  if (it == layers_.end() || it + 1 == layers_.end()) return;
  std::iter_swap(it, it + 1);
  update();
}

void TLayeredView::MoveDown(int id) {
  auto it = std::find_if(layers_.begin(), layers_.end(),
                         [id](const TLayer& layer) { return layer.Id == id; });
  // A layer that is already lowest (first in the list), or an unknown id, is left alone. With the
  // order [3, 5, 7], MoveDown(5) gives [5, 3, 7].
  if (it == layers_.end() || it == layers_.begin()) return;
  std::iter_swap(it, it - 1);
  update();
}

std::vector<int> TLayeredView::Order() const {
  std::vector<int> ids;
  for (const TLayer& layer : layers_)
    ids.push_back(layer.Id);
  return ids;
}

void TLayeredView::Select(int id) {
  // Selecting an unknown id clears the selection instead of keeping a dangling id.
  selected_ = Find(id) ? id : -1;
  update();
}

// ---- geometry --------------------------------------------------------------------------

QRectF TLayeredView::PictureRect() const {
  // Without a frame size, the picture rectangle is the whole control and Scale is 1, so frame and
  // control coordinates are the same.
  if (frameSize_.isEmpty()) return QRectF(0, 0, width(), height());
  const double scale = Scale();
  const double w = frameSize_.width() * scale;
  const double h = frameSize_.height() * scale;
  return QRectF((width() - w) / 2.0, (height() - h) / 2.0, w, h);
}

double TLayeredView::Scale() const {
  if (frameSize_.isEmpty()) return 1.0;
  // The smaller of the two ratios makes the frame fit both ways. For a control of 800x400 and a
  // frame of 1920x1080, the ratios are 0.417 and 0.370, so the scale is 0.370 and PictureRect is
  // 711x400 at x = 44.
  return std::min(static_cast<double>(width()) / frameSize_.width(),
                  static_cast<double>(height()) / frameSize_.height());
}

QPointF TLayeredView::ToFrame(QPointF point) const {
  const QRectF area = PictureRect();
  const double scale = Scale();
  // ToFrame is the exact inverse of ToView, so a frame point mapped to the view and back returns
  // unchanged.
  return QPointF((point.x() - area.left()) / scale, (point.y() - area.top()) / scale);
}

QPointF TLayeredView::ToView(QPointF point) const {
  const QRectF area = PictureRect();
  const double scale = Scale();
  return QPointF(area.left() + point.x() * scale, area.top() + point.y() * scale);
}

QRectF TLayeredView::SelectionRect() const {
  const TLayer* layer = Find(selected_);
  if (layer == nullptr) return QRectF();
  // Both corners are mapped through ToView, so the frame follows the view's centring and scale.
  return QRectF(ToView(layer->Location.topLeft()), ToView(layer->Location.bottomRight()));
}

int TLayeredView::LayerAt(QPointF point) const {
  const QPointF at = ToFrame(point);
  // The loop runs from the end of the list because later layers are drawn on top, so the topmost
  // visible layer under the point wins. Hidden layers are skipped.
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it)
    if (it->Visible && it->Location.contains(at)) return it->Id;
  return -1;
}

TLayeredView::THit TLayeredView::HitAt(QPointF point) const {
  const QRectF frame = SelectionRect();
  if (frame.isNull()) return THit::None;
  // With kHandleSize 7 the reach is 4.5 control pixels: half a handle plus one pixel of slack.
  const double reach = kHandleSize / 2.0 + 1;
  const auto near = [&](double a, double b) { return std::abs(a - b) <= reach; };
  const double midX = frame.center().x(), midY = frame.center().y();
  const bool left = near(point.x(), frame.left()), right = near(point.x(), frame.right());
  const bool top = near(point.y(), frame.top()), bottom = near(point.y(), frame.bottom());
  // Corners are tested before the midpoints of the sides, so a point near both picks the corner.
  // On a frame too small to tell its sides apart, left and top are tested first and win.
  if (left && top) return THit::TopLeft;
  if (right && bottom) return THit::BottomRight;
  if (left && bottom) return THit::BottomLeft;
  if (right && top) return THit::TopRight;
  if (left && near(point.y(), midY)) return THit::Left;
  if (right && near(point.y(), midY)) return THit::Right;
  if (top && near(point.x(), midX)) return THit::Top;
  if (bottom && near(point.x(), midX)) return THit::Bottom;
  // The body counts as Move only when the selected layer is the topmost one at the point, so a
  // press on another layer lying above it falls through to selecting that layer.
  if (frame.contains(point) && LayerAt(point) == selected_) return THit::Move;
  return THit::None;
}

QRectF TLayeredView::Dragged(THit hit, const QRectF& pressed, QPointF offset, bool keepCentre) {
  // A move keeps the size and shifts the whole rectangle by the offset.
  if (hit == THit::Move) return pressed.translated(offset);
  double left = pressed.left(), top = pressed.top();
  double right = pressed.right(), bottom = pressed.bottom();
  const bool movesLeft = hit == THit::Left || hit == THit::TopLeft || hit == THit::BottomLeft;
  const bool movesRight = hit == THit::Right || hit == THit::TopRight || hit == THit::BottomRight;
  const bool movesTop = hit == THit::Top || hit == THit::TopLeft || hit == THit::TopRight;
  const bool movesBottom =
      hit == THit::Bottom || hit == THit::BottomLeft || hit == THit::BottomRight;
  const QPointF centre = pressed.center();
  if (keepCentre) {
    // The dragged side's distance from the centre applies to both sides.
    if (movesLeft || movesRight) {
      // The new half width is the centre's distance from the moved side, and it is at least 1.
      // With left 10, right 50 (centre 30) and the left side dragged by -5, half is 25, giving
      // left 5 and right 55.
      const double half = std::max(kMinimumSide / 2, movesLeft ? centre.x() - (left + offset.x())
                                                               : right + offset.x() - centre.x());
      left = centre.x() - half;
      right = centre.x() + half;
    }
    if (movesTop || movesBottom) {
      const double half = std::max(kMinimumSide / 2, movesTop ? centre.y() - (top + offset.y())
                                                              : bottom + offset.y() - centre.y());
      top = centre.y() - half;
      bottom = centre.y() + half;
    }
    // The centred result returns here, before the one-sided clamps below.
    return QRectF(QPointF(left, top), QPointF(right, bottom));
  }
  // Without keepCentre the opposite side stays where it is. With left 10, right 50 and an offset
  // of +45, left becomes min(55, 48) = 48, leaving the minimum width of 2.
  if (movesLeft) left = std::min(left + offset.x(), right - kMinimumSide);
  if (movesRight) right = std::max(right + offset.x(), left + kMinimumSide);
  if (movesTop) top = std::min(top + offset.y(), bottom - kMinimumSide);
  if (movesBottom) bottom = std::max(bottom + offset.y(), top + kMinimumSide);
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// ---- drawing ---------------------------------------------------------------------------

void TLayeredView::Paint(QPainter& painter) const {
  // The checkerboard shows wherever the picture leaves room.
  painter.fillRect(rect(), QBrush(checker_));
  const QRectF area = PictureRect();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!base_.isNull()) {
    FitBase();  // after a resize
    painter.drawImage(area.topLeft(), fitted_);
  }
  const double scale = Scale();
  for (const TLayer& layer : layers_) {
    if (!layer.Visible || layer.Picture.isNull()) continue;
    // The layer's box in control coordinates: its top-left corner mapped through ToView and its
    // size scaled.
    const QRectF box(ToView(layer.Location.topLeft()), layer.Location.size() * scale);
    painter.save();
    // The clip is the box cut to the picture area, so a layer hanging over the frame's edge does
    // not paint onto the checkerboard margin.
    painter.setClipRect(box.intersected(area));
    painter.setOpacity(layer.Alpha / 255.0);
    // The picture is drawn at its own size times the scale, not stretched to the box. A picture
    // larger than the box is cut off, and a smaller one leaves part of the box empty.
    painter.drawImage(QRectF(box.topLeft(), QSizeF(layer.Picture.size()) * scale), layer.Picture);
    painter.restore();
  }
  const QRectF frame = SelectionRect();
  if (!frame.isNull()) {
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    const double half = kHandleSize / 2.0;
    const double xs[3] = {frame.left(), frame.center().x(), frame.right()};
    const double ys[3] = {frame.top(), frame.center().y(), frame.bottom()};
    painter.setPen(Qt::white);
    painter.setBrush(Qt::black);
    // The handles stand on a 3x3 grid of corners and side midpoints, with the centre cell skipped,
    // which gives eight of them.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (i != 1 || j != 1)
          painter.drawRect(QRectF(xs[i] - half, ys[j] - half, kHandleSize, kHandleSize));
  }
}

void TLayeredView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint(painter);
}

QImage TLayeredView::Rendered() {
  // The image has the control's size and no alpha channel; Paint covers every pixel with the
  // checkerboard first.
  QImage image(size(), QImage::Format_RGB32);
  QPainter painter(&image);
  Paint(painter);
  return image;
}

// ---- the mouse -------------------------------------------------------------------------

void TLayeredView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPointF at = event->position();
  THit hit = HitAt(at);
  // A press that hits no handle, or hits the body, chooses the layer with LayerAt, selects it and
  // treats the press as a move. A press on empty space keeps the current selection but drops the
  // grab.
  if (hit == THit::None || hit == THit::Move) {
    const int id = LayerAt(at);
    if (id < 0) {
      grabbed_ = THit::None;
      return;
    }
    Select(id);
    hit = THit::Move;
  }
  grabbed_ = hit;
  // The press point is stored in frame coordinates so that the drag offset is in frame pixels, as
  // Dragged expects.
  pressPoint_ = ToFrame(at);
  // The rectangle at the moment of the press is kept so that each move is computed from it, not
  // from the previous move.
  pressedLocation_ = Location(selected_);
  emit LayerPressed(selected_);
}

void TLayeredView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = ToFrame(event->position());
  if (grabbed_ != THit::None && (event->buttons() & Qt::LeftButton) && HasLayer(selected_)) {
    const bool keepCentre = event->modifiers() & Qt::ControlModifier;
    // Ctrl is read on every move, so pressing or letting go of Ctrl in the middle of a drag
    // switches between the two resize modes.
    SetLocation(selected_, Dragged(grabbed_, pressedLocation_, at - pressPoint_, keepCentre));
    emit LayerChanged(selected_);
  }
  // MouseAt fires on every move, hover included, in frame coordinates that may lie outside the
  // frame.
  emit MouseAt(at);
}

void TLayeredView::mouseReleaseEvent(QMouseEvent* event) {
  // The release only ends the grab and emits nothing; LayerChanged has already been emitted by
  // each move.
  if (event->button() == Qt::LeftButton) grabbed_ = THit::None;
}

}  // namespace ui
