// The video panel's native window on a real X server (run by UnderXvfb.sh,
// no window manager): while the player does not draw, the X server keeps it
// in the panel colour whatever happens on the screen; while the player
// draws, neither Qt nor the X server paints the panel colour over its
// pictures. The test draws the "player's" picture into the panel's window
// through a connection of its own, as the player does, and reads the
// screen back from the root window.

// Qt before Xlib, whose macros (Status, None) Qt's headers cannot have.
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <bit>
#include <cstdlib>
#include <memory>

#include "ui/VideoPanel.h"
#include "ui/Skin.h"

using ui::TVideoPanel;

namespace {

// What happens to the panel between the player's picture and the reading.
enum class TStep {
  WindowAboveCloses,  // a window covers part of the panel and goes away
  RepaintAndGrow,     // Qt repaints the window, then the panel grows
  PlayerStops,        // the player says it stopped drawing
};

// The colour of the "player's" picture and of the window put above the panel.
const QColor kPictureColour(0xd0, 0x20, 0x30);
const QColor kWindowAboveColour(0x20, 0xc0, 0x40);

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct DestroyImage {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

unsigned long ToPixel(const Visual& visual, const QColor& colour) {
  auto channel = [](int value, unsigned long mask) {
    const int shift = std::countr_zero(mask);
    return ((static_cast<unsigned long>(value) * (mask >> shift) + 127) / 255) << shift;
  };
  return channel(colour.red(), visual.red_mask) | channel(colour.green(), visual.green_mask) |
         channel(colour.blue(), visual.blue_mask);
}

QRgb ToRgb(const Visual& visual, unsigned long pixel) {
  auto channel = [pixel](unsigned long mask) {
    const int shift = std::countr_zero(mask);
    return static_cast<int>(((pixel & mask) >> shift) * 255 / (mask >> shift));
  };
  return qRgb(channel(visual.red_mask), channel(visual.green_mask), channel(visual.blue_mask));
}

// Waits until the X server has carried out every request Qt has sent.
void SyncQt() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11->connection();
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// How many of the panel's pixels on the screen have which colour.
struct TPanelPixels {
  int Total = 0;
  int PanelColour = 0;
  int PictureColour = 0;
  QRect PictureArea;        // the part of the panel the picture covered
  int PictureAreaKept = 0;  // pixels of that part still in the picture's colour
};

}  // namespace

Q_DECLARE_METATYPE(TStep)

class VideoPanelX11Test : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void panelColourWhenThePlayerDoesNotDraw_data();
  void panelColourWhenThePlayerDoesNotDraw();

 private:
  // Draws the player's picture over the whole panel from the test's own connection.
  void DrawPicture();
  TPanelPixels ReadPanel();
  void CloseWindowAbove();
  void RepaintAndGrow();

  std::unique_ptr<Display, CloseDisplay> display_;
  std::unique_ptr<QWidget> host_;
  TVideoPanel* panel_ = nullptr;
  QRect pictureArea_;
};

void VideoPanelX11Test::init() {
  QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
  display_.reset(XOpenDisplay(nullptr));
  QVERIFY(display_);
  host_ = std::make_unique<QWidget>();
  host_->setWindowTitle(QStringLiteral("video panel host"));
  auto* layout = new QVBoxLayout(host_.get());
  panel_ = new TVideoPanel;
  layout->addWidget(panel_);
  host_->move(40, 40);
  host_->show();
  QVERIFY(QTest::qWaitForWindowExposed(host_.get()));
  QVERIFY(panel_->Native());
  QVERIFY(panel_->internalWinId() != 0);
  SyncQt();
}

void VideoPanelX11Test::cleanup() {
  host_.reset();
  panel_ = nullptr;
  display_.reset();
}

void VideoPanelX11Test::DrawPicture() {
  const Window window = panel_->internalWinId();
  XWindowAttributes attributes;
  QVERIFY(XGetWindowAttributes(display_.get(), window, &attributes));
  GC gc = XCreateGC(display_.get(), window, 0, nullptr);
  XSetForeground(display_.get(), gc, ToPixel(*attributes.visual, kPictureColour));
  XFillRectangle(display_.get(), window, gc, 0, 0, attributes.width, attributes.height);
  XFreeGC(display_.get(), gc);
  XSync(display_.get(), False);
  pictureArea_ = QRect(0, 0, attributes.width, attributes.height);
}

