#pragma once

// The crop editor: a rectangle over a still of one source file chooses the
// margins cut away from every frame, and four bars its brightness, contrast,
// saturation and exposure. The right side shows, ten times a second, the
// frame as the conversion will write it. The window reads the job's values
// when it opens and hands back what OK chose; the caller stores them in the
// job record.

#include <QDialog>
#include <QImage>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "editors/CropGeometry.h"
#include "media/player/RERededu.h"
#include "platform/Bitmap24.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace ui {
class TImageButton;
class TRectTracker;
class TTrackBar;
class TVideoPanel;
}  // namespace ui

namespace editors::dialogs {

// What the editor shows and OK hands back: the job record's crop and effect
// fields.
struct TCropValues {
  std::string ZoomMode = "full";
  std::int32_t ViewCropTop = 0;  // margins of the fitted picture (preview pixels)
  std::int32_t ViewCropLeft = 0;
  std::int32_t ViewCropBottom = 0;
  std::int32_t ViewCropRight = 0;
  std::int32_t CropTop = 0;  // margins of the source picture, even
  std::int32_t CropLeft = 0;
  std::int32_t CropBottom = 0;
  std::int32_t CropRight = 0;
  std::int32_t Brightness = 255;
  std::int32_t Contrast = 0;
  std::int32_t Saturation = 255;
  std::int32_t Exposure = 0;
  bool ProcessText = false;
  bool ProcessImage = false;
  bool operator==(const TCropValues&) const = default;
};

// The file the editor works on, with the sound settings of the preview and
// where changes to them go at once.
struct TCropSubject {
  std::string SourceFile;
  TCropValues Values;
  int Volume = 0;  // the settings' "volume" as stored
  bool Mute = false;
  std::function<void(int volume)> StoreVolume;
  std::function<void(bool mute)> StoreMute;
};

class TfrmCrop : public QDialog {
  Q_OBJECT
 public:
  // The fitted pictures' boxes and their background.
  static constexpr int kImageWidth = 420;
  static constexpr int kImageHeight = 303;
  static constexpr QRgb kBackground = 0xFFA6CAF0;
  static constexpr int kRefreshMs = 100;

  explicit TfrmCrop(QWidget* parent = nullptr);
  ~TfrmCrop() override;

  // Shows the editor modally on the subject. True when the user chose OK;
  // Outcome() then holds what is to be stored.
  bool Edit(const TCropSubject& subject);
  void SetSubject(const TCropSubject& subject);
  const TCropValues& Outcome() const { return outcome_; }

  // ---- handlers ---------------------------------------------------------------------
  void FormShow();
  void imgbtnPlayClick();
  void imgbtnpauseClick();
  void imgbtnStopClick();
  void imgbtnMuteClick();
  void btnCropResetClick();
  void btnEffectResetClick();
  void btnOkClick();
  // A margin set by the program (not during a drag): side 0 top, 1 left,
  // 2 right, 3 bottom.
  void MarginChanged(int side, int value);
  // Redraws both pictures from the latest frame (the timer's work).
  void Timer1Timer();

