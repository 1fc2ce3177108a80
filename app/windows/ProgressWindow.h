#pragma once

// TfrmProgress: the modal window of a conversion run. Showing it starts the
// run; it shows the shown task's figures, a live picture of the frames being
// converted, the estimated time left and speed, the files converting at once
// each with its own bar (the user picks the one shown), the whole run's
// figures (files done, failed and left, elapsed time, time left, its bar),
// and offers Pause, Resume, Cancel (for the whole run), a snapshot and the two
// completion choices.

#include <QDialog>
#include <QImage>
#include <chrono>
#include <cstdint>
#include <functional>

#include "app/ProgressView.h"
#include "app/RunProgress.h"
#include "platform/Bitmap24.h"
#include "profiles/IniFile.h"
#include "profiles/UserPrompts.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ui {
class TImageButton;
}

namespace app::windows {

class TRunningFiles;

// The question before Escape or the title bar cancels a running conversion.
inline constexpr const char* kCancelQuestion =
    "Cancel the conversion? The file being converted is not finished and will be removed.";

// The background of the live picture: RGB(166, 202, 240).
inline constexpr QRgb kPreviewBackground = 0xFFA6CAF0;

// Where a picture of sw x sh goes in an area of dw x dh with its aspect
// kept and centred: the full width with equal bands above and below when it
// is wider in proportion, else the full height with equal bands left and
// right; the band is rounded to the nearest pixel, halves to even. Empty when
// the picture or the area has no pixels.
QRect FitPictureRect(int sw, int sh, int dw, int dh);

// The picture area: shows its canvas.
class TPreviewImage : public QWidget {
 public:
  explicit TPreviewImage(QWidget* parent = nullptr);
  QImage& Canvas() { return canvas_; }
  // Makes the canvas the widget's size and fills it with the background.
  void Clear();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage canvas_;
};

class TfrmProgress : public QDialog, public TProgressView {
  Q_OBJECT
 public:
  // `settings` gives the settings file (for the snapshot settings) at the
  // time of a snapshot; `prompts` shows the snapshot folder's warning.
  TfrmProgress(std::function<profiles::IniFile()> settings, profiles::UserPrompts& prompts,
               QWidget* parent = nullptr);

  // ---- TProgressView -------------------------------------------------------------
  void ShowRun(TQueueDriver& driver) override;
  void CloseRun() override;
  void SetBarPosition(int percent) override;
  void SetLabels(const TProgressLabels& labels) override;
  bool OpenFolderAfterConversion() const override;
  bool ShutDownAfterConversion() const override;
  void TaskProgress(int row, const engine::TProgressInfo& info) override;
  void TaskEnded(int row, const engine::TTerminateInfo& info) override;

  // ---- handlers ----------------------------------------------------------------------
  void FormShow();
  void btnPauseClick();
  void btnResumeClick();
  void btnCancelClick();
  void imgbtnSnapClick();
  void Timer1Timer();
  // Closing by any means while the run goes on stops it, waiting; the close
  // always proceeds.
  void FormCloseQuery();

  // ---- for tests ---------------------------------------------------------------------
  // Follows the driver's pictures without showing a run.
  void AttachDriver(TQueueDriver& driver) { driver_ = &driver; }
  // Runs when the window has been shown and the run started.
  std::function<void()> OnRunStarted;
  TPreviewImage* imgPreview() const { return imgPreview_; }
  QLabel* lblTime() const { return lblTime_; }
  QLabel* lblLength() const { return lblLength_; }
  QLabel* lblSize() const { return lblSize_; }
  QLabel* lblProgress() const { return lblProgress_; }
  QLabel* lblOutput() const { return lblOutput_; }
  QLabel* lblRemaining() const { return lblRemaining_; }
  QLabel* lblSpeed() const { return lblSpeed_; }
  QLabel* lblDone() const { return lblDone_; }
  QLabel* lblFailed() const { return lblFailed_; }
  QLabel* lblLeft() const { return lblLeft_; }
  QLabel* lblElapsed() const { return lblElapsed_; }
  QLabel* lblRunLeft() const { return lblRunLeft_; }
  QProgressBar* progbarRun() const { return progbarRun_; }
  QGroupBox* grpRunning() const { return grpRunning_; }
  TRunningFiles* lstRunning() const { return lstRunning_; }
  QProgressBar* progbarFile() const { return progbarFile_; }
  QPushButton* btnPause() const { return btnPause_; }
  QPushButton* btnResume() const { return btnResume_; }
  QPushButton* btnCancel() const { return btnCancel_; }
  QCheckBox* ckOpen() const { return ckOpen_; }
  QCheckBox* ckShutDown() const { return ckShutDown_; }
  ui::TImageButton* imgbtnSnap() const { return imgbtnSnap_; }
  QTimer* Timer1() const { return timer1_; }
  // The whole run's figures as the labels show them (the queue bench samples
  // the time left from here).
  const TRunProgress& RunProgress() const { return runProgress_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  // True when the run may be cancelled: asked for Escape and the title bar
  // while the run goes on, not for the Cancel button.
  bool ConfirmCancel();
  void UpdateEstimate(const engine::TProgressInfo& info);
  // The whole run's labels and bar, and the window's title.
  void UpdateRunFigures();
  // The user picked a running file: its picture and figures are shown.
  void PickTask(int taskIndex);

  std::function<profiles::IniFile()> settings_;
  profiles::UserPrompts& prompts_;
  TQueueDriver* driver_ = nullptr;
  bool runEnded_ = true;
  bool closing_ = false;
  bool startPending_ = false;
  bool cancelChosen_ = false;

  // The running task's pace: media time against wall time without pauses.
  using Clock = std::chrono::steady_clock;
  int paceTask_ = -1;
  Clock::time_point paceStart_{};
  std::int64_t paceMediaStart_ = 0;
  Clock::duration pausedFor_{};
  Clock::time_point pausedAt_{};
  bool paused_ = false;
  TRunProgress runProgress_;

  TPreviewImage* imgPreview_ = nullptr;
  QLabel* lblTime_ = nullptr;
  QLabel* lblLength_ = nullptr;
  QLabel* lblSize_ = nullptr;
  QLabel* lblProgress_ = nullptr;
  QLabel* lblOutput_ = nullptr;
  QLabel* lblRemaining_ = nullptr;
  QLabel* lblSpeed_ = nullptr;
  QProgressBar* progbarFile_ = nullptr;
  QLabel* lblDone_ = nullptr;
  QLabel* lblFailed_ = nullptr;
  QLabel* lblLeft_ = nullptr;
  QLabel* lblElapsed_ = nullptr;
  QLabel* lblRunLeft_ = nullptr;
  QProgressBar* progbarRun_ = nullptr;
  QGroupBox* grpRunning_ = nullptr;
  TRunningFiles* lstRunning_ = nullptr;
  QPushButton* btnPause_ = nullptr;
  QPushButton* btnResume_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QCheckBox* ckOpen_ = nullptr;
  QCheckBox* ckShutDown_ = nullptr;
  ui::TImageButton* imgbtnSnap_ = nullptr;
  QTimer* timer1_ = nullptr;
};

}  // namespace app::windows
