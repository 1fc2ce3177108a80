/*
 * A panel that an outside player draws video into. Under xcb it is a native window that Qt does
 * not paint, and its X11 background is set through the x11 helpers. On other platforms it paints
 * itself in the skin's panel colour. playerDrawing_ chooses whether the native background is
 * removed, for the player, or set to that colour and filled.
 */
#include "ui/VideoPanel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>

#include "ui/Skin.h"
#include "ui/X11Background.h"

namespace ui {

TVideoPanel::TVideoPanel(QWidget* parent)
    : QWidget(parent), native_(QGuiApplication::platformName() == QLatin1String("xcb")) {
  // This name matches the #pnlVideo rule of the skin style sheet.
  setObjectName(QStringLiteral("pnlVideo"));
  setMinimumSize(370, 240);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  if (native_) {
    // Only the panel gets a native window; its ancestors stay non-native. Combined with the null
    // paint engine, painting on screen means Qt never draws over the video.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
  }
}

void TVideoPanel::SetPlayerDrawing(bool drawing) {
  if (drawing == playerDrawing_) return;
  playerDrawing_ = drawing;
  if (native_) UpdateNativeBackground();
}

std::string TVideoPanel::StateLine() const {
  return "video panel " + std::to_string(internalWinId()) + " " +
         ui::SkinColours().VideoPanel.name().toStdString() + "\n";
}

QPaintEngine* TVideoPanel::paintEngine() const {
  // Returning no paint engine is how a widget with WA_PaintOnScreen tells Qt that it does its own
  // drawing.
  return native_ ? nullptr : QWidget::paintEngine();
}

bool TVideoPanel::event(QEvent* event) {
  // The base class runs first, so the native window, including any new id, exists before its
  // background is set.
  const bool handled = QWidget::event(event);
  // Qt makes the native window with no background, and makes it anew (a
  // new id) when the panel moves to another top-level window; the panel
  // colour follows the desktop's light or dark palette.
  switch (event->type()) {
    case QEvent::WinIdChange:
    case QEvent::Show:
    case QEvent::PaletteChange:
      if (native_) UpdateNativeBackground();
      break;
    default:
      break;
  }
  return handled;
}

void TVideoPanel::paintEvent(QPaintEvent*) {
  if (native_) return;
  QPainter(this).fillRect(rect(), ui::SkinColours().VideoPanel);
}

void TVideoPanel::UpdateNativeBackground() {
  const WId window = internalWinId();
  if (playerDrawing_) {
    x11::RemoveBackground(window);
  } else {
    x11::SetBackground(window, ui::SkinColours().VideoPanel);
    x11::FillWithBackground(window);
  }
}

}  // namespace ui
