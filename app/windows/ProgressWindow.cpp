/*
 * Runs the modal window of a conversion run and paints the live picture. ShowRun resets the run
 * flags and sizes the window, then blocks in exec(); the first showEvent after that calls
 * FormShow, which resets the controls and starts the driver. While the run goes on, TaskProgress
 * and TaskEnded feed runProgress_, the running-files lines and the shown file's pace, and the 100
 * ms timer refreshes the run figures and redraws the driver's latest picture onto the preview
 * canvas. Every way of closing passes through ConfirmCancel and then FormCloseQuery, which stops a
 * run that has not ended.
 */
#include "app/windows/ProgressWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/QueueDriver.h"
#include "app/Snapshots.h"
#include "app/windows/RunningFiles.h"
#include "ui/BitmapImage.h"
#include "ui/ImageButton.h"
#include "ui/Skin.h"
#include "ui/TimeText.h"

namespace app::windows {

namespace {

// The window's least size; ShowRun raises it when the layout needs more.
constexpr int kWidth = 420;
constexpr int kHeight = 460;

// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// Worked example, wider picture: 640x360 into 400x300 gives a = 1.6 and b = 1.2, so the band is
// (300 - 225) / 2 = 37.5, which rounds to 38; the rect runs from (0, 38) to (399, 261), 224 rows
// high. Taller picture: 300x400 into 400x300 gives a band of (400 - 225) / 2 = 87.5, which rounds
// to 88, and a rect from (88, 0) to (311, 299).
QRect FitPictureRect(int sw, int sh, int dw, int dh) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return {};
  const double a = static_cast<double>(sw) / dw;
  const double b = static_cast<double>(sh) / dh;
  // nearbyint rounds to the nearest integer with halves to even in the
  // default rounding mode.
  if (a >= b) {
    const int m = static_cast<int>(std::nearbyint((dh - sh / a) / 2));
    // QRect's two-point form includes both corners, hence the - 1 on the far edges.
    return QRect(QPoint(0, m), QPoint(dw - 1, dh - m - 1));
  }
  const int m = static_cast<int>(std::nearbyint((dw - sw / b) / 2));
  return QRect(QPoint(m, 0), QPoint(dw - m - 1, dh - 1));
}

// ---- the picture area --------------------------------------------------------------------

TPreviewImage::TPreviewImage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("imgPreview"));
  // The widget covers every pixel in paintEvent, so Qt need not erase its background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(200, 150);
}

void TPreviewImage::Clear() {
  // A canvas of the widget's current size; Timer1Timer draws only onto a canvas that is not null.
  canvas_ = QImage(size(), QImage::Format_RGB32);
  canvas_.fill(kPreviewBackground);
  update();
}

void TPreviewImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Until Clear has given the canvas the widget's size, the area shows only the background colour.
  if (canvas_.size() == size())
    painter.drawImage(0, 0, canvas_);
  else
    painter.fillRect(rect(), QColor::fromRgb(kPreviewBackground));
}

void TPreviewImage::resizeEvent(QResizeEvent*) {
  // A resized area starts from the background; the next timer tick draws
  // the picture again.
  Clear();
}

// ---- the window --------------------------------------------------------------------------

