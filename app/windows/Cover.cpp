/*
 * Shows the start picture, loading the skin file or falling back to the built-in one, centres it
 * on the primary screen's available area and checks on every timer tick whether the main window is
 * visible yet.
 */
#include "app/windows/Cover.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "app/DataFiles.h"
#include "ui/SkinPictures.h"

namespace app::windows {

TfrmCover::TfrmCover(QWidget* mainWindow) : mainWindow_(mainWindow) {
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  // The window deletes itself when closed, since its creator keeps only a raw pointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmCover"));
  QPixmap picture;
  const std::string file = FindDataFile("skin/mobilecover.jpg");
  // The built-in picture is used both when the file isn't found and when it fails to load.
  if (!file.empty() && picture.load(QString::fromStdString(file))) fromFile_ = true;
  if (!fromFile_) picture = QPixmap::fromImage(ui::CoverPicture());
  setPixmap(picture);
  setFixedSize(picture.size());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
  timer_.setInterval(kTickInterval);
  connect(&timer_, &QTimer::timeout, this, &TfrmCover::TimerTick);
  timer_.start();
}

void TfrmCover::TimerTick() {
  // Visibility is checked only on ticks, so the picture stays at least one interval.
  if (mainWindow_ && mainWindow_->isVisible()) {
    timer_.stop();
    close();
  }
}

}  // namespace app::windows
