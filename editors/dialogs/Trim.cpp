/*
 * The trim editor: a panel plays one source file while a two-thumb range bar picks a start and an
 * end second, and OK turns them into the outcome the caller stores. The constructor wires the
 * player's open, position and state events to handlers; showEvent defers FormShow until layout,
 * which opens the preview, reads the record's range and starts playing. An application-wide event
 * filter notes left presses on the playback and range bars and, once the release is taken, seeks
 * the player to where the playback bar points. startSec_, endSec_, durationSec_ and durationUS_
 * are the state all of these share; done closes the player without waiting, the destructor waits.
 */
#include "editors/dialogs/Trim.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "media/FFmpegLoader.h"
#include "ui/ImageButton.h"
#include "ui/RangeBar.h"
#include "ui/TimeText.h"
#include "ui/TrackBar.h"
#include "ui/VideoPanel.h"

namespace editors::dialogs {

namespace {

// Microseconds per second; StepBy multiplies a second on the playback bar by it to get the
// player's seek position.
constexpr std::int64_t kMicroseconds = 1000000;
// After a seek that followed a press on one of the bars the window waits
// this long, so that the preview has jumped before the next drag begins.
constexpr unsigned long kSeekSettleMs = 300;

// Converts the player's error text and the file name for QString::arg.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

TfrmTrim::TfrmTrim(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmTrim"));
  setWindowTitle(QStringLiteral("Trim"));
  // The widgets exist before any player handler is set, so an event from the player always finds
  // them.
  BuildForm();

  // The codec libraries of the player; without them the window shows no
  // preview (FormShow says so).
  if (!RERededu_.LibsLoaded()) RERededu_.LoadCodecLibraries(media::DefaultLibraryFolder());
  RERededu_.SetHook(true);
  // Only the duration is used; the other arguments of the open event are ignored.
  RERededu_.OnFileOpen = [this](media::TCustomPlayer*, std::int64_t duration, std::int32_t,
                                std::int32_t, std::int32_t&,
                                std::int32_t&) { RERededuFileOpen(duration); };
  RERededu_.OnPosition = [this](media::TCustomPlayer*, std::int64_t pts) { RERededuPosition(pts); };
  RERededu_.OnState = [this](media::TCustomPlayer*, media::TPlayState state) {
    RERededuState(state);
  };
}

// The filter is removed here too, for a window destroyed without done having run.
TfrmTrim::~TfrmTrim() {
  qApp->removeEventFilter(this);
  // No handler may run once the widgets start to go.
  RERededu_.OnFileOpen = nullptr;
  RERededu_.OnPosition = nullptr;
  RERededu_.OnState = nullptr;
  // Unlike done, this waits for the player to end before the widgets go.
  RERededu_.Close(true);
}

void TfrmTrim::BuildForm() {
  imgPreview_ = new ui::TVideoPanel;
  imgPreview_->setObjectName(QStringLiteral("imgPreview"));
  imgPreview_->setMinimumSize(845, 387);
  // Stands in the panel's place when the file cannot be played.
  lblProblem_ = new QLabel;
  lblProblem_->setObjectName(QStringLiteral("lblProblem"));
  lblProblem_->setWordWrap(true);
  lblProblem_->setAlignment(Qt::AlignCenter);
  // Same minimum size as the panel, so swapping one for the other keeps the layout still.
  lblProblem_->setMinimumSize(imgPreview_->minimumSize());
  lblProblem_->setMargin(24);
  lblProblem_->hide();

  trcPreview_ = new ui::TTrackBar;
  trcPreview_->setObjectName(QStringLiteral("trcPreview"));
  trcPreview_->setFocusPolicy(Qt::NoFocus);
  trcPosition_ = new ui::TRangeBar;
  trcPosition_->setObjectName(QStringLiteral("trcPosition"));
  trcPosition_->setToolTip(
      QStringLiteral("Drag the left thumb to the start, the right one to the end"));
  lblTime_ = new QLabel;
  lblTime_->setObjectName(QStringLiteral("lblTime"));
  lblPTS_ = new QLabel;
  lblPTS_->setObjectName(QStringLiteral("lblPTS"));
  for (QLabel* label : {lblTime_, lblPTS_})
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 4);

