#pragma once

// The watermark editor ("Water Mark"): the job's source plays in a preview
// and every watermark item lies over it as a layer that the mouse moves and
// resizes. Text and picture items are added, ordered, deleted, styled and
// timed here; OK hands back the whole list of items for the job record,
// Cancel hands back nothing.

#include <QDialog>
#include <QImage>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "editors/WaterMark.h"
#include "editors/WatermarkTimes.h"
#include "media/player/RERededu.h"
#include "platform/Bitmap24.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QToolButton;

namespace ui {
class TImageButton;
class TLayeredView;
class TRangeBar;
class TTrackBar;
class TVideoPanel;
}  // namespace ui

namespace editors::dialogs {

// The job the editor works on: its source, its items and the crop margins
// drawn over the preview (source pixels).
struct TWaterMarkSubject {
  std::string SourceFile;
  std::vector<TWmRec> Items;
  std::int32_t CropTop = 0;
  std::int32_t CropLeft = 0;
  std::int32_t CropBottom = 0;
  std::int32_t CropRight = 0;
  bool Mute = false;
  // Opens the manual at its watermark section (the Help button).
  std::function<void()> OpenHelp;
};

class TfrmWaterMark : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kRefreshMs = 40;
  static constexpr int kDefaultSizeIndex = 19;  // "26"
  static constexpr int kDefaultTextColour = 12;
  static constexpr int kDefaultBackColour = 2;
  static constexpr int kDefaultTransparency = 125;
  // The colour lists' entries, 0xRRGGBB.
  static const std::vector<std::uint32_t>& Colours();

  explicit TfrmWaterMark(QWidget* parent = nullptr);
  ~TfrmWaterMark() override;

  // Shows the editor modally. True when the user chose OK; Outcome() then
  // holds the job's new items.
  bool Edit(const TWaterMarkSubject& subject);
  void SetSubject(const TWaterMarkSubject& subject);
  const std::vector<TWmRec>& Outcome() const { return outcome_; }

  // ---- commands ---------------------------------------------------------------------
  void btnAddTextClick();
  // Asks for the picture file; AddImageFile does the rest.
  void btnAddImageClick();
  // Adds a picture item; false (with the reason shown) when the file cannot
  // be taken.
  bool AddImageFile(const QString& path);
  void btnUpClick();
  void btnDownClick();
  void btnDeleteClick();
  void btnPlayClick();
  void btnPauseClick();
  void btnOkClick();
  void SelectItem(int index);
  // The time-range arrow buttons: start or end, by delta seconds.
  void StepStartClick(int delta);
  void StepEndClick(int delta);
  // Moves the selected layer by dx, dy frame pixels (the arrow keys).
  void Nudge(int dx, int dy);
  // Changes the selected text item's text (the inline field does this).
  void SetItemText(const QString& text);
  // Opens the inline field over the selected text entry.
  void EditItemText();

