// The main window's preview panel: the selected file plays in the video
// panel with its buttons, position and volume bars, time labels and keys;
// snapshots of the picture on show.

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QShortcut>
#include <QTimer>

#include <stdexcept>

#include "app/Snapshots.h"
#include "app/windows/MainWindow.h"
#include "app/windows/SourceListView.h"
#include "media/FFmpegLoader.h"
#include "platform/Shell.h"
#include "profiles/GlobalObject.h"
#include "ui/BitmapImage.h"
#include "ui/ImageButton.h"
#include "ui/TimeText.h"
#include "ui/TrackBar.h"
#include "ui/VideoPanel.h"

namespace app::windows {

namespace {

// How long the position bar ignores the player's reports after a seek from
// it, so that the thumb does not jump back to the old position.
constexpr int kSeekSettleMs = 300;
// The step of the Left and Right keys.
constexpr int kSeekStepSeconds = 5;

}  // namespace

// Routes the player's callbacks to the window's handlers. Of the state changes, only psEnd is
// handled.
void TfrmMain::ConnectPlayer() {
  media::TRERededu& player = session_->Player();
  player.OnFileOpen = [this](media::TCustomPlayer*, std::int64_t duration, std::int32_t width,
                             std::int32_t height, std::int32_t& screenWidth,
                             std::int32_t& screenHeight) {
    PlayerFileOpened(duration, width, height, screenWidth, screenHeight);
  };
  player.OnPosition = [this](media::TCustomPlayer*, std::int64_t position) {
    PlayerPosition(position);
  };
  player.OnState = [this](media::TCustomPlayer*, media::TPlayState state) {
    if (state == media::psEnd) PlayerEnded();
  };
  OpenFolder = [](const std::string& folder) { platform::openInFileManager(folder); };
}

void TfrmMain::DisconnectPlayer() {
  media::TRERededu& player = session_->Player();
  // Closes the player before clearing its callbacks.
  player.Close(true);
  player.OnFileOpen = nullptr;
  player.OnPosition = nullptr;
  player.OnState = nullptr;
  pnlVideo_->SetPlayerDrawing(false);
}

// Each key is bound to the preview side, so it works only while the focus is inside that widget or
// its children.
void TfrmMain::BuildPreviewKeys(QWidget* side) {
  // The keys work while the focus is anywhere on the preview side (a click
  // on the picture gives it the focus).
  auto key = [&](const QKeySequence& sequence, auto handler) {
    auto* shortcut = new QShortcut(sequence, side);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, handler);
  };
  key(QKeySequence(Qt::Key_Space), [this] { TogglePlay(); });
  key(QKeySequence(Qt::Key_Left), [this] { SeekBy(-kSeekStepSeconds); });
  key(QKeySequence(Qt::Key_Right), [this] { SeekBy(kSeekStepSeconds); });
  key(QKeySequence(Qt::Key_M), [this] { MuteClick(); });
  // S follows the Snap button's state, so it cannot snap while nothing is shown.
  key(QKeySequence(Qt::Key_S), [this] {
    if (imgbtnSnap_->isEnabled()) imgbtnSnapClick();
  });
  pnlVideo_->setFocusPolicy(Qt::ClickFocus);
}

// ---- commands --------------------------------------------------------------------------

void TfrmMain::UpdatePreviousNext() {
  // With no selection, row 0 is treated as selected. For example, with 3 rows and row 2 selected,
  // Previous is enabled and Next is disabled (3 < 3 is false).
  const int rows = SourceList().RowCount();
  const int selected = std::max(0, SourceList().Selected());
  const bool idle = !running_ && !closing_;
  imgbtnPre_->setEnabled(idle && selected > 0 && rows > 0);
  imgbtnNext_->setEnabled(idle && selected + 1 < rows);
}