TfrmProgress::TfrmProgress(std::function<profiles::IniFile()> settings,
                           profiles::UserPrompts& prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      settings_(std::move(settings)),
      prompts_(prompts) {
  setObjectName(QStringLiteral("frmProgress"));
  setWindowTitle(QStringLiteral("Progress"));
  setModal(true);
  setMinimumSize(kWidth, kHeight);

  imgPreview_ = new TPreviewImage;
  // Makes a value label that the user can select and copy; the layouts below take ownership of
  // every parentless widget.
  auto value = [](const char* name) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
  };
  lblTime_ = value("lblTime");
  lblLength_ = value("lblLength");
  lblSize_ = value("lblSize");
  lblProgress_ = value("lblProgress");
  lblOutput_ = value("lblOutput");
  lblRemaining_ = value("lblRemaining");
  lblSpeed_ = value("lblSpeed");
  lblOutput_->setWordWrap(true);

  // Caption and value pairs: captions in columns 0 and 2, values in columns 1 and 3, which take
  // the spare width.
  auto* figures = new QGridLayout;
  figures->setHorizontalSpacing(8);
  figures->setVerticalSpacing(2);
  auto row = [figures](int r, int c, const char* caption, QLabel* label) {
    figures->addWidget(new QLabel(QString::fromLatin1(caption)), r, c, Qt::AlignRight);
    figures->addWidget(label, r, c + 1);
  };
  row(0, 0, "Current Time:", lblTime_);
  row(0, 2, "Length:", lblLength_);
  row(1, 0, "File Size:", lblSize_);
  row(1, 2, "Progress:", lblProgress_);
  row(2, 0, "Time Left:", lblRemaining_);
  row(2, 2, "Speed:", lblSpeed_);
  figures->addWidget(new QLabel(QStringLiteral("File:")), 3, 0, Qt::AlignRight | Qt::AlignTop);
  // The file name spans the three columns to the right and wraps, so a long path does not widen
  // the window.
  figures->addWidget(lblOutput_, 3, 1, 1, 3);
  figures->setColumnStretch(1, 1);
  figures->setColumnStretch(3, 1);

  progbarFile_ = new QProgressBar;
  progbarFile_->setObjectName(QStringLiteral("progbarFile"));
  progbarFile_->setRange(0, 100);

  // The files converting at once, shown when a run converts several.
  grpRunning_ = new QGroupBox(QStringLiteral("Converting now"));
  grpRunning_->setObjectName(QStringLiteral("grpRunning"));
  lstRunning_ = new TRunningFiles;
  auto* runningLayout = new QVBoxLayout(grpRunning_);
  runningLayout->setContentsMargins(6, 2, 6, 4);
  runningLayout->addWidget(lstRunning_);
  // A click on a running file's line asks the driver to show that task.
  lstRunning_->OnPick = [this](int task) { PickTask(task); };

  // The whole run.
  lblDone_ = value("lblDone");
  lblFailed_ = value("lblFailed");
  lblLeft_ = value("lblLeft");
  lblElapsed_ = value("lblElapsed");
  lblRunLeft_ = value("lblRunLeft");
  progbarRun_ = new QProgressBar;
  progbarRun_->setObjectName(QStringLiteral("progbarRun"));
  progbarRun_->setRange(0, 100);
  auto* run = new QGroupBox(QStringLiteral("All files"));
  run->setObjectName(QStringLiteral("grpRun"));
  auto* runFigures = new QGridLayout(run);
  runFigures->setContentsMargins(6, 2, 6, 4);
  runFigures->setHorizontalSpacing(8);
  runFigures->setVerticalSpacing(2);
  auto runRow = [runFigures](int r, int c, const char* caption, QLabel* label) {
    runFigures->addWidget(new QLabel(QString::fromLatin1(caption)), r, c, Qt::AlignRight);
    runFigures->addWidget(label, r, c + 1);
  };
  runRow(0, 0, "Done:", lblDone_);
  runRow(0, 2, "Failed:", lblFailed_);
  runRow(0, 4, "Left:", lblLeft_);
  runRow(1, 0, "Elapsed:", lblElapsed_);
  runRow(1, 2, "Time Left:", lblRunLeft_);
  runFigures->addWidget(progbarRun_, 2, 0, 1, 6);
  // Only the value columns stretch, so the captions keep their text width.
  for (int column : {1, 3, 5})
    runFigures->setColumnStretch(column, 1);

  ckOpen_ = new QCheckBox(QStringLiteral("Open the output folder after conversion"));
  ckOpen_->setObjectName(QStringLiteral("ckOpen"));
  ckShutDown_ = new QCheckBox(QStringLiteral("Shut down computer after conversion"));
  ckShutDown_->setObjectName(QStringLiteral("ckShutDown"));

  imgbtnSnap_ = new ui::TImageButton(ui::TGlyph::Snapshot, QStringLiteral("Save snapshot picture"));
  imgbtnSnap_->setObjectName(QStringLiteral("imgbtnSnap"));
  imgbtnSnap_->setEnabled(false);  // until the first picture
  btnPause_ = new QPushButton(QStringLiteral("Pause"));
  btnPause_->setObjectName(QStringLiteral("btnPause"));
  btnResume_ = new QPushButton(QStringLiteral("Resume"));
  btnResume_->setObjectName(QStringLiteral("btnResume"));
  btnCancel_ = new QPushButton(QStringLiteral("Cancel"));
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  // With auto-default off, Enter does not press Pause, Resume or Cancel.
  btnPause_->setAutoDefault(false);
  btnResume_->setAutoDefault(false);
  btnCancel_->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(imgbtnSnap_);
  buttons->addStretch();
  buttons->addWidget(btnPause_);
  buttons->addWidget(btnResume_);
  buttons->addWidget(btnCancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(imgPreview_, 1);
  layout->addLayout(figures);
  layout->addWidget(progbarFile_);
  layout->addWidget(grpRunning_);
  layout->addWidget(run);
  layout->addWidget(ckOpen_);
  layout->addWidget(ckShutDown_);
  layout->addLayout(buttons);

  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  // Ten ticks a second for the picture and the elapsed time.
  timer1_->setInterval(100);
  // A coarse timer may fire up to 5 % late; the live picture keeps its pace.
  timer1_->setTimerType(Qt::PreciseTimer);
  connect(timer1_, &QTimer::timeout, this, &TfrmProgress::Timer1Timer);
  connect(btnPause_, &QPushButton::clicked, this, &TfrmProgress::btnPauseClick);
  connect(btnResume_, &QPushButton::clicked, this, &TfrmProgress::btnResumeClick);
  connect(btnCancel_, &QPushButton::clicked, this, &TfrmProgress::btnCancelClick);
  connect(imgbtnSnap_, &QToolButton::clicked, this, &TfrmProgress::imgbtnSnapClick);
}

void TfrmProgress::ShowRun(TQueueDriver& driver) {
  driver_ = &driver;
  // Flags are reset before exec() because showEvent reads startPending_ and the close path reads
  // the others.
  runEnded_ = false;
  closing_ = false;
  cancelChosen_ = false;
  startPending_ = true;
  const int tasks = static_cast<int>(driver.QueueRows().size());
  // One line per file converted at once: 4 threads and 2 queued files give 2 lines, and an empty
  // queue still gives 1.
  const int places = std::max(1, std::min(driver.ThreadCount(), tasks));
  lstRunning_->Reset(places);
  grpRunning_->setVisible(places > 1);
  runProgress_.Begin(driver.TaskLengths(), places, Clock::now());
  // The lines of the files at once come on top of the window's usual size.
  setMinimumSize(kWidth, kHeight);
  const QSize least = minimumSizeHint();
  setMinimumSize(std::max(kWidth, least.width()), std::max(kHeight, least.height()));
  resize(minimumSize());
  // Blocks until done() or reject() ends the dialog; the timer is stopped after that.
  exec();
  timer1_->stop();
}

void TfrmProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // startPending_ makes FormShow run once per ShowRun, not on later show events of the same run.
  if (startPending_ && driver_ != nullptr) {
    startPending_ = false;
    FormShow();
  }
}

