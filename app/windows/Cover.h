#pragma once

// The start picture: a borderless window centred on the screen showing
// "skin/mobilecover.jpg" (or the built-in picture when that file is missing),
// closed by a 2000 ms timer at the first tick at which the main window shows.

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace app::windows {

class TfrmCover : public QLabel {
  Q_OBJECT
 public:
  explicit TfrmCover(QWidget* mainWindow);

  static constexpr int kTickInterval = 2000;  // ms
  // True when the picture came from the skin file.
  bool PictureFromFile() const { return fromFile_; }
  QTimer& Timer() { return timer_; }

  // What a timer tick does: closes the window when the main window shows.
  void TimerTick();

 private:
  QPointer<QWidget> mainWindow_;
  QTimer timer_;
  bool fromFile_ = false;
};

}  // namespace app::windows