void TfrmMain::imgbtnPlayClick() {
  if (running_ || closing_) return;
  UpdatePreviousNext();
  media::TRERededu& player = session_->Player();
  // A paused preview just resumes without reopening the file.
  if (previewPaused_) {
    previewPaused_ = false;
    imgbtnPause_->setEnabled(true);
    imgbtnSnap_->setEnabled(true);
    imgbtnPlay_->setEnabled(false);
    if (player.Paused()) player.Resume();
    return;
  }
  if (!player.LibsLoaded() && !player.LoadCodecLibraries(media::DefaultLibraryFolder())) {
    AppendLog(player.LastErrorMessage());
    SetPreviewNotice(QString::fromStdString(player.LastErrorMessage()));
    return;
  }
  // With an empty list, Play opens the add dialog instead; FinishAdding plays the first file once
  // rows arrive.
  if (SourceList().Empty()) {
    playAfterAdd_ = true;
    AddFiles();
    return;
  }
  int row = SourceList().Selected();
  if (row < 0) {
    row = 0;
    SelectRow(row);
  }
  OpenPreview(row);
}

// Takes the row's caption as the file path, and resets all per-file preview state before opening.
void TfrmMain::OpenPreview(int row) {
  media::TRERededu& player = session_->Player();
  const std::string file = SourceList().Caption(row);
  // Another file may be playing or paused: it is closed first.
  if (player.IsOpen()) {
    // A paused player is resumed before it is closed, here and in imgbtnStopClick.
    if (player.Paused()) player.Resume();
    player.Close(true);
  }
  SetPreviewNotice({});
  previewPaused_ = false;
  previewEnded_ = false;
  previewDuration_ = 0;
  previewPosition_ = 0;
  // When the panel has no native window, a handle of 0 is passed and the panel does not do the
  // player drawing.
  const std::uintptr_t window = pnlVideo_->Native() ? pnlVideo_->winId() : 0;
  pnlVideo_->SetPlayerDrawing(window != 0);
  if (!player.Open(file, window, false)) {
    // The panel stays stopped and says why.
    ShowPreviewStopped();
    const std::string reason =
        player.LastErrorMessage().empty() ? "it cannot be opened" : player.LastErrorMessage();
    AppendLog("Cannot play " + file + ": " + reason);
    SetPreviewNotice(QStringLiteral("Cannot play %1: %2")
                         .arg(QFileInfo(QString::fromStdString(file)).fileName(),
                              QString::fromStdString(reason)));
    return;
  }
  imgbtnStop_->setEnabled(true);
  imgbtnPause_->setEnabled(true);
  imgbtnSnap_->setEnabled(true);
  imgbtnPlay_->setEnabled(false);
}

void TfrmMain::imgbtnPauseClick() {
  if (previewPaused_ || !session_->Player().IsOpen()) return;
  media::TRERededu& player = session_->Player();
  if (!player.Paused()) player.Pause();
  previewPaused_ = true;
  imgbtnPlay_->setEnabled(true);
  imgbtnStop_->setEnabled(true);
  imgbtnSnap_->setEnabled(true);
  imgbtnPause_->setEnabled(false);
}

void TfrmMain::imgbtnStopClick() {
  media::TRERededu& player = session_->Player();
  if (player.IsOpen()) {
    if (player.Paused()) player.Resume();
    player.Close(true);
  }
  ShowPreviewStopped();
}

void TfrmMain::ShowPreviewStopped() {
  seekDragging_ = false;
  trcPreview_->SetPosition(0);
  trcPreview_->setEnabled(false);
  previewPaused_ = false;
  previewDuration_ = 0;
  previewPosition_ = 0;
  imgbtnPlay_->setEnabled(!running_ && !closing_);
  for (ui::TImageButton* b : {imgbtnStop_, imgbtnPause_, imgbtnSnap_})
    b->setEnabled(false);
  lblPosition_->setText(ui::kStoppedTime);
  lblDuration_->setText(ui::kStoppedTime);
  pnlVideo_->SetPlayerDrawing(false);
  pnlVideo_->update();
}

void TfrmMain::SelectRow(int row) {
  SourceList().Select(row);
  lvFIles_->setFocus();
}

void TfrmMain::imgbtnPreClick() {
  if (running_ || closing_) return;
  const int selected = std::max(0, SourceList().Selected());
  UpdatePreviousNext();
  // The row is read before UpdatePreviousNext runs, and the bounds check repeats that method's
  // rule. Stop then Play reopens the newly selected file from its start.
  if (selected <= 0) return;
  SelectRow(selected - 1);
  UpdatePreviousNext();
  imgbtnStopClick();
  imgbtnPlayClick();
}