void TfrmProgress::FormShow() {
  ui::TakeSkinTheme(*this);
  // lblRunLeft_ is cleared here because UpdateRunFigures sets it only once a time left is known;
  // the other run labels are overwritten on every update.
  for (QLabel* label : {lblTime_, lblLength_, lblSize_, lblProgress_, lblOutput_, lblRemaining_,
                        lblSpeed_, lblRunLeft_})
    label->clear();
  // Opening the folder is ticked afresh for each run.
  ckOpen_->setChecked(true);
  // Powering off is a choice for one run: a box ticked long ago must not
  // power the machine off after a run in which nobody looked at it.
  ckShutDown_->setChecked(false);
  btnPause_->setEnabled(true);
  btnResume_->setEnabled(false);
  // Nothing to save before the first picture arrives: a snapshot of the bare
  // background would only overwrite the user's earlier snapshot files.
  imgbtnSnap_->setEnabled(false);
  imgPreview_->Clear();
  progbarFile_->setRange(0, 100);
  progbarFile_->setValue(0);
  progbarRun_->setValue(0);
  paceTask_ = -1;
  paused_ = false;
  // The run progress starts again at the moment the run actually starts, with as many places as
  // there are lines.
  runProgress_.Begin(driver_->TaskLengths(), lstRunning_->Lines(), Clock::now());
  UpdateRunFigures();
  // The timer starts before the driver so the first reports find the controls already reset.
  timer1_->start();
  // StartTask(N): up to N tasks at once on worker threads (the preference).
  driver_->StartRun();
  if (OnRunStarted) OnRunStarted();
}

void TfrmProgress::CloseRun() {
  // With runEnded_ set, ConfirmCancel lets a later close pass without a question.
  runEnded_ = true;
  timer1_->stop();
  // Called from the end of the run: nothing is left to stop.
  if (isVisible() && !closing_) done(QDialog::Accepted);
}

void TfrmProgress::SetBarPosition(int percent) {
  progbarFile_->setValue(std::clamp(percent, 0, 100));
}

void TfrmProgress::SetLabels(const TProgressLabels& labels) {
  lblTime_->setText(Q(labels.Time));
  lblLength_->setText(Q(labels.Length));
  lblSize_->setText(Q(labels.Size));
  lblProgress_->setText(Q(labels.Progress));
  lblOutput_->setText(Q(labels.File));
}

bool TfrmProgress::OpenFolderAfterConversion() const {
  return ckOpen_->isChecked();
}

bool TfrmProgress::ShutDownAfterConversion() const {
  return ckShutDown_->isChecked();
}