TPanelPixels VideoPanelX11Test::ReadPanel() {
  SyncQt();
  Display* display = display_.get();
  const Window root = DefaultRootWindow(display);
  const Window window = panel_->internalWinId();
  XWindowAttributes attributes;
  int x = 0, y = 0;
  Window child = 0;
  TPanelPixels pixels;
  if (!XGetWindowAttributes(display, window, &attributes) ||
      !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
    return pixels;
  const std::unique_ptr<XImage, DestroyImage> image(
      XGetImage(display, root, x, y, attributes.width, attributes.height, AllPlanes, ZPixmap));
  if (!image) return pixels;
  const QRgb panelColour = ui::SkinColours().VideoPanel.rgb();
  pixels.PictureArea = pictureArea_;
  for (int row = 0; row < attributes.height; ++row) {
    for (int column = 0; column < attributes.width; ++column) {
      const QRgb rgb = ToRgb(*attributes.visual, XGetPixel(image.get(), column, row));
      ++pixels.Total;
      if (rgb == panelColour) ++pixels.PanelColour;
      if (rgb == kPictureColour.rgb()) {
        ++pixels.PictureColour;
        if (pictureArea_.contains(column, row)) ++pixels.PictureAreaKept;
      }
    }
  }
  return pixels;
}

void VideoPanelX11Test::CloseWindowAbove() {
  // A plain top-level window over the panel's middle, painted, then closed.
  QWidget above;
  above.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
  QPalette palette = above.palette();
  palette.setColor(QPalette::Window, kWindowAboveColour);
  above.setPalette(palette);
  above.setAutoFillBackground(true);
  const QRect panelOnScreen(panel_->mapToGlobal(QPoint(0, 0)), panel_->size());
  above.setGeometry(panelOnScreen.adjusted(panelOnScreen.width() / 4, panelOnScreen.height() / 4,
                                           -panelOnScreen.width() / 4,
                                           -panelOnScreen.height() / 4));
  above.show();
  QVERIFY(QTest::qWaitForWindowExposed(&above));
  above.repaint();
  SyncQt();
  above.hide();
  SyncQt();
}

void VideoPanelX11Test::RepaintAndGrow() {
  host_->repaint();
  panel_->repaint();
  SyncQt();
  const QSize before = panel_->size();
  host_->resize(host_->size() + QSize(120, 80));
  QTRY_VERIFY(panel_->size().width() > before.width() && panel_->size().height() > before.height());
  SyncQt();
}

void VideoPanelX11Test::panelColourWhenThePlayerDoesNotDraw_data() {
  QTest::addColumn<bool>("drawing");
  QTest::addColumn<TStep>("step");
  QTest::addColumn<bool>("plain");  // all in the panel colour, else no pixel in it

  QTest::newRow("no player, a window above closes") << false << TStep::WindowAboveCloses << true;
  QTest::newRow("no player, repainted and grown") << false << TStep::RepaintAndGrow << true;
  QTest::newRow("player stops") << true << TStep::PlayerStops << true;
  QTest::newRow("player draws, a window above closes") << true << TStep::WindowAboveCloses << false;
  QTest::newRow("player draws, repainted and grown") << true << TStep::RepaintAndGrow << false;
}

void VideoPanelX11Test::panelColourWhenThePlayerDoesNotDraw() {
  QFETCH(bool, drawing);
  QFETCH(TStep, step);
  QFETCH(bool, plain);

  if (drawing) {
    panel_->SetPlayerDrawing(true);
    QVERIFY(panel_->PlayerDrawing());
    SyncQt();
    DrawPicture();
    const TPanelPixels drawn = ReadPanel();
    QCOMPARE(drawn.PictureColour, drawn.Total);
  }
  switch (step) {
    case TStep::WindowAboveCloses:
      CloseWindowAbove();
      break;
    case TStep::RepaintAndGrow:
      RepaintAndGrow();
      break;
    case TStep::PlayerStops:
      panel_->SetPlayerDrawing(false);
      break;
  }
  if (QTest::currentTestFailed()) return;

  const TPanelPixels pixels = ReadPanel();
  QVERIFY(pixels.Total > 0);
  if (plain) {
    QCOMPARE(pixels.PanelColour, pixels.Total);
  } else {
    // Nobody painted over the player's picture: no pixel in the panel
    // colour, and where nothing covered the picture it is still there.
    QCOMPARE(pixels.PanelColour, 0);
    if (step == TStep::RepaintAndGrow)
      QCOMPARE(pixels.PictureAreaKept, pixels.PictureArea.width() * pixels.PictureArea.height());
    else
      QVERIFY(pixels.PictureColour >= pixels.Total / 2);
  }
}

QTEST_MAIN(VideoPanelX11Test)
#include "VideoPanelX11Test.moc"