void TfrmMain::imgbtnNextClick() {
  if (running_ || closing_) return;
  const int selected = std::max(0, SourceList().Selected());
  UpdatePreviousNext();
  if (selected + 1 >= SourceList().RowCount()) return;
  SelectRow(selected + 1);
  UpdatePreviousNext();
  imgbtnStopClick();
  imgbtnPlayClick();
}

void TfrmMain::PlayRow(int row) {
  if (running_ || closing_ || row < 0 || row >= SourceList().RowCount()) return;
  SelectRow(row);
  imgbtnStopClick();
  imgbtnPlayClick();
}

// The enabled states of the buttons serve as the play state: Pause when it is playing, Play when
// it is stopped or paused.
void TfrmMain::TogglePlay() {
  if (imgbtnPause_->isEnabled())
    imgbtnPauseClick();
  else if (imgbtnPlay_->isEnabled())
    imgbtnPlayClick();
}

void TfrmMain::SeekBy(int seconds) {
  media::TRERededu& player = session_->Player();
  if (!player.IsOpen() || previewDuration_ <= 0 || !trcPreview_->isEnabled()) return;
  // Positions are in microseconds. For example, from 3,000,000 a step of -5 seconds gives
  // -2,000,000, which is clamped to 0.
  std::int64_t target = previewPosition_ + static_cast<std::int64_t>(seconds) * 1000000;
  target = std::clamp<std::int64_t>(target, 0, previewDuration_);
  player.Seek(0, false, target);
  previewPosition_ = target;
  lblPosition_->setText(ui::TimeText(ui::RoundedSeconds(target)));
  // The thumb is left alone while the user drags it.
  if (!trcPreview_->Dragging()) trcPreview_->SetPosition(BarPositionAt(target));
}

void TfrmMain::imgbtnSnapClick() {
  media::TRERededu& player = session_->Player();
  if (!player.IsOpen()) return;
  const platform::Bitmap24 full = player.CurrentFrame();
  // A width of zero or less means the player had no frame to give, so nothing is saved.
  if (full.width() <= 0) return;
  // The small copy is stretched to the panel's size, and both copies go to SaveSnapshots.
  const platform::Bitmap24 small = ui::Stretched(full, pnlVideo_->width(), pnlVideo_->height());
  profiles::IniFile settings = Settings();
  try {
    const TSnapshotResult result = SaveSnapshots(settings, full, small, *prompts_);
    SetPreviewNotice({});
    if (OpenFolder) OpenFolder(result.Folder);
  } catch (const std::exception& error) {
    AppendLog(error.what());
    SetPreviewNotice(
        QStringLiteral("The snapshot was not saved: %1").arg(QString::fromStdString(error.what())));
    prompts_->ShowMessage("Warning", std::string("The snapshot was not saved: ") + error.what());
  }
}

void TfrmMain::SetPreviewNotice(const QString& text) {
  lblPreviewNotice_->setText(text);
  lblPreviewNotice_->setToolTip(text);
  // An empty text hides the notice label.
  lblPreviewNotice_->setVisible(!text.isEmpty());
}

// ---- the player's events ---------------------------------------------------------------

void TfrmMain::PlayerFileOpened(std::int64_t duration, int width, int height, int& screenWidth,
                                int& screenHeight) {
  media::TRERededu& player = session_->Player();
  AppendLog(player.Probe().GetInfoText());
  char line[128];
  std::snprintf(line, sizeof line, "duration: %f, frame size: %dx%d",
                static_cast<double>(duration) / 1e6, width, height);
  AppendLog(line);
  // The picture fills the panel, letterboxed; the panel's device pixels
  // are the size of its native window.
  const qreal ratio = pnlVideo_->devicePixelRatioF();
  screenWidth = static_cast<int>(pnlVideo_->width() * ratio);
  screenHeight = static_cast<int>(pnlVideo_->height() * ratio);
  previewDuration_ = duration;
  lblDuration_->setText(ui::TimeText(ui::RoundedSeconds(duration)));
  // The bar's range is its width in pixels, at least 1. For example, a 400-pixel bar gets 0..400.
  trcPreview_->SetRange(0, std::max(1, trcPreview_->width()));
  trcPreview_->setEnabled(duration > 0);
  player.SetAudioVolume(trcVolume_->Position());
  player.SetMute(Settings().ReadInteger(profiles::kSettingsSection, "mute", 0) == 1);
  // The thumb is reset with seekDragging_ set for that call only; the old value is restored
  // afterwards.
  const bool dragging = seekDragging_;
  seekDragging_ = true;
  trcPreview_->SetPosition(0);
  seekDragging_ = dragging;
}