  // ---- for tests --------------------------------------------------------------------
  media::TRERededu& Player() { return RERededu_; }
  ui::TRectTracker* RectTracker() const { return RectTracker_; }
  QLabel* imgPreview() const { return imgPreview_; }
  QLabel* imgOutput() const { return imgOutput_; }
  QWidget* PicturePane() const { return picturePane_; }
  QSpinBox* spedUp() const { return spedUp_; }
  QSpinBox* spedLeft() const { return spedLeft_; }
  QSpinBox* spedRight() const { return spedRight_; }
  QSpinBox* spedDown() const { return spedDown_; }
  QComboBox* cmbZoom() const { return cmbZoom_; }
  QTabWidget* pageEdit() const { return pageEdit_; }
  ui::TTrackBar* trcBrightness() const { return trcBrightness_; }
  ui::TTrackBar* trcContrast() const { return trcContrast_; }
  ui::TTrackBar* trcSaturation() const { return trcSaturation_; }
  ui::TTrackBar* trcExposure() const { return trcExposure_; }
  QSpinBox* spedtBrightness() const { return spedtBrightness_; }
  QSpinBox* spedtContrast() const { return spedtContrast_; }
  QSpinBox* spedtSaturation() const { return spedtSaturation_; }
  QSpinBox* spedtExposure() const { return spedtExposure_; }
  QCheckBox* chkProcessText() const { return chkProcessText_; }
  QCheckBox* chkProcessImage() const { return chkProcessImage_; }
  ui::TTrackBar* trcPreview() const { return trcPreview_; }
  ui::TTrackBar* trcVolume() const { return trcVolume_; }
  ui::TImageButton* imgbtnPlay() const { return imgbtnPlay_; }
  ui::TImageButton* imgbtnpause() const { return imgbtnpause_; }
  ui::TImageButton* imgbtnStop() const { return imgbtnStop_; }
  ui::TImageButton* imgbtnMute() const { return imgbtnMute_; }
  QLabel* lblTime() const { return lblTime_; }
  QLabel* lblPTS() const { return lblPTS_; }
  QPushButton* btnOk() const { return btnOk_; }
  QPushButton* btnCancel() const { return btnCancel_; }
  QPushButton* btnDefault() const { return btnDefault_; }
  // The fitted picture in the pane's coordinates (the tracker's parent).
  editors::TFitRect PictureArea() const { return area_; }
  int SourceWidth() const { return srcW_; }
  int SourceHeight() const { return srcH_; }
  // The source margins as they stand (top, left, bottom, right).
  std::int32_t CropTop() const { return cropTop_; }
  std::int32_t CropLeft() const { return cropLeft_; }
  std::int32_t CropBottom() const { return cropBottom_; }
  std::int32_t CropRight() const { return cropRight_; }
  // The last output picture at the frame's own size (cropped, with the
  // effects), and the time of the frame it came from (-1 before the first).
  platform::Bitmap24 OutputBitmap() const;
  std::int64_t OutputPts() const;
  // How many times the timer has drawn a frame.
  int Refreshes() const { return refreshes_; }
  bool Stopped() const { return stopped_; }
  bool Paused() const { return paused_; }
  // Why the preview shows nothing; empty while it plays.
  QString PreviewProblem() const { return problem_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  void BuildForm();
  QWidget* BuildCropPage();
  QWidget* BuildEffectPage();
  bool OpenPreview();
  void ShowNotPlaying();
  void ShowFrame(const platform::Bitmap24& frame);
  void DrawFitted(QLabel* image, const platform::Bitmap24& bitmap);
  void ClearImage(QLabel* image);
  void SetCropEnabled(bool enabled);
  void PlaceTracker();
  void TrackerDragged();
  void TrackerReleased();
  void RecomputeSourceMargins();
  void SetEffects(const TCropValues& values);
  void RERededuFileOpen(std::int64_t duration);
  void RERededuHook(platform::Bitmap24& bitmap, std::int64_t pts);
  void RERededuPosition(std::int64_t pts);
  void RERededuState(media::TPlayState state);
  void VolumeChanged(int volume);
  void SeekAfterDrag();
  void ClosePlayer(bool wait);
  int Margin(int side) const;
  void ShowMargin(int side, int value);

  TCropSubject subject_;
  TCropValues outcome_;
  editors::TFitRect area_;
  int srcW_ = 0;
  int srcH_ = 0;
  int accepted_[4] = {0, 0, 0, 0};  // top, left, right, bottom
  std::int32_t cropTop_ = 0;
  std::int32_t cropLeft_ = 0;
  std::int32_t cropBottom_ = 0;
  std::int32_t cropRight_ = 0;
  QRect pressed_;
  bool dragging_ = false;
  // Read by the hook on the player's video thread.
  std::atomic<bool> stopped_{true};
  std::atomic<bool> paused_{true};
  bool previewDrag_ = false;
  bool hasVideo_ = false;
  std::int64_t durationUS_ = 0;
  int refreshes_ = 0;
  QString problem_;

  // The frame the hook copied last, guarded by frameMutex_ (the hook runs
  // on the player's video thread).
  mutable std::mutex frameMutex_;
  platform::Bitmap24 latest_;
  std::int64_t latestPts_ = -1;
  bool frameArrived_ = false;
  platform::Bitmap24 output_;  // main thread
  std::int64_t outputPts_ = -1;

  QWidget* picturePane_ = nullptr;
  QLabel* imgPreview_ = nullptr;
  QLabel* imgOutput_ = nullptr;
  ui::TRectTracker* RectTracker_ = nullptr;
  ui::TVideoPanel* pan1_ = nullptr;
  QTimer* Timer1_ = nullptr;
  QTabWidget* pageEdit_ = nullptr;
  QSpinBox* spedUp_ = nullptr;
  QSpinBox* spedLeft_ = nullptr;
  QSpinBox* spedRight_ = nullptr;
  QSpinBox* spedDown_ = nullptr;
  QPushButton* btnCropReset_ = nullptr;
  QComboBox* cmbZoom_ = nullptr;
  ui::TTrackBar* trcBrightness_ = nullptr;
  ui::TTrackBar* trcContrast_ = nullptr;
  ui::TTrackBar* trcSaturation_ = nullptr;
  ui::TTrackBar* trcExposure_ = nullptr;
  QSpinBox* spedtBrightness_ = nullptr;
  QSpinBox* spedtContrast_ = nullptr;
  QSpinBox* spedtSaturation_ = nullptr;
  QSpinBox* spedtExposure_ = nullptr;
  QPushButton* btnEffectReset_ = nullptr;
  QCheckBox* chkProcessText_ = nullptr;
  QCheckBox* chkProcessImage_ = nullptr;
  ui::TTrackBar* trcPreview_ = nullptr;
  ui::TTrackBar* trcVolume_ = nullptr;
  ui::TImageButton* imgbtnPlay_ = nullptr;
  ui::TImageButton* imgbtnpause_ = nullptr;
  ui::TImageButton* imgbtnStop_ = nullptr;
  ui::TImageButton* imgbtnMute_ = nullptr;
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