  auto button = [&](const char* name, ui::TGlyph glyph, const char* hint) {
    auto* b = new ui::TImageButton(glyph, QString::fromUtf8(hint));
    b->setObjectName(QString::fromUtf8(name));
    // Without focus a button cannot take Space, which the window's shortcut uses for play or
    // pause.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  imgbtnPlay_ = button("imgbtnPlay", ui::TGlyph::Play, "Play");
  imgbtnpause_ = button("imgbtnpause", ui::TGlyph::Pause, "Pause");
  imgbtnStop_ = button("imgbtnStop", ui::TGlyph::Stop, "Stop");
  connect(imgbtnPlay_, &QToolButton::clicked, this, &TfrmTrim::imgbtnPlayClick);
  connect(imgbtnpause_, &QToolButton::clicked, this, &TfrmTrim::imgbtnpauseClick);
  connect(imgbtnStop_, &QToolButton::clicked, this, &TfrmTrim::imgbtnStopClick);

  edtStart_ = new QLineEdit;
  edtStart_->setObjectName(QStringLiteral("edtStart"));
  edtTrimLength_ = new QLineEdit;
  edtTrimLength_->setObjectName(QStringLiteral("edtTrimLength"));
  for (QLineEdit* field : {edtStart_, edtTrimLength_}) {
    // The fields only show times set by the code.
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    // Wide enough for a three-digit hour.
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("000:00:00")) + 16);
  }

  btnOk_ = new QPushButton(QStringLiteral("Ok"));
  btnOk_->setObjectName(QStringLiteral("btnOk"));
  btnCancel_ = new QPushButton(QStringLiteral("Cancel"));
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  btnDefault_ = new QPushButton(QStringLiteral("&Default"));
  btnDefault_->setObjectName(QStringLiteral("btnDefault"));
  for (QPushButton* b : {btnOk_, btnCancel_, btnDefault_}) {
    // No button becomes default merely by having focus; only Ok is default, set below.
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
  }
  // Return is Ok, Escape Cancel.
  btnOk_->setDefault(true);
  connect(btnOk_, &QPushButton::clicked, this, &TfrmTrim::btnOkClick);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnDefault_, &QPushButton::clicked, this, &TfrmTrim::btnDefaultClick);

  connect(trcPosition_, &ui::TRangeBar::StartChanged, this, &TfrmTrim::StartChanged);
  connect(trcPosition_, &ui::TRangeBar::EndChanged, this, &TfrmTrim::EndChanged);
  // A touch on the range counts as a drag of the playback bar, so the release that follows seeks
  // the player.
  connect(trcPosition_, &ui::TRangeBar::RangeTouched, this, [this] { previewDrag_ = true; });

  auto* times = new QHBoxLayout;
  times->addWidget(lblTime_);
  times->addWidget(trcPreview_, 1);
  times->addWidget(lblPTS_);

  auto* controls = new QHBoxLayout;
  for (ui::TImageButton* b : {imgbtnPlay_, imgbtnpause_, imgbtnStop_})
    controls->addWidget(b);
  controls->addStretch();
  controls->addWidget(new QLabel(QStringLiteral("Trim Start: ")));
  controls->addWidget(edtStart_);
  controls->addSpacing(12);
  controls->addWidget(new QLabel(QStringLiteral("Trim End: ")));
  controls->addWidget(edtTrimLength_);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDefault_);
  buttons->addStretch();
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);

  auto* layout = new QVBoxLayout(this);
  // Both the panel and the problem label sit in the same stretch slot; OpenPreview shows only one
  // of them.
  layout->addWidget(imgPreview_, 1);
  layout->addWidget(lblProblem_, 1);
  layout->addLayout(times);
  layout->addWidget(trcPosition_);
  layout->addLayout(controls);
  layout->addLayout(buttons);

  // The keys editors' users expect, wherever the focus is in the window.
  auto key = [this](const QKeySequence& sequence, auto handler) {
    auto* shortcut = new QShortcut(sequence, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, handler);
  };
  key(QKeySequence(Qt::Key_Space), [this] { PlayOrPause(); });
  key(QKeySequence(Qt::Key_I), [this] { SetStartHere(); });
  key(QKeySequence(Qt::Key_O), [this] { SetEndHere(); });
  key(QKeySequence(Qt::Key_Left), [this] { StepBy(-1); });
  key(QKeySequence(Qt::Key_Right), [this] { StepBy(1); });
}