void TfrmMain::PlayerPosition(std::int64_t position) {
  // After the end, late reports don't move the label or the thumb.
  if (previewEnded_) return;
  previewPosition_ = position;
  lblPosition_->setText(ui::TimeText(ui::RoundedSeconds(position)));
  // The time label always follows the report; the thumb does not while a seek settles or the user
  // drags.
  if (seekDragging_ || trcPreview_->Dragging() || previewDuration_ <= 0) return;
  trcPreview_->SetPosition(BarPositionAt(position));
}

// Multiplies in 64 bits before dividing. For example, with Max 400, position 30,000,000 and
// duration 120,000,000, the result is 100.
int TfrmMain::BarPositionAt(std::int64_t position) const {
  if (previewDuration_ <= 0) return 0;
  return static_cast<int>(static_cast<std::int64_t>(trcPreview_->Max()) * position /
                          previewDuration_);
}

// Rewinds to 0 and pauses, but leaves previewPaused_ false, so Play goes through OpenPreview and
// reopens the file rather than resuming.
void TfrmMain::PlayerEnded() {
  media::TRERededu& player = session_->Player();
  previewEnded_ = true;
  trcPreview_->SetPosition(0);
  player.Seek(media::sfAny, false, 0);
  player.Pause();
  previewPaused_ = false;
  previewPosition_ = 0;
  imgbtnPlay_->setEnabled(!running_ && !closing_);
  for (ui::TImageButton* b : {imgbtnPause_, imgbtnStop_, imgbtnSnap_})
    b->setEnabled(false);
  trcPreview_->setEnabled(false);
  lblPosition_->setText(ui::kStoppedTime);
  lblDuration_->setText(ui::kStoppedTime);
}

// ---- the position bar ------------------------------------------------------------------

void TfrmMain::PositionBarReleased(int position) {
  media::TRERededu& player = session_->Player();
  if (!player.IsOpen() || previewDuration_ <= 0 || trcPreview_->Max() <= 0) return;
  // Maps the thumb back to time. For example, 100 of Max 400 in a 120,000,000 file gives
  // 30,000,000.
  const auto target = static_cast<std::int64_t>(static_cast<double>(position) / trcPreview_->Max() *
                                                previewDuration_);
  player.Seek(0, false, target);
  previewPosition_ = target;
  lblPosition_->setText(ui::TimeText(ui::RoundedSeconds(target)));
  // The reports of the old position that are still on their way leave the
  // thumb where the user put it; the window stays responsive meanwhile.
  seekDragging_ = true;
  // Once the settle time passes, the thumb is placed at the last known position.
  QTimer::singleShot(kSeekSettleMs, this, [this] {
    seekDragging_ = false;
    // A paused player reports no more: the bar shows the last report now.
    PlayerPosition(previewPosition_);
  });
}

// Rescales the range to the new width and places the thumb at once. seekDragging_ is cleared for
// that call so that a settling seek does not block it.
void TfrmMain::PositionBarResized() {
  if (!trcPreview_->isEnabled() || previewDuration_ <= 0) return;
  trcPreview_->SetRange(0, std::max(1, trcPreview_->width()));
  const bool dragging = seekDragging_;
  seekDragging_ = false;
  PlayerPosition(previewPosition_);
  seekDragging_ = dragging;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == trcPreview_ && event->type() == QEvent::Resize) PositionBarResized();
  // While a file is open, the player is told the panel's new size in device pixels.
  if (watched == pnlVideo_ && event->type() == QEvent::Resize && session_->Player().IsOpen()) {
    const qreal ratio = pnlVideo_->devicePixelRatioF();
    session_->Player().SetDisplaySize(static_cast<int>(pnlVideo_->width() * ratio),
                                      static_cast<int>(pnlVideo_->height() * ratio));
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace app::windows