// The row is not used; tasks are identified by info.TaskIndex.
void TfrmProgress::TaskProgress(int, const engine::TProgressInfo& info) {
  runProgress_.Progress(info.TaskIndex, info.CurrentDuration, info.TotalDuration, Clock::now());
  if (driver_ != nullptr) {
    const std::string caption = driver_->TaskCaption(info.TaskIndex);
    // The line shows only the part after the last '/': "/media/clip.avi" becomes "clip.avi".
    const std::size_t slash = caption.rfind('/');
    lstRunning_->SetTask(info.TaskIndex,
                         Q(slash == std::string::npos ? caption : caption.substr(slash + 1)),
                         ProgressPercent(info.CurrentDuration, info.TotalDuration));
    // Keeps the radio mark on whichever task the driver reports as shown.
    lstRunning_->SetShown(driver_->ShownTask());
    // The speed and time left of the file on show.
    if (info.TaskIndex == driver_->ShownTask()) UpdateEstimate(info);
  }
  UpdateRunFigures();
}

void TfrmProgress::TaskEnded(int, const engine::TTerminateInfo& info) {
  runProgress_.Ended(info.TaskIndex, info.Finished, Clock::now());
  lstRunning_->RemoveTask(info.TaskIndex);
  // If the ended task was the one being timed, the next shown task starts a fresh pace
  // measurement.
  if (info.TaskIndex == paceTask_) paceTask_ = -1;
  if (driver_ != nullptr) lstRunning_->SetShown(driver_->ShownTask());
  UpdateRunFigures();
}

void TfrmProgress::PickTask(int taskIndex) {
  // When the driver refuses the pick, the window stays as it is.
  if (driver_ == nullptr || !driver_->ShowTask(taskIndex)) return;
  lstRunning_->SetShown(taskIndex);
  // The picked file's own pace is measured from its next report on.
  paceTask_ = -1;
  lblRemaining_->clear();
  lblSpeed_->clear();
  // Redraws at once instead of waiting up to 100 ms for the next tick.
  Timer1Timer();
}

void TfrmProgress::UpdateRunFigures() {
  const int count = driver_ != nullptr ? static_cast<int>(driver_->QueueRows().size()) : 0;
  // Without a driver or queue, only the title is reset and the labels keep their text.
  if (count <= 0) {
    setWindowTitle(QStringLiteral("Progress"));
    return;
  }
  const TRunProgress::TFigures figures = runProgress_.Figures(Clock::now());
  lblDone_->setText(QString::number(figures.Done));
  lblFailed_->setText(QString::number(figures.Failed));
  lblLeft_->setText(QString::number(figures.Left));
  // Elapsed time is rounded down (59.9 s shows as 59 s), while the time left is rounded to the
  // nearest second.
  lblElapsed_->setText(ui::TimeText(static_cast<std::int64_t>(std::floor(figures.ElapsedSeconds))));
  if (figures.SecondsLeft)
    lblRunLeft_->setText(
        ui::TimeText(static_cast<std::int64_t>(std::nearbyint(*figures.SecondsLeft))));
  progbarRun_->setValue(figures.Percent);
  // For example "42% - Progress", so the percentage shows in the taskbar too.
  setWindowTitle(QStringLiteral("%1% - Progress").arg(figures.Percent));
}

void TfrmProgress::UpdateEstimate(const engine::TProgressInfo& info) {
  const Clock::time_point now = Clock::now();
  // The first report of a task only records the starting point; speed needs two points.
  if (info.TaskIndex != paceTask_) {
    paceTask_ = info.TaskIndex;
    paceStart_ = now;
    paceMediaStart_ = info.CurrentDuration;
    pausedFor_ = {};
    lblRemaining_->clear();
    lblSpeed_->clear();
    return;
  }
  // The pause time is subtracted from the wall time, so a pause does not lower the speed shown.
  const double wall = std::chrono::duration<double>(now - paceStart_ - pausedFor_).count();
  const double media = static_cast<double>(info.CurrentDuration - paceMediaStart_) / 1e6;
  // Under 0.2 s of wall time, or with no media progress, the previous figures stay.
  if (wall < 0.2 || media <= 0) return;
  const double speed = media / wall;
  // Worked example: 30 s of media in 12 s gives "2.50x real time"; from 10x upward one decimal is
  // shown, as in "12.3x".
  lblSpeed_->setText(QStringLiteral("%1x real time").arg(speed, 0, 'f', speed < 10 ? 2 : 1));
  if (info.TotalDuration > 0) {
    // Continuing the example: 120 s total, 30 s done, 90 s left at 2.5x gives 36 s.
    const double left =
        std::max<double>(0, static_cast<double>(info.TotalDuration - info.CurrentDuration)) / 1e6;
    lblRemaining_->setText(
        ui::TimeText(static_cast<std::int64_t>(std::nearbyint(std::max(0.0, left / speed)))));
  }
}