bool TfrmTrim::Edit(const TTrimSubject& subject) {
  // The subject is reset before exec; exec shows the window, which leads to FormShow.
  SetSubject(subject);
  return exec() == QDialog::Accepted;
}

void TfrmTrim::SetSubject(const TTrimSubject& subject) {
  subject_ = subject;
  outcome_ = TTrimOutcome{};
  // With the durations zero, the I, O and arrow keys do nothing until a file has opened.
  startSec_ = endSec_ = durationSec_ = durationUS_ = 0;
}

QString TfrmTrim::PreviewProblem() const {
  return problem_;
}

// ---- showing --------------------------------------------------------------------------

void TfrmTrim::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show, such as a restore from minimized, does not reopen the file or add the
  // filter again.
  if (!event->spontaneous()) {
    qApp->installEventFilter(this);
    // Once the window is laid out, so that the range bar has its width.
    QTimer::singleShot(0, this, &TfrmTrim::FormShow);
  }
}

void TfrmTrim::FormShow() {
  // The deferred call can come after the window has already been closed.
  if (!isVisible()) return;
  // 1. The labels start empty, the playback controls off until a file plays.
  lblPTS_->clear();
  lblTime_->clear();
  problem_.clear();
  ShowNotPlaying();
  // 2. The file into the preview.
  if (!OpenPreview()) return;
  // 3. The range the record holds.
  const TTrimRange range = RangeFromRecord(subject_.TrimStart, subject_.TrimLength, durationSec_);
  startSec_ = range.StartSec;
  endSec_ = range.EndSec;
  // 4. The thumbs.
  trcPosition_->SetRange(startSec_, endSec_, subject_.FirstRowFallback);
  // 5. Playing.
  ShowPlaying();
  edtStart_->setText(ui::TimeText(startSec_));
  edtTrimLength_->setText(ui::TimeText(endSec_));
}

bool TfrmTrim::OpenPreview() {
  // Loading is retried here in case it failed in the constructor.
  if (!RERededu_.LibsLoaded() && !RERededu_.LoadCodecLibraries(media::DefaultLibraryFolder())) {
    problem_ = QStringLiteral("No preview: the codec libraries could not be loaded (%1).")
                   .arg(Q(RERededu_.LastErrorMessage()));
  } else {
    RERededu_.SetMute(subject_.Mute);
    const std::uintptr_t window =
        imgPreview_->Native() ? static_cast<std::uintptr_t>(imgPreview_->winId()) : 0;
    // Set before Open and taken back if Open fails.
    imgPreview_->SetPlayerDrawing(true);
    if (RERededu_.Open(subject_.SourceFile, window, false)) {
      problem_.clear();
      lblProblem_->hide();
      imgPreview_->show();
      trcPosition_->setEnabled(true);
      return true;
    }
    imgPreview_->SetPlayerDrawing(false);
    problem_ = QStringLiteral("No preview: %1 cannot be played (%2).")
                   .arg(Q(subject_.SourceFile), Q(RERededu_.LastErrorMessage()));
  }
  lblProblem_->setText(problem_);
  imgPreview_->hide();
  lblProblem_->show();
  // Without a file there is no range to choose; what the range holds stays.
  trcPosition_->setEnabled(durationUS_ > 0);
  stopped_ = true;
  // stopped_ true and paused_ false make the next Play click call OpenPreview again.
  paused_ = false;
  ShowNotPlaying();
  return false;
}

// Sets only the flags and controls; the player itself is not told anything.
void TfrmTrim::ShowPlaying() {
  stopped_ = false;
  paused_ = false;
  imgbtnPlay_->setEnabled(false);
  imgbtnpause_->setEnabled(true);
  imgbtnStop_->setEnabled(true);
  trcPreview_->setEnabled(true);
}

void TfrmTrim::ShowNotPlaying() {
  imgbtnPlay_->setEnabled(true);
  imgbtnpause_->setEnabled(false);
  imgbtnStop_->setEnabled(false);
  trcPreview_->setEnabled(false);
}

