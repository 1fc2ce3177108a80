#pragma once

// The video panel of the preview: on a real X11 display a native child
// window that the player renders into and Qt never paints; elsewhere (the
// offscreen platform of the tests) a panel Qt fills with its colour.
// While the player does not draw, the native window has the panel colour
// as its X background, so the X server itself fills every part of it that
// gets exposed (the start picture or the progress window above it closed,
// the panel grew) and nothing left on the screen shows through. While the
// player draws, the window has no background, and neither Qt nor the X
// server draws over the player's pictures.

#include <QWidget>
#include <string>

namespace ui {

class TVideoPanel : public QWidget {
 public:
  explicit TVideoPanel(QWidget* parent = nullptr);
  bool Native() const { return native_; }

  // The player says when it starts drawing into the panel and when it has
  // stopped; after a stop the panel is filled with its colour at once.
  void SetPlayerDrawing(bool drawing);
  bool PlayerDrawing() const { return playerDrawing_; }

  // The panel's line of the program's state report: "video panel", the
  // native window's id (0 when there is none) and the panel colour.
  std::string StateLine() const;

  QPaintEngine* paintEngine() const override;
  QSize sizeHint() const override { return QSize(370, 240); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Gives the native window its background for the player's state, and
  // fills it when the player does not draw.
  void UpdateNativeBackground();

  bool native_;
  bool playerDrawing_ = false;
};

}  // namespace ui
