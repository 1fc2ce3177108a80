/*
 * Sets up the preview's video panel: under the xcb platform a native window that Qt does not
 * paint, elsewhere a panel filled with the skin's video panel colour.
 */
#include "app/windows/VideoPanel.h"

#include <QGuiApplication>
#include <QPainter>

#include "ui/Skin.h"

namespace app::windows {

TVideoPanel::TVideoPanel(QWidget* parent)
    : QWidget(parent), native_(QGuiApplication::platformName() == QLatin1String("xcb")) {
  setObjectName(QStringLiteral("pnlVideo"));
  setMinimumSize(370, 240);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  if (native_) {
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
  }
}

// Returning no paint engine while WA_PaintOnScreen is set keeps Qt from painting the native
// window.
QPaintEngine* TVideoPanel::paintEngine() const {
  return native_ ? nullptr : QWidget::paintEngine();
}

void TVideoPanel::paintEvent(QPaintEvent*) {
  if (native_) return;
  QPainter(this).fillRect(rect(), ui::SkinColours().VideoPanel);
}

}  // namespace app::windows