// ---- the player's events ----------------------------------------------------------------

void TfrmTrim::RERededuFileOpen(std::int64_t duration) {
  // A negative duration counts as 0, which disables the range keys.
  durationUS_ = std::max<std::int64_t>(0, duration);
  durationSec_ = ui::RoundedSeconds(durationUS_);
  lblPTS_->setText(ui::TimeText(durationSec_));
  // The playback bar's maximum is the duration in seconds, so one step is one second.
  trcPreview_->SetRange(0, static_cast<int>(durationSec_));
  trcPosition_->SetDuration(durationUS_);
  previewDrag_ = false;
  rangeDrag_ = false;
  trcPreview_->setEnabled(true);
  trcPreview_->SetPosition(0);
}

void TfrmTrim::RERededuPosition(std::int64_t pts) {
  lblTime_->setText(ui::TimeText(ui::RoundedSeconds(pts)));
  // While a bar is held the playback bar shows what the mouse chose.
  if (previewDrag_ || rangeDrag_ || durationUS_ <= 0) return;
  // Multiplied in double before dividing: with Max 100, pts 50 000 000 and duration 200 000 000
  // µs, the thumb goes to 25.
  trcPreview_->SetPosition(static_cast<int>(
      std::nearbyint(static_cast<double>(trcPreview_->Max()) * pts / durationUS_)));
}

void TfrmTrim::RERededuState(media::TPlayState state) {
  switch (state) {
    case media::psPause:
      paused_ = true;
      stopped_ = false;
      imgbtnPlay_->setEnabled(true);
      imgbtnpause_->setEnabled(false);
      break;
    case media::psStop:
      paused_ = false;
      stopped_ = true;
      ShowNotPlaying();
      imgPreview_->SetPlayerDrawing(false);
      break;
    case media::psEnd:
      // The end of the file: back to its start, paused there.
      imgbtnPlay_->setEnabled(true);
      imgbtnpause_->setEnabled(false);
      // The file's end counts as stopped while the player seeks back to 0 and pauses.
      stopped_ = true;
      RERededu_.Seek(0, false, 0);
      RERededu_.Pause();
      break;
    default:
      break;
  }
}

// ---- buttons --------------------------------------------------------------------------

void TfrmTrim::imgbtnPlayClick() {
  // Paused resumes, stopped reopens the file, and a file already playing is left alone.
  if (paused_) {
    RERededu_.Resume();
    ShowPlaying();
    return;
  }
  if (!stopped_) return;
  if (OpenPreview()) {
    // Opening again shows the whole file on the bar; the range chosen so far stays.
    trcPosition_->SetRange(startSec_, endSec_);
    ShowPlaying();
  }
}

void TfrmTrim::imgbtnpauseClick() {
  // The flags change before the player's own pause event arrives.
  paused_ = true;
  stopped_ = false;
  RERededu_.Pause();
  imgbtnPlay_->setEnabled(true);
  imgbtnpause_->setEnabled(false);
}

void TfrmTrim::imgbtnStopClick() {
  if (RERededu_.IsOpen() && RERededu_.Paused()) RERededu_.Resume();
  // Waits for the player to end, so the labels and bar are reset after it has stopped.
  RERededu_.Close(true);
  trcPreview_->SetPosition(0);
  trcPreview_->setEnabled(false);
  stopped_ = true;
  paused_ = false;
  imgbtnPlay_->setEnabled(true);
  imgbtnStop_->setEnabled(false);
  imgbtnpause_->setEnabled(false);
  lblTime_->setText(ui::kStoppedTime);
  lblPTS_->setText(ui::kStoppedTime);
  imgPreview_->SetPlayerDrawing(false);
}

void TfrmTrim::btnDefaultClick() {
  startSec_ = 0;
  endSec_ = durationSec_;
  edtStart_->setText(ui::kStoppedTime);
  edtTrimLength_->setText(ui::TimeText(durationSec_));
  trcPosition_->SetRange(startSec_, endSec_);
}

void TfrmTrim::btnOkClick() {
  // The outcome is only filled on OK; Cancel leaves the empty one SetSubject set.
  outcome_ = TrimOutcome(startSec_, endSec_, durationSec_);
  accept();
}

