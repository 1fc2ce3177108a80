#pragma once

// The video panel of the preview: on a real X11 display a native child
// window that the player renders into and Qt never paints; elsewhere (the
// offscreen platform of the tests) a black panel.

#include <QWidget>

namespace app::windows {

class TVideoPanel : public QWidget {
 public:
  explicit TVideoPanel(QWidget* parent = nullptr);
  bool Native() const { return native_; }
  QPaintEngine* paintEngine() const override;
  QSize sizeHint() const override { return QSize(370, 240); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool native_;
};

}  // namespace app::windows
