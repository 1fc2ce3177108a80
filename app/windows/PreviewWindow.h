#pragma once

// The engine's built-in preview window: a small always-on-top tool window
// that shows the pictures a running conversion encodes, its title the time
// stamp of the picture. A press anywhere in the picture moves the window;
// closing it ends the previews of that task.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "engine/hooks/Previewer.h"

namespace app::windows {

// The window itself.
class TPreviewWindow : public QWidget {
  Q_OBJECT
 public:
  TPreviewWindow();

  // Copies the picture, sizes the client area to it and repaints.
  void SetFrame(const platform::Bitmap24& bitmap, std::int64_t pts);
  bool Closed() const { return closed_; }
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QImage picture_;
  bool closed_ = false;
};

// The engine's side: made by the factory the program installs, called and
// destroyed by the engine in the main thread.
class TQtPreviewer : public engine::TPreviewer {
 public:
  TQtPreviewer() = default;
  ~TQtPreviewer() override;
  bool ShowFrame(const platform::Bitmap24& bitmap, std::int32_t frameNumber,
                 std::int64_t pts) override;

  TPreviewWindow* Window() const { return window_.get(); }
  std::int32_t FrameNumber() const { return frameNumber_; }
  // Runs when the engine lets the previewer go (tests watch it).
  std::function<void()> OnReleased;

 private:
  std::unique_ptr<TPreviewWindow> window_;
  bool closed_ = false;
  std::int32_t frameNumber_ = 0;
};

// Installs the factory of TQtPreviewer in the engine; every previewer made
// from then on is also announced to `created` (tests watch it), when given.
void InstallPreviewer(std::function<void(TQtPreviewer*)> created = {});

}  // namespace app::windows