  // ---- for tests --------------------------------------------------------------------
  media::TRERededu& Player() { return RERededu_; }
  ui::TLayeredView* View() const { return view_; }
  QListWidget* lstItems() const { return lstItems_; }
  QLineEdit* edtInline() const { return edtInline_; }
  ui::TTrackBar* trcLeft() const { return trcLeft_; }
  ui::TTrackBar* trcTop() const { return trcTop_; }
  ui::TTrackBar* trcTransparency() const { return trcTransparency_; }
  ui::TRangeBar* rngTime() const { return rngTime_; }
  QLineEdit* edtStart() const { return edtStart_; }
  QLineEdit* edtEnd() const { return edtEnd_; }
  QComboBox* cmbFont() const { return cmbFont_; }
  QComboBox* cmbSize() const { return cmbSize_; }
  QComboBox* cmbTextColor() const { return cmbTextColor_; }
  QComboBox* cmbBackColor() const { return cmbBackColor_; }
  QCheckBox* chkBackground() const { return chkBackground_; }
  QCheckBox* chkBold() const { return chkBold_; }
  QCheckBox* chkItalic() const { return chkItalic_; }
  QCheckBox* chkUnderline() const { return chkUnderline_; }
  QCheckBox* chkStrikeout() const { return chkStrikeout_; }
  QPushButton* btnAddText() const { return btnAddText_; }
  QPushButton* btnAddImage() const { return btnAddImage_; }
  QPushButton* btnUp() const { return btnUp_; }
  QPushButton* btnDown() const { return btnDown_; }
  QPushButton* btnDelete() const { return btnDelete_; }
  QPushButton* btnOk() const { return btnOk_; }
  QPushButton* btnCancel() const { return btnCancel_; }
  ui::TImageButton* btnPlay() const { return btnPlay_; }
  ui::TImageButton* btnPause() const { return btnPause_; }
  ui::TTrackBar* trcPreview() const { return trcPreview_; }
  QLabel* lblTime() const { return lblTime_; }
  QLabel* lblTotal() const { return lblTotal_; }
  // The items as OK would store them now.
  std::vector<TWmRec> Items() const;
  int ItemCount() const { return static_cast<int>(items_.size()); }
  int Selected() const;
  int LayerOf(int index) const;
  int FrameWidth() const { return frameW_; }
  int FrameHeight() const { return frameH_; }
  std::int64_t DurationUS() const { return durationUS_; }
  // The time of the frame the view shows (-1 before the first) and how many
  // frames it has shown.
  std::int64_t ShownPts() const { return shownPts_; }
  int Refreshes() const { return refreshes_; }
  // Why the preview shows nothing; empty while it plays.
  QString PreviewProblem() const { return problem_; }
  // The last message shown to the user (a picture that cannot be taken).
  QString LastMessage() const { return lastMessage_; }
  // Whether the file has been opened in the preview (or given up on).
  bool Ready() const { return ready_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  // The editor's working copy of one item (the entry's text is the text of
  // a text item).
  struct TWmItemRec {
    int Layer = -1;
    TWmFont Font;
    std::uint32_t BackColor = 0;
    bool BackOn = false;
    std::string ImageFile;
    TSecondRange Range;
    int Kind = kWmText;
  };

  void BuildForm();
  QWidget* BuildItemControls();
  void FormShow();
  void OpenPreview();
  void RebuildItems();
  void ShowItemSettings();
  void SetItemControlsEnabled(bool enabled);
  void SetTextControlsEnabled(bool enabled);
  TWmFont ChosenFont() const;
  TWmRec TextRecord(int index) const;
  void RenderTextLayer(int index);
  void TextStyleChanged();
  void AddItem(const QString& entry, const TWmItemRec& item);
  void ShowRange();
  void RangeChanged(const TSecondRange& range);
  void LayerPressed(int layer);
  void LayerChanged(int layer);
  void PositionBarMoved(bool horizontal, int value);
  void TransparencyMoved(int value);
  void Timer1Timer();
  void ApplyVisibility(std::int64_t pts);
  void WaitWhileBusy();
  void ShowMessage(const QString& text);
  void RERededuFileOpen(std::int64_t duration, int width, int height);
  void RERededuHook(platform::Bitmap24& bitmap, std::int64_t pts);
  void RERededuPosition(std::int64_t pts);
  void RERededuState(media::TPlayState state);
  void PreviewPressed(int position);
  QPointF CentredOrigin(QSizeF size) const;

  TWaterMarkSubject subject_;
  std::vector<TWmRec> outcome_;
  std::vector<TWmItemRec> items_;  // parallel to the list's entries
  int frameW_ = 0;
  int frameH_ = 0;
  std::int64_t durationUS_ = 0;
  bool busy_ = false;
  bool updatingControls_ = false;
  bool ready_ = false;
  std::atomic<bool> hookOn_{true};  // read by the hook on the video thread
  std::atomic<bool> playing_{false};
  std::int64_t shownPts_ = -1;
  int refreshes_ = 0;
  QString problem_;
  QString lastMessage_;

  // The frame the hook copied last, guarded by frameMutex_ (the hook runs
  // on the player's video thread).
  std::mutex frameMutex_;
  platform::Bitmap24 latest_;
  std::int64_t latestPts_ = -1;
  bool frameArrived_ = false;

  ui::TLayeredView* view_ = nullptr;
  ui::TVideoPanel* pan1_ = nullptr;
  QTimer* Timer1_ = nullptr;
  QListWidget* lstItems_ = nullptr;
  QLineEdit* edtInline_ = nullptr;
  QPushButton* btnAddText_ = nullptr;
  QPushButton* btnAddImage_ = nullptr;
  QPushButton* btnUp_ = nullptr;
  QPushButton* btnDown_ = nullptr;
  QPushButton* btnDelete_ = nullptr;
  ui::TTrackBar* trcLeft_ = nullptr;
  ui::TTrackBar* trcTop_ = nullptr;
  ui::TTrackBar* trcTransparency_ = nullptr;
  ui::TRangeBar* rngTime_ = nullptr;
  QLineEdit* edtStart_ = nullptr;
  QLineEdit* edtEnd_ = nullptr;
  QToolButton* btnStartDown_ = nullptr;
  QToolButton* btnStartUp_ = nullptr;
  QToolButton* btnEndDown_ = nullptr;
  QToolButton* btnEndUp_ = nullptr;
  QComboBox* cmbFont_ = nullptr;
  QComboBox* cmbSize_ = nullptr;
  QComboBox* cmbTextColor_ = nullptr;
  QComboBox* cmbBackColor_ = nullptr;
  QCheckBox* chkBackground_ = nullptr;
  QCheckBox* chkBold_ = nullptr;
  QCheckBox* chkItalic_ = nullptr;
  QCheckBox* chkUnderline_ = nullptr;
  QCheckBox* chkStrikeout_ = nullptr;
  ui::TImageButton* btnPlay_ = nullptr;
  ui::TImageButton* btnPause_ = nullptr;
  ui::TTrackBar* trcPreview_ = nullptr;
  QLabel* lblTime_ = nullptr;
  QLabel* lblTotal_ = nullptr;
  QLabel* lblProblem_ = nullptr;
  QPushButton* btnOk_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QPushButton* btnHelp_ = nullptr;

  // Last, so that it is closed (and its events stopped) before the widgets
  // its handlers touch go.
  media::TRERededu RERededu_;
};

}  // namespace editors::dialogs
