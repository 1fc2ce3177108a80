/*
 * Counts down once a second, showing the seconds left, and emits PowerOffNow when the count
 * reaches zero or when the Now button is pressed. Cancel, Enter or Escape reject the dialog, and
 * rejection stops the timer, so no power-off follows. Both the Tick path and the Now path stop the
 * timer before they emit and accept.
 */
#include "app/windows/PowerOffNotice.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace app::windows {

TPowerOffNotice::TPowerOffNotice(int seconds, QWidget* parent)
    : QDialog(parent), secondsLeft_(std::max(0, seconds)) {
  setObjectName(QStringLiteral("dlgPowerOff"));
  setWindowTitle(QStringLiteral("Shut down computer"));
  // The dialog deletes itself once closed, so no pointer to it may be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  lblCountdown_ = new QLabel;
  lblCountdown_->setObjectName(QStringLiteral("lblCountdown"));
  lblCountdown_->setWordWrap(true);
  auto* buttons = new QDialogButtonBox;
  QPushButton* now =
      buttons->addButton(QStringLiteral("Shut Down &Now"), QDialogButtonBox::AcceptRole);
  now->setObjectName(QStringLiteral("btnPowerOffNow"));
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("btnCancelPowerOff"));
  // Enter and Escape both keep the computer running.
  cancel->setDefault(true);
  cancel->setFocus();
  connect(now, &QPushButton::clicked, this, [this] {
    timer_->stop();
    emit PowerOffNow();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  auto* message = new QHBoxLayout;
  message->setSpacing(12);
  message->addWidget(icon);
  message->addWidget(lblCountdown_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(14);
  layout->addLayout(message);
  layout->addWidget(buttons);
  setMinimumWidth(400);

  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &TPowerOffNotice::Tick);
  // A rejection from any source, such as Cancel, Escape or the close box, stops the countdown.
  connect(this, &QDialog::rejected, timer_, &QTimer::stop);
  ShowLeft();
  // With zero seconds the power-off is not emitted inside the constructor. It waits for the first
  // turn of the event loop, by which time the caller has had the chance to connect PowerOffNow.
  if (secondsLeft_ == 0)
    QTimer::singleShot(0, this, &TPowerOffNotice::Tick);
  else
    timer_->start();
}

void TPowerOffNotice::Tick() {
  // The guard keeps a zero count from going negative when Tick comes from the zero-second single
  // shot. Example: with 3 seconds the text shows 3, then 2, then 1, and at 0 the timer stops and
  // the signal is emitted.
  if (secondsLeft_ > 0) --secondsLeft_;
  ShowLeft();
  if (secondsLeft_ > 0) return;
  timer_->stop();
  emit PowerOffNow();
  accept();
}

void TPowerOffNotice::ShowLeft() {
  lblCountdown_->setText(
      QStringLiteral("The conversion has finished. The computer will shut down in %1 second%2.")
          .arg(secondsLeft_)
          .arg(secondsLeft_ == 1 ? QString() : QStringLiteral("s")));
}

}  // namespace app::windows
