/*
 * Shows the engine's preview pictures in a tool window with only a title and a close button.
 * TQtPreviewer is made by the factory installed here. On the first frame it creates the window and
 * centres it on the primary screen, and it passes each frame to the window. After the user closes
 * the window, every later ShowFrame returns false.
 */
#include "app/windows/PreviewWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "engine/FFmpegUtils.h"

namespace app::windows {

TPreviewWindow::TPreviewWindow()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("TPreviewer"));
  // The picture covers the whole fixed-size widget, so Qt need not clear the background before
  // painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewWindow::SetFrame(const platform::Bitmap24& bitmap, std::int64_t pts) {
  // A deep copy: the engine reuses its bitmap for the next picture.
  picture_ =
      QImage(bitmap.data(), bitmap.width(), bitmap.height(), bitmap.stride(), QImage::Format_BGR888)
          .copy();
  setWindowTitle(QString::fromStdString(engine::FormatTime(pts)));
  // The window is fixed to the picture size. The user cannot resize it, and its size changes only
  // when the frame size does.
  if (size() != picture_.size()) setFixedSize(picture_.size());
  update();
}

void TPreviewWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

void TPreviewWindow::mousePressEvent(QMouseEvent* event) {
  // The picture works as a caption: a left press moves the window.
  if (event->button() == Qt::LeftButton && windowHandle()) {
    windowHandle()->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void TPreviewWindow::closeEvent(QCloseEvent* event) {
  // Only sets the flag. The previewer reads it at the next frame, and the window object stays
  // owned by the previewer.
  closed_ = true;
  event->accept();
}

TQtPreviewer::~TQtPreviewer() {
  if (OnReleased) OnReleased();
}

bool TQtPreviewer::ShowFrame(const platform::Bitmap24& bitmap, std::int32_t frameNumber,
                             std::int64_t pts) {
  // The closed state is latched. Once set, every call returns false without touching the window,
  // and that result ends the previews of the task.
  if (closed_ || (window_ && window_->Closed())) {
    closed_ = true;
    return false;
  }
  frameNumber_ = frameNumber;
  const bool first = !window_;
  if (first) window_ = std::make_unique<TPreviewWindow>();
  window_->SetFrame(bitmap, pts);
  // Positioned only on the first frame, after SetFrame so the size is known. Example: a 320x240
  // picture on a 1920x1040 available area gets its top-left corner at (800, 400).
  if (first) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(0, 0), window_->size());
      frame.moveCenter(screen->availableGeometry().center());
      window_->move(frame.topLeft());
    }
    window_->show();
  }
  return true;
}

void InstallPreviewer(std::function<void(TQtPreviewer*)> created) {
  // The lambda holds its own copy of `created`, so the callback lives as long as the installed
  // factory.
  engine::SetPreviewerFactory([created]() -> std::unique_ptr<engine::TPreviewer> {
    auto previewer = std::make_unique<TQtPreviewer>();
    if (created) created(previewer.get());
    return previewer;
  });
}

}  // namespace app::windows
