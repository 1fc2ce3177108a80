#pragma once

// The trim editor: plays one source file in its own preview and lets the
// user choose, on a range bar under it, the part of the file that is
// converted (a start and an end in whole seconds). The window reads the
// file's trim values when it opens and hands back what OK chose; the caller
// stores them in the job record and the list row.

#include <QDialog>
#include <cstdint>
#include <string>

#include "editors/TrimValues.h"
#include "media/player/RERededu.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {
class TImageButton;
class TRangeBar;
class TTrackBar;
class TVideoPanel;
}  // namespace ui

namespace editors::dialogs {

// The file the editor works on.
struct TTrimSubject {
  std::string SourceFile;
  std::int64_t TrimStart = 0;   // µs
  std::int64_t TrimLength = 0;  // µs
  // No row had the focus, so the list's first row was taken.
  bool FirstRowFallback = false;
  // The settings' "mute": the preview plays without sound.
  bool Mute = false;
};

class TfrmTrim : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmTrim(QWidget* parent = nullptr);
  ~TfrmTrim() override;

  // Shows the editor modally on the subject. True when the user chose OK;
  // Outcome() then holds what is to be stored.
  bool Edit(const TTrimSubject& subject);
  // The file for the next showing (Edit sets it; a test may show the window itself).
  void SetSubject(const TTrimSubject& subject);
  const TTrimOutcome& Outcome() const { return outcome_; }

  // ---- handlers ---------------------------------------------------------------------
  void FormShow();
  void imgbtnPlayClick();
  void imgbtnpauseClick();
  void imgbtnStopClick();
  void btnDefaultClick();
  void btnOkClick();
  // Keys: Space plays or pauses, I and O set the start and the end at the
  // current position, Left and Right step one second back and forward.
  void SetStartHere();
  void SetEndHere();
  void StepBy(int seconds);
  void PlayOrPause();

  // ---- for tests --------------------------------------------------------------------
  media::TRERededu& Player() { return RERededu_; }
  ui::TVideoPanel* imgPreview() const { return imgPreview_; }
  ui::TTrackBar* trcPreview() const { return trcPreview_; }
  ui::TRangeBar* trcPosition() const { return trcPosition_; }
  ui::TImageButton* imgbtnPlay() const { return imgbtnPlay_; }
  ui::TImageButton* imgbtnpause() const { return imgbtnpause_; }
  ui::TImageButton* imgbtnStop() const { return imgbtnStop_; }
  QLineEdit* edtStart() const { return edtStart_; }
  QLineEdit* edtTrimLength() const { return edtTrimLength_; }
  QLabel* lblTime() const { return lblTime_; }
  QLabel* lblPTS() const { return lblPTS_; }
  QPushButton* btnOk() const { return btnOk_; }
  QPushButton* btnCancel() const { return btnCancel_; }
  QPushButton* btnDefault() const { return btnDefault_; }
  std::int64_t StartSec() const { return startSec_; }
  std::int64_t EndSec() const { return endSec_; }
  std::int64_t DurationSec() const { return durationSec_; }
  bool Stopped() const { return stopped_; }
  bool Paused() const { return paused_; }
  // Why the preview shows nothing (the file could not be opened, the codec
  // libraries are missing); empty while it plays.
  QString PreviewProblem() const;
  // Runs after each seek that followed a press on one of the bars (tests wait for it).
  std::function<void(std::int64_t target)> OnSeekAfterDrag;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  void BuildForm();
  bool OpenPreview();
  void ShowPlaying();
  void ShowNotPlaying();
  void RERededuFileOpen(std::int64_t duration);
  void RERededuPosition(std::int64_t pts);
  void RERededuState(media::TPlayState state);
  void SeekAfterDrag();
  void ShowRange();
  void StartChanged(std::int64_t seconds);
  void EndChanged(std::int64_t seconds);
  void ClosePlayer(bool wait);

  TTrimSubject subject_;
  TTrimOutcome outcome_;
  std::int64_t startSec_ = 0;
  std::int64_t endSec_ = 0;
  std::int64_t durationSec_ = 0;
  std::int64_t durationUS_ = 0;
  bool previewDrag_ = false;
  bool rangeDrag_ = false;
  bool stopped_ = true;
  bool paused_ = false;
  QString problem_;

  ui::TVideoPanel* imgPreview_ = nullptr;
  ui::TTrackBar* trcPreview_ = nullptr;
  ui::TRangeBar* trcPosition_ = nullptr;
  ui::TImageButton* imgbtnPlay_ = nullptr;
  ui::TImageButton* imgbtnpause_ = nullptr;
  ui::TImageButton* imgbtnStop_ = nullptr;
  QLineEdit* edtStart_ = nullptr;
  QLineEdit* edtTrimLength_ = nullptr;
  QLabel* lblTime_ = nullptr;
  QLabel* lblPTS_ = nullptr;
  QLabel* lblProblem_ = nullptr;
  QPushButton* btnOk_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QPushButton* btnDefault_ = nullptr;

  // Last, so that it is closed (and its events stopped) before the widgets
  // its handlers touch go.
  media::TRERededu RERededu_;
};

}  // namespace editors::dialogs