void TfrmProgress::btnPauseClick() {
  if (driver_ != nullptr) driver_->PauseRun();
  // A second Pause press keeps the first pause's start time.
  if (!paused_) {
    paused_ = true;
    pausedAt_ = Clock::now();
    runProgress_.Pause(pausedAt_);
  }
  btnPause_->setEnabled(false);
  btnResume_->setEnabled(true);
}

void TfrmProgress::btnResumeClick() {
  if (driver_ != nullptr) driver_->ResumeRun();
  if (paused_) {
    paused_ = false;
    const Clock::time_point now = Clock::now();
    // Added up across pauses so UpdateEstimate can subtract the total.
    pausedFor_ += now - pausedAt_;
    runProgress_.Resume(now);
  }
  btnPause_->setEnabled(true);
  btnResume_->setEnabled(false);
}

void TfrmProgress::btnCancelClick() {
  // The button is the explicit choice: no question.
  cancelChosen_ = true;
  close();
}

bool TfrmProgress::ConfirmCancel() {
  // A "yes" is remembered, so a second route to closing in the same run does not ask again.
  if (runEnded_ || closing_ || cancelChosen_ || driver_ == nullptr) return true;
  cancelChosen_ = prompts_.AskYesNo("Warning", kCancelQuestion);
  return cancelChosen_;
}

void TfrmProgress::FormCloseQuery() {
  // closing_ makes a repeated close do nothing, and it stops CloseRun from finishing the dialog
  // during the stop.
  if (closing_) return;
  closing_ = true;
  timer1_->stop();
  // Stopping waits for the running task; the end of the run arrives
  // meanwhile and closes nothing twice.
  if (!runEnded_ && driver_ != nullptr) {
    // A paused run is resumed before StopRun.
    if (paused_) driver_->ResumeRun();
    driver_->StopRun();
  }
}

void TfrmProgress::closeEvent(QCloseEvent* event) {
  // The title bar's close button discards the file being converted: it asks.
  if (!ConfirmCancel()) {
    // Declining the question keeps the window and the run going.
    event->ignore();
    return;
  }
  FormCloseQuery();
  event->accept();
  QDialog::closeEvent(event);
}

void TfrmProgress::reject() {
  // Escape asks as the title bar does.
  if (!ConfirmCancel()) return;
  FormCloseQuery();
  // Ends exec() with Rejected.
  QDialog::reject();
}

void TfrmProgress::Timer1Timer() {
  if (driver_ == nullptr) return;
  // The run's elapsed time goes on between the reports.
  if (!runEnded_) UpdateRunFigures();
  const platform::Bitmap24& picture = driver_->LastPreviewBitmap();
  // With no picture yet, the canvas keeps the background and the snapshot button stays off.
  if (picture.width() <= 0 || picture.height() <= 0) return;
  QImage& canvas = imgPreview_->Canvas();
  if (canvas.isNull()) return;
  // The background is filled first so the bands around the fitted picture show it.
  canvas.fill(kPreviewBackground);
  const QRect target =
      FitPictureRect(picture.width(), picture.height(), canvas.width(), canvas.height());
  if (!target.isEmpty()) {
    // This QImage constructor uses the bitmap's bytes without copying them, so it must not outlive
    // picture; the stride is the bitmap's bytes per line.
    const QImage source(picture.data(), picture.width(), picture.height(), picture.stride(),
                        QImage::Format_BGR888);
    QPainter painter(&canvas);
    // Smooth scaling, because the picture is scaled to the area's size.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, source);
  }
  imgbtnSnap_->setEnabled(true);
  imgPreview_->update();
}

void TfrmProgress::imgbtnSnapClick() {
  if (driver_ == nullptr) return;
  const platform::Bitmap24& picture = driver_->LastPreviewBitmap();
  if (picture.empty() || imgPreview_->Canvas().isNull()) return;
  // The full picture at the encoder's preview size, and what the window shows.
  const platform::Bitmap24 full = picture;
  // The small picture is the canvas as shown, bands included.
  const platform::Bitmap24 small = ui::ToBitmap(imgPreview_->Canvas());
  // The settings are read at click time, so the current snapshot settings apply.
  profiles::IniFile settings = settings_();
  // A write error reaches the application's exception handler.
  SaveSnapshots(settings, full, small, prompts_);
}

}  // namespace app::windows