void TfrmTrim::done(int result) {
  // done runs for OK, Cancel and Escape alike; the filter goes before the player is closed.
  qApp->removeEventFilter(this);
  // The window goes at once; the player ends in the background.
  ClosePlayer(false);
  QDialog::done(result);
}

void TfrmTrim::ClosePlayer(bool wait) {
  RERededu_.Close(wait);
  imgPreview_->SetPlayerDrawing(false);
}

// ---- the range and the keys -----------------------------------------------------------------

void TfrmTrim::StartChanged(std::int64_t seconds) {
  startSec_ = seconds;
  // Moves the playback bar to the thumb but does not seek; SeekAfterDrag seeks when the mouse is
  // released.
  trcPreview_->SetPosition(static_cast<int>(seconds));
  edtStart_->setText(ui::TimeText(seconds));
}

void TfrmTrim::EndChanged(std::int64_t seconds) {
  endSec_ = seconds;
  trcPreview_->SetPosition(static_cast<int>(seconds));
  edtTrimLength_->setText(ui::TimeText(seconds));
}

void TfrmTrim::ShowRange() {
  // Used by the keys, which change the range without the bar's own signals.
  trcPosition_->SetRange(startSec_, endSec_);
  edtStart_->setText(ui::TimeText(startSec_));
  edtTrimLength_->setText(ui::TimeText(endSec_));
}

void TfrmTrim::SetStartHere() {
  if (durationSec_ <= 0) return;
  // The playback bar's second becomes the start; nothing here keeps it at or before the end.
  startSec_ = trcPreview_->Position();
  ShowRange();
}

void TfrmTrim::SetEndHere() {
  if (durationSec_ <= 0) return;
  endSec_ = trcPreview_->Position();
  ShowRange();
}

void TfrmTrim::StepBy(int seconds) {
  if (durationSec_ <= 0 || !RERededu_.IsOpen()) return;
  // Kept on the bar: from 0 a step of -1 stays at 0.
  const int target = std::clamp(trcPreview_->Position() + seconds, 0, trcPreview_->Max());
  trcPreview_->SetPosition(target);
  // Capped at the duration, since the last whole second can lie past the file's end, for example
  // 100 s in a file of 99.6 s.
  RERededu_.Seek(0, false, std::min<std::int64_t>(target * kMicroseconds, durationUS_));
}

void TfrmTrim::PlayOrPause() {
  // Space picks the action by which button is enabled, so it follows the same rules as the
  // buttons.
  if (imgbtnpause_->isEnabled())
    imgbtnpauseClick();
  else if (imgbtnPlay_->isEnabled())
    imgbtnPlayClick();
}

// ---- seeking after a drag ---------------------------------------------------------------

bool TfrmTrim::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The filter sees every event of the application; only left presses and releases on widgets of
  // this window count.
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
      if (type == QEvent::MouseButtonPress) {
        // Matched by the object names given in BuildForm; a press on another widget leaves both
        // flags alone.
        if (watched->objectName() == QLatin1String("trcPreview")) previewDrag_ = true;
        if (watched->objectName() == QLatin1String("trcPosition")) rangeDrag_ = true;
      } else if (previewDrag_ || rangeDrag_) {
        // After the bar under the mouse has taken the release.
        QTimer::singleShot(0, this, &TfrmTrim::SeekAfterDrag);
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmTrim::SeekAfterDrag() {
  // A second queued call finds both flags cleared and returns.
  if (!previewDrag_ && !rangeDrag_) return;
  std::int64_t target = 0;
  if (trcPreview_->Max() > 0)
    target = static_cast<std::int64_t>(std::trunc(static_cast<double>(trcPreview_->Position()) /
                                                  trcPreview_->Max() * durationUS_));
  RERededu_.Seek(0, false, target);
  // Blocks the main thread for kSeekSettleMs while the preview jumps.
  QThread::msleep(kSeekSettleMs);
  previewDrag_ = false;
  rangeDrag_ = false;
  // Tells the optional listener where the player was sent.
  if (OnSeekAfterDrag) OnSeekAfterDrag(target);
}

}  // namespace editors::dialogs
