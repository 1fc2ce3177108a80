#pragma once

// The notice before the computer is powered off at the end of a run: it
// counts down and can be cancelled, or the power-off taken at once.

#include <QDialog>

class QLabel;
class QTimer;

namespace app::windows {

class TPowerOffNotice : public QDialog {
  Q_OBJECT
 public:
  TPowerOffNotice(int seconds, QWidget* parent = nullptr);
  int SecondsLeft() const { return secondsLeft_; }

 signals:
  // The countdown ran out or the user chose to power off now.
  void PowerOffNow();

 private:
  void Tick();
  void ShowLeft();

  int secondsLeft_;
  QLabel* lblCountdown_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace app::windows
