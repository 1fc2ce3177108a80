/*
 * A dialog that edits crop margins and picture effects over a live preview of the source file.
 * FormShow, deferred from the first programmatic show, loads the stored values, opens the file
 * through OpenPreview and fits the source into the preview area, where a rectangle tracker stands
 * for what the margins leave. Tracker drags and margin changes update accepted_, the margins in
 * preview pixels, and RecomputeSourceMargins scales them into the crop* margins in source pixels.
 * Frames reach RERededuHook on the player's thread and are handed under frameMutex_ to
 * Timer1Timer, which draws the preview and the cropped, adjusted output on the GUI thread.
 * btnOkClick gathers everything into outcome_, and done stops the timer and closes the player
 * without waiting.
 */
#include "editors/dialogs/Crop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editors/PictureEffects.h"
#include "media/FFmpegLoader.h"
#include "ui/BitmapImage.h"
#include "ui/ImageButton.h"
#include "ui/RectTracker.h"
#include "ui/TimeText.h"
#include "ui/TrackBar.h"
#include "ui/VideoPanel.h"

namespace editors::dialogs {

namespace {

// The sides in the order of the margin fields.
enum TSide { kTop = 0, kLeft = 1, kRight = 2, kBottom = 3 };

// After a seek that followed a press on the playback bar the window waits
// this long, so that the preview has jumped before the next drag begins.
constexpr unsigned long kSeekSettleMs = 300;

// Converts a std::string, as the player and subject hold them, into a QString for the messages.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Maps the stored zoom keyword to a combo index: "lbox" 1, "orig" 2, "cent" 3, and any other
// keyword, "full" among them, 0.
int ZoomIndex(const std::string& mode) {
  if (mode == "lbox") return 1;
  if (mode == "orig") return 2;
  if (mode == "cent") return 3;
  return 0;
}

// The part of `frame` starting at (left, top) of the output's size.
void CopyRegion(const platform::Bitmap24& frame, int left, int top, platform::Bitmap24& output) {
  // Copies whole rows at 3 bytes per pixel; the caller must make sure the region starting at
  // (left, top) with the output's size lies inside the frame, as ShowFrame does.
  const std::size_t rowBytes = static_cast<std::size_t>(output.width()) * 3;
  for (int y = 0; y < output.height(); ++y)
    std::memcpy(output.scanLine(y), frame.scanLine(top + y) + static_cast<std::size_t>(left) * 3,
                rowBytes);
}

}  // namespace

TfrmCrop::TfrmCrop(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmCrop"));
  setWindowTitle(QStringLiteral("Crop"));
  BuildForm();

  // The libraries are loaded once per player; a failure here is not reported, because OpenPreview
  // tries again and shows the error.
  if (!RERededu_.LibsLoaded()) RERededu_.LoadCodecLibraries(media::DefaultLibraryFolder());
  RERededu_.SetHook(true);
  // The source size is recorded with negatives taken as 0; the two out parameters are left as they
  // come.
  RERededu_.OnFileOpen = [this](media::TCustomPlayer*, std::int64_t duration, std::int32_t width,
                                std::int32_t height, std::int32_t&, std::int32_t&) {
    srcW_ = std::max(0, width);
    srcH_ = std::max(0, height);
    RERededuFileOpen(duration);
  };
  RERededu_.OnHook = [this](media::TCustomPlayer*, platform::Bitmap24& bitmap, std::int64_t pts) {
    RERededuHook(bitmap, pts);
  };
  RERededu_.OnPosition = [this](media::TCustomPlayer*, std::int64_t pts) { RERededuPosition(pts); };
  RERededu_.OnState = [this](media::TCustomPlayer*, media::TPlayState state) {
    RERededuState(state);
  };
}

TfrmCrop::~TfrmCrop() {
  // The event filter sits on the whole application and the timer calls into this object, so both
  // go first.
  qApp->removeEventFilter(this);
  Timer1_->stop();
  // The hook runs on the player's video thread: it is switched off and the
  // threads have ended before the handlers go.
  RERededu_.SetHook(false);
  RERededu_.OnFileOpen = nullptr;
  RERededu_.OnPosition = nullptr;
  RERededu_.OnState = nullptr;
  RERededu_.Close(true);
  RERededu_.OnHook = nullptr;
}

// ---- the form -------------------------------------------------------------------------

void TfrmCrop::BuildForm() {
  // The still with the tracker over it share one pane; the tracker's
  // coordinates are the pane's.
  picturePane_ = new QWidget;
  picturePane_->setObjectName(QStringLiteral("picturePane"));
  // The pane, the output label and FitInto all work with the same kImageWidth x kImageHeight, so
  // area_ and the tracker share coordinates.
  picturePane_->setFixedSize(kImageWidth, kImageHeight);
  imgPreview_ = new QLabel(picturePane_);
  imgPreview_->setObjectName(QStringLiteral("imgPreview"));
  imgPreview_->setGeometry(0, 0, kImageWidth, kImageHeight);
  // Hidden until a file with video is open; FormShow shows it and raises it over the preview
  // label.
  RectTracker_ = new ui::TRectTracker(picturePane_);
  RectTracker_->setObjectName(QStringLiteral("RectTracker"));
  RectTracker_->hide();
  connect(RectTracker_, &ui::TRectTracker::Dragged, this, &TfrmCrop::TrackerDragged);
  imgOutput_ = new QLabel;
  imgOutput_->setObjectName(QStringLiteral("imgOutput"));
  imgOutput_->setFixedSize(kImageWidth, kImageHeight);
  ClearImage(imgPreview_);
  ClearImage(imgOutput_);
  // Stands under the pictures when the file cannot be played.
  lblProblem_ = new QLabel;
  lblProblem_->setObjectName(QStringLiteral("lblProblem"));
  lblProblem_->setWordWrap(true);
  lblProblem_->hide();

  // The player's own window: it decodes into it, the editor draws the frames.
  pan1_ = new ui::TVideoPanel(this);
  pan1_->setObjectName(QStringLiteral("pan1"));
  // Its native window handle goes to the player only when the panel has one; otherwise the player
  // gets 0.
  pan1_->setFixedSize(65, 65);
  pan1_->hide();

  Timer1_ = new QTimer(this);
  // Timer1Timer redraws at kRefreshMs; the timer starts only once FormShow has opened the file.
  Timer1_->setInterval(kRefreshMs);
  connect(Timer1_, &QTimer::timeout, this, &TfrmCrop::Timer1Timer);

  auto button = [&](const char* name, ui::TGlyph glyph, const char* hint) {
    auto* b = new ui::TImageButton(glyph, QString::fromUtf8(hint));
    b->setObjectName(QString::fromUtf8(name));
    // The player buttons take no keyboard focus, so Enter keeps reaching the default OK button.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  imgbtnPlay_ = button("imgbtnPlay", ui::TGlyph::Play, "Play");
  imgbtnpause_ = button("imgbtnpause", ui::TGlyph::Pause, "Pause");
  imgbtnStop_ = button("imgbtnStop", ui::TGlyph::Stop, "Stop");
  imgbtnMute_ = button("imgbtnMute", ui::TGlyph::Volume, "Mute");
  connect(imgbtnPlay_, &QToolButton::clicked, this, &TfrmCrop::imgbtnPlayClick);
  connect(imgbtnpause_, &QToolButton::clicked, this, &TfrmCrop::imgbtnpauseClick);
  connect(imgbtnStop_, &QToolButton::clicked, this, &TfrmCrop::imgbtnStopClick);
  connect(imgbtnMute_, &QToolButton::clicked, this, &TfrmCrop::imgbtnMuteClick);

  trcPreview_ = new ui::TTrackBar;
  trcPreview_->setObjectName(QStringLiteral("trcPreview"));
  trcPreview_->setFocusPolicy(Qt::NoFocus);
  trcVolume_ = new ui::TTrackBar;
  trcVolume_->setObjectName(QStringLiteral("trcVolume"));
  trcVolume_->setFocusPolicy(Qt::NoFocus);
  // Stored volumes outside this range are replaced by 64 in FormShow.
  trcVolume_->SetRange(0, media::kMaxAudioVolume);
  trcVolume_->setFixedWidth(110);
  connect(trcVolume_, &ui::TTrackBar::PositionChanged, this, &TfrmCrop::VolumeChanged);
  lblTime_ = new QLabel;
  lblTime_->setObjectName(QStringLiteral("lblTime"));
  lblPTS_ = new QLabel;
  lblPTS_->setObjectName(QStringLiteral("lblPTS"));
  for (QLabel* label : {lblTime_, lblPTS_})
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 4);

  pageEdit_ = new QTabWidget;
  pageEdit_->setObjectName(QStringLiteral("pageEdit"));
  pageEdit_->addTab(BuildCropPage(), QStringLiteral("Crop"));
  pageEdit_->addTab(BuildEffectPage(), QStringLiteral("Effect"));
  // The margins follow the rectangle; their tab only shows them.
  pageEdit_->setCurrentIndex(1);
  pageEdit_->setTabEnabled(0, false);

  btnOk_ = new QPushButton(QStringLiteral("Ok"));
  btnOk_->setObjectName(QStringLiteral("btnOk"));
  btnCancel_ = new QPushButton(QStringLiteral("Cancel"));
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  btnDefault_ = new QPushButton(QStringLiteral("&Default"));
  btnDefault_->setObjectName(QStringLiteral("btnDefault"));
  for (QPushButton* b : {btnOk_, btnCancel_, btnDefault_})
    b->setAutoDefault(false);
  btnOk_->setDefault(true);
  connect(btnOk_, &QPushButton::clicked, this, &TfrmCrop::btnOkClick);
  // Cancel goes through done, which stops the timer and closes the player.
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  // Shares the crop page's Reset: it clears the margins and leaves the effects as they are.
  connect(btnDefault_, &QPushButton::clicked, this, &TfrmCrop::btnCropResetClick);

  auto* pictures = new QHBoxLayout;
  pictures->addWidget(picturePane_);
  pictures->addWidget(imgOutput_);

  auto* player = new QHBoxLayout;
  for (ui::TImageButton* b : {imgbtnPlay_, imgbtnpause_, imgbtnStop_})
    player->addWidget(b);
  player->addWidget(lblTime_);
  player->addWidget(trcPreview_, 1);
  player->addWidget(lblPTS_);
  player->addSpacing(12);
  player->addWidget(imgbtnMute_);
  player->addWidget(trcVolume_);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDefault_);
  buttons->addStretch();
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(pictures);
  layout->addWidget(lblProblem_);
  layout->addLayout(player);
  layout->addWidget(pageEdit_);
  layout->addLayout(buttons);
}

QWidget* TfrmCrop::BuildCropPage() {
  auto* page = new QWidget;
  auto spin = [&](const char* name) {
    auto* s = new QSpinBox;
    s->setObjectName(QString::fromUtf8(name));
    // The range starts at the preview width; FormShow narrows each maximum to the picture area's
    // height or width.
    s->setRange(0, kImageWidth);
    // The values come from the rectangle, not from typing.
    s->setReadOnly(true);
    s->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return s;
  };
  spedUp_ = spin("spedUp");
  spedLeft_ = spin("spedLeft");
  spedRight_ = spin("spedRight");
  spedDown_ = spin("spedDown");
  const QSpinBox* fields[4] = {spedUp_, spedLeft_, spedRight_, spedDown_};
  // The side index follows the TSide order Top, Left, Right, Bottom, the order of this array.
  for (int side = 0; side < 4; ++side)
    connect(fields[side], &QSpinBox::valueChanged, this,
            [this, side](int value) { MarginChanged(side, value); });
  btnCropReset_ = new QPushButton(QStringLiteral("Reset"));
  btnCropReset_->setObjectName(QStringLiteral("btnCropReset"));
  connect(btnCropReset_, &QPushButton::clicked, this, &TfrmCrop::btnCropResetClick);
  cmbZoom_ = new QComboBox;
  cmbZoom_->setObjectName(QStringLiteral("cmbZoom"));
  cmbZoom_->addItems({QStringLiteral("Full screen"), QStringLiteral("Letterbox")});
  // Hidden, yet FormShow sets its index from the stored keyword and btnOkClick reads it back.
  cmbZoom_->hide();

  auto* grid = new QGridLayout(page);
  grid->addWidget(new QLabel(QStringLiteral("Up:")), 0, 0);
  grid->addWidget(spedUp_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Left:")), 0, 2);
  grid->addWidget(spedLeft_, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("Right:")), 1, 2);
  grid->addWidget(spedRight_, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Down:")), 1, 0);
  grid->addWidget(spedDown_, 1, 1);
  grid->addWidget(btnCropReset_, 0, 4);
  grid->addWidget(cmbZoom_, 1, 4);
  grid->setColumnStretch(5, 1);
  return page;
}

QWidget* TfrmCrop::BuildEffectPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  int row = 0;
  // Each call builds a bar and a field with the same range on the next grid row.
  auto effect = [&](const char* caption, const char* barName, const char* spinName, int min,
                    int max, ui::TTrackBar*& bar, QSpinBox*& spin) {
    bar = new ui::TTrackBar;
    bar->setObjectName(QString::fromUtf8(barName));
    bar->SetRange(min, max);
    spin = new QSpinBox;
    spin->setObjectName(QString::fromUtf8(spinName));
    spin->setRange(min, max);
    // The bar writes its position into the field; the field sets the bar.
    connect(bar, &ui::TTrackBar::PositionChanged, spin, &QSpinBox::setValue);
    // The loop between the two ends at the spin box, which emits valueChanged only when its value
    // actually changes.
    connect(spin, &QSpinBox::valueChanged, bar, &ui::TTrackBar::SetPosition);
    grid->addWidget(new QLabel(QString::fromUtf8(caption)), row, 0);
    grid->addWidget(bar, row, 1);
    grid->addWidget(spin, row, 2);
    ++row;
  };
  effect("Brightness:", "trcBrightness", "spedtBrightness", 0, 512, trcBrightness_,
         spedtBrightness_);
  effect("Contrast:", "trcContrast", "spedtContrast", -100, 100, trcContrast_, spedtContrast_);
  effect("Saturation:", "trcSaturation", "spedtSaturation", 0, 512, trcSaturation_,
         spedtSaturation_);
  effect("Exposure:", "trcExposure", "spedtExposure", -255, 512, trcExposure_, spedtExposure_);
  btnEffectReset_ = new QPushButton(QStringLiteral("Reset"));
  btnEffectReset_->setObjectName(QStringLiteral("btnEffectReset"));
  connect(btnEffectReset_, &QPushButton::clicked, this, &TfrmCrop::btnEffectResetClick);
  grid->addWidget(btnEffectReset_, 0, 3);
  grid->setColumnStretch(1, 1);

  // Kept for the job record only: no operation reads them.
  auto* autoAdjust = new ui::TTrackBar(page);
  autoAdjust->setObjectName(QStringLiteral("trcAutoAdjust"));
  autoAdjust->SetRange(0, 10);
  autoAdjust->hide();
  auto* audioAdjust = new QRadioButton(QStringLiteral("Audio adjust"), page);
  audioAdjust->hide();
  chkProcessText_ = new QCheckBox(QStringLiteral("Process  Added Text"), page);
  chkProcessText_->setObjectName(QStringLiteral("chkProcessText"));
  chkProcessText_->hide();
  chkProcessImage_ = new QCheckBox(QStringLiteral("Process  Added Image"), page);
  chkProcessImage_->setObjectName(QStringLiteral("chkProcessImage"));
  chkProcessImage_->hide();
  // The default values stand in the controls before the dialog is shown.
  SetEffects(TCropValues{});
  return page;
}

// Returns true only when OK accepted the dialog; outcome_ then holds the edited values.
bool TfrmCrop::Edit(const TCropSubject& subject) {
  SetSubject(subject);
  return exec() == QDialog::Accepted;
}

void TfrmCrop::SetSubject(const TCropSubject& subject) {
  subject_ = subject;
  // outcome_ starts as the subject's values, so a cancelled dialog leaves them unchanged.
  outcome_ = subject.Values;
}

void TfrmCrop::ClearImage(QLabel* image) {
  QImage canvas(kImageWidth, kImageHeight, QImage::Format_RGB32);
  canvas.fill(kBackground);
  image->setPixmap(QPixmap::fromImage(canvas));
}

void TfrmCrop::DrawFitted(QLabel* image, const platform::Bitmap24& bitmap) {
  QImage canvas(kImageWidth, kImageHeight, QImage::Format_RGB32);
  canvas.fill(kBackground);
  // An empty bitmap leaves only the background; otherwise it is scaled smoothly into the rectangle
  // FitInto gives for the label's size.
  if (!bitmap.empty()) {
    const TFitRect fit = FitInto(bitmap.width(), bitmap.height(), kImageWidth, kImageHeight);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(fit.Left, fit.Top, fit.Width, fit.Height), ui::ToImage(bitmap));
  }
  image->setPixmap(QPixmap::fromImage(canvas));
}

// ---- showing --------------------------------------------------------------------------

void TfrmCrop::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as a restore after minimising; only
  // the program's own show installs the filter and starts FormShow, so the file is not reopened
  // then.
  if (!event->spontaneous()) {
    qApp->installEventFilter(this);
    // Deferred so that FormShow runs after the window is shown and laid out.
    QTimer::singleShot(0, this, &TfrmCrop::FormShow);
  }
}

void TfrmCrop::FormShow() {
  // A dialog closed before the deferred call starts nothing.
  if (!isVisible()) return;
  const TCropValues& values = subject_.Values;
  // 1. Empty labels; frames are ignored until the file is open.
  lblTime_->clear();
  lblPTS_->clear();
  problem_.clear();
  stopped_ = true;
  paused_ = true;
  {
    // The hook writes these on the player's thread, so they are reset under the same lock.
    std::lock_guard lock(frameMutex_);
    frameArrived_ = false;
    latestPts_ = -1;
  }
  // 2. The aspect keyword and empty pictures. The effects and margins stand
  // in the controls from the start, so that OK keeps them even when the file
  // cannot be shown.
  cmbZoom_->setCurrentIndex(ZoomIndex(values.ZoomMode));
  ClearImage(imgPreview_);
  ClearImage(imgOutput_);
  SetEffects(values);
  // dragging_ makes MarginChanged ignore these programmatic values; hasVideo_ may still hold the
  // previous show's state at this point.
  dragging_ = true;
  spedUp_->setValue(values.ViewCropTop);
  spedLeft_->setValue(values.ViewCropLeft);
  spedRight_->setValue(values.ViewCropRight);
  spedDown_->setValue(values.ViewCropBottom);
  dragging_ = false;
  accepted_[kTop] = values.ViewCropTop;
  accepted_[kLeft] = values.ViewCropLeft;
  accepted_[kRight] = values.ViewCropRight;
  accepted_[kBottom] = values.ViewCropBottom;
  cropTop_ = values.CropTop;
  cropLeft_ = values.CropLeft;
  cropBottom_ = values.CropBottom;
  cropRight_ = values.CropRight;
  area_ = TFitRect{};
  hasVideo_ = false;
  // Volume and mute as stored (a volume outside 0..128 gives 64).
  {
    int volume = subject_.Volume;
    // For example, -1 or 200 both give 64.
    if (volume < 0 || volume > media::kMaxAudioVolume) volume = 64;
    // With signals blocked no PositionChanged reaches VolumeChanged, so the stored volume is not
    // written back.
    const QSignalBlocker quiet(trcVolume_);
    trcVolume_->SetPosition(volume);
    RERededu_.SetAudioVolume(volume);
    RERededu_.SetMute(subject_.Mute);
    imgbtnMute_->SetGlyph(subject_.Mute ? ui::TGlyph::Mute : ui::TGlyph::Volume);
  }
  // 3. The file into the player.
  if (!OpenPreview()) return;
  // 4. Playing.
  stopped_ = false;
  paused_ = false;
  imgbtnPlay_->setEnabled(false);
  imgbtnpause_->setEnabled(true);
  imgbtnStop_->setEnabled(true);
  // OpenPreview sets srcW_ and srcH_ to 0 before opening, so they are non-zero only when
  // OnFileOpen reported a picture size.
  hasVideo_ = srcW_ > 0 && srcH_ > 0;
  if (!hasVideo_) {
    // 5. Nothing to crop or adjust.
    RectTracker_->hide();
    RectTracker_->setEnabled(false);
    dragging_ = true;
    for (QSpinBox* field : {spedUp_, spedLeft_, spedRight_, spedDown_})
      field->setValue(0);
    dragging_ = false;
    // The source margins are zeroed too, so OK stores no crop for a file without video.
    std::fill(std::begin(accepted_), std::end(accepted_), 0);
    cropTop_ = cropLeft_ = cropBottom_ = cropRight_ = 0;
    SetCropEnabled(false);
  } else {
    // 6. The still fitted into the preview gives the picture area; the
    // tracker covers what the margins leave.
    const platform::Bitmap24 still = RERededu_.CurrentFrame();
    // area_ is the fitted picture's rectangle in pane coordinates; every margin is measured from
    // its edges.
    area_ = FitInto(srcW_, srcH_, kImageWidth, kImageHeight);
    DrawFitted(imgPreview_, still);
    // Each margin field may reach at most the picture's height or width in preview pixels.
    for (QSpinBox* field : {spedUp_, spedDown_})
      field->setMaximum(area_.Height);
    for (QSpinBox* field : {spedLeft_, spedRight_})
      field->setMaximum(area_.Width);
    // The tracker is placed from accepted_, which holds the stored preview margins set above.
    PlaceTracker();
    RectTracker_->setEnabled(true);
    RectTracker_->show();
    // Raised over the preview label in the pane so that it gets the mouse.
    RectTracker_->raise();
    SetCropEnabled(true);
    // 10. The source margins from the preview margins.
    RecomputeSourceMargins();
  }
  Timer1_->start();
}

bool TfrmCrop::OpenPreview() {
  // Libraries not yet loaded are loaded now; a failure is reported with the player's last error
  // message.
  if (!RERededu_.LibsLoaded() && !RERededu_.LoadCodecLibraries(media::DefaultLibraryFolder())) {
    problem_ = QStringLiteral("No preview: the codec libraries could not be loaded (%1).")
                   .arg(Q(RERededu_.LastErrorMessage()));
  } else {
    srcW_ = srcH_ = 0;
    const std::uintptr_t window = pan1_->Native() ? static_cast<std::uintptr_t>(pan1_->winId()) : 0;
    if (RERededu_.Open(subject_.SourceFile, window, false)) {
      lblProblem_->hide();
      return true;
    }
    problem_ = QStringLiteral("No preview: %1 cannot be played (%2).")
                   .arg(Q(subject_.SourceFile), Q(RERededu_.LastErrorMessage()));
  }
  // On either failure the problem text shows under the pictures, the tracker hides and the
  // controls are disabled; the values set in FormShow stay, so OK still keeps them.
  lblProblem_->setText(problem_);
  lblProblem_->show();
  RectTracker_->hide();
  SetCropEnabled(false);
  stopped_ = true;
  paused_ = false;
  ShowNotPlaying();
  // ShowNotPlaying enables Play, and it is disabled again here, so a file that failed to open is
  // not retried from the button.
  imgbtnPlay_->setEnabled(false);
  return false;
}

void TfrmCrop::SetCropEnabled(bool enabled) {
  // All crop and effect controls; they are disabled when there is no video or the file could not
  // be opened.
  for (QWidget* control : std::initializer_list<QWidget*>{
           spedUp_, spedLeft_, spedRight_, spedDown_, btnCropReset_, trcBrightness_, trcContrast_,
           trcSaturation_, trcExposure_, spedtBrightness_, spedtContrast_, spedtSaturation_,
           spedtExposure_, btnEffectReset_, chkProcessText_, chkProcessImage_})
    control->setEnabled(enabled);
}

void TfrmCrop::ShowNotPlaying() {
  imgbtnPlay_->setEnabled(true);
  imgbtnpause_->setEnabled(false);
  imgbtnStop_->setEnabled(false);
}

void TfrmCrop::SetEffects(const TCropValues& values) {
  trcBrightness_->SetPosition(values.Brightness);
  trcContrast_->SetPosition(values.Contrast);
  trcSaturation_->SetPosition(values.Saturation);
  trcExposure_->SetPosition(values.Exposure);
  chkProcessText_->setChecked(values.ProcessText);
  chkProcessImage_->setChecked(values.ProcessImage);
}

// ---- the rectangle and the margins ------------------------------------------------------

int TfrmCrop::Margin(int side) const {
  // The preview-pixel margin of a side, indexed by TSide.
  return accepted_[side];
}

void TfrmCrop::ShowMargin(int side, int value) {
  QSpinBox* fields[4] = {spedUp_, spedLeft_, spedRight_, spedDown_};
  // Signals are blocked, so showing a margin never calls MarginChanged.
  const QSignalBlocker quiet(fields[side]);
  fields[side]->setValue(value);
}

void TfrmCrop::PlaceTracker() {
  // The tracker is area_ shrunk by the four margins: area (0, 30, 320, 180) with top and bottom 10
  // and left and right 20 gives (20, 40, 280, 160).
  RectTracker_->setGeometry(area_.Left + Margin(kLeft), area_.Top + Margin(kTop),
                            area_.Width - Margin(kRight) - Margin(kLeft),
                            area_.Height - Margin(kBottom) - Margin(kTop));
}

void TfrmCrop::TrackerDragged() {
  if (!hasVideo_) return;
  const ui::TRectTracker::THit grabbed = RectTracker_->Grabbed();
  // A drag that grabbed no part of the tracker changes nothing.
  if (grabbed == ui::TRectTracker::THit::None) return;
  // The inner rectangle is tested against the picture's edges; the bounds at the press give the
  // sides that a resize keeps.
  const QRect inner = RectTracker_->InnerRect();
  const QRect pressed = RectTracker_->PressedBounds();
  const int innerRight = inner.x() + inner.width();
  const int innerBottom = inner.y() + inner.height();
  const int pressedRight = pressed.x() + pressed.width();
  const int pressedBottom = pressed.y() + pressed.height();
  const int imageLeft = area_.Left, imageTop = area_.Top;
  const int picW = area_.Width, picH = area_.Height;
  QRect bounds = RectTracker_->geometry();
  int left = bounds.x(), top = bounds.y(), width = bounds.width(), height = bounds.height();
  const bool offLeft = inner.x() < imageLeft;
  const bool offTop = inner.y() < imageTop;
  const bool offRight = innerRight - imageLeft > picW;
  const bool offBottom = innerBottom - imageTop >= picH;
  // Only one case applies, checked in order: corners before single sides, and the left and top
  // sides before the right and bottom ones.
  if (grabbed != ui::TRectTracker::THit::Inside) {
    // A resize stops at the picture's edge and keeps the opposite sides.
    if (offLeft && offTop) {
      left = imageLeft;
      top = imageTop;
      // For example, with the press's right edge at 300 and the picture's left edge at 0, left
      // becomes 0 and width 300.
      width = pressedRight - left;
      height = pressedBottom - top;
    } else if (offLeft) {
      left = imageLeft;
      width = pressedRight - left;
    } else if (offTop) {
      top = imageTop;
      height = pressedBottom - top;
    } else if (offRight && offBottom) {
      top = pressed.y();
      left = pressed.x();
      width = imageLeft + picW - left;
      height = imageTop + picH - top;
    } else if (offRight) {
      left = pressed.x();
      width = imageLeft + picW - left;
    } else if (offBottom) {
      top = pressed.y();
      height = imageTop + picH - top;
    }
  } else {
    // A move stops at the picture's edge and keeps the size.
    if (offLeft) left = imageLeft;
    if (offTop) top = imageTop;
    // A move past the right or bottom edge lines the rectangle's far side up with the picture's,
    // unless the near side was already pinned.
    if (!offLeft && offRight) left = imageLeft + picW - width;
    if (!offTop && offBottom) top = imageTop + picH - height;
  }
  // The tracker is moved only when clamping changed its bounds.
  if (QRect(left, top, width, height) != bounds)
    RectTracker_->setGeometry(left, top, width, height);

  // The margins follow; their fields do not act on it.
  dragging_ = true;
  // For example, with the picture's top at 30 and height 180 and the rectangle at top 40 with
  // height 160, the top margin is 10 and the bottom margin 30 + 180 - 160 - 40 = 10; any negative
  // result counts as 0.
  accepted_[kTop] = std::max(0, top - imageTop);
  accepted_[kBottom] = std::max(0, imageTop + picH - height - top);
  accepted_[kLeft] = std::max(0, left - imageLeft);
  accepted_[kRight] = std::max(0, imageLeft + picW - width - left);
  for (int side = 0; side < 4; ++side)
    ShowMargin(side, accepted_[side]);
  dragging_ = false;
  // The source-pixel margins follow the new preview margins.
  RecomputeSourceMargins();
}

void TfrmCrop::MarginChanged(int side, int value) {
  // Values set by the code itself, or any value while there is no video, are ignored.
  if (dragging_ || !hasVideo_) return;
  const bool vertical = side == kTop || side == kBottom;
  // The tracker's extent along the axis this side moves on: its height for top and bottom, its
  // width for left and right.
  const int size = vertical ? RectTracker_->height() : RectTracker_->width();
  // 1. A rectangle of the minimum size does not shrink further.
  if (size <= ui::TRectTracker::kMinimumSize && value >= accepted_[side]) {
    ShowMargin(side, accepted_[side]);
    return;
  }
  // 2. Never negative, and never so large that less than the minimum stays.
  const int opposite =
      accepted_[vertical ? (side == kTop ? kBottom : kTop) : (side == kLeft ? kRight : kLeft)];
  const int picture = vertical ? area_.Height : area_.Width;
  // For a picture 180 high with 20 taken by the opposite margin, this side may take at most 160 -
  // kMinimumSize, never less than 0.
  const int most = std::max(0, picture - opposite - ui::TRectTracker::kMinimumSize);
  const int accepted = std::clamp(value, 0, most);
  // A clamped value is written back, so the field shows what was taken.
  if (accepted != value) ShowMargin(side, accepted);
  // 3. The tracker's side follows.
  accepted_[side] = accepted;
  PlaceTracker();
  // 4. The source margins follow.
  RecomputeSourceMargins();
}

void TfrmCrop::RecomputeSourceMargins() {
  // Scaling needs a picture area, so without video or with an empty area the source margins stay
  // as they are.
  if (!hasVideo_ || area_.Width <= 0 || area_.Height <= 0) return;
  // Top and bottom scale by heights, left and right by widths, each through SourceMargin from
  // preview pixels to source pixels.
  cropTop_ = SourceMargin(accepted_[kTop], srcH_, area_.Height);
  cropBottom_ = SourceMargin(accepted_[kBottom], srcH_, area_.Height);
  cropLeft_ = SourceMargin(accepted_[kLeft], srcW_, area_.Width);
  cropRight_ = SourceMargin(accepted_[kRight], srcW_, area_.Width);
}

void TfrmCrop::btnCropResetClick() {
  if (!hasVideo_) return;
  std::fill(std::begin(accepted_), std::end(accepted_), 0);
  for (int side = 0; side < 4; ++side)
    ShowMargin(side, 0);
  // With all margins 0 the tracker covers the whole picture area, as PlaceTracker would place it.
  RectTracker_->setGeometry(area_.Left, area_.Top, area_.Width, area_.Height);
  RecomputeSourceMargins();
}

void TfrmCrop::btnEffectResetClick() {
  // The neutral effects are the defaults of TCropValues with both process flags off; the margins
  // are not touched.
  TCropValues neutral;
  neutral.ProcessText = false;
  neutral.ProcessImage = false;
  SetEffects(neutral);
}

// ---- the pictures ---------------------------------------------------------------------

void TfrmCrop::RERededuHook(platform::Bitmap24& bitmap, std::int64_t pts) {
  // While stopped or paused no frame is taken, so the last frame shown stays in place.
  if (stopped_ || paused_) return;
  std::lock_guard lock(frameMutex_);
  // latest_ is overwritten each time, so only the newest frame waits for the timer.
  latest_ = bitmap;
  latestPts_ = pts;
  frameArrived_ = true;
}

void TfrmCrop::Timer1Timer() {
  platform::Bitmap24 frame;
  std::int64_t pts = -1;
  {
    // The lock is held only while the frame is taken, and the drawing runs outside it, so the hook
    // is not held up by painting.
    std::lock_guard lock(frameMutex_);
    // frameArrived_ stays set after the first frame, so each tick redraws the latest frame with
    // the current effect values, paused or not.
    if (!frameArrived_) return;
    frame = latest_;
    pts = latestPts_;
  }
  ShowFrame(frame);
  outputPts_ = pts;
  ++refreshes_;
}

void TfrmCrop::ShowFrame(const platform::Bitmap24& frame) {
  // 1. The frame fitted into the preview.
  DrawFitted(imgPreview_, frame);
  // 2. The part the margins leave, at the frame's own scale.
  const int width = frame.width() - cropLeft_ - cropRight_;
  const int height = frame.height() - cropTop_ - cropBottom_;
  // An empty result or a negative offset empties output_ and clears the output picture, so
  // OutputBitmap then returns an empty bitmap.
  if (width <= 0 || height <= 0 || cropLeft_ < 0 || cropTop_ < 0) {
    output_.setSize(0, 0);
    ClearImage(imgOutput_);
    return;
  }
  output_.setSize(width, height);
  // 3. Any effect away from its neutral value runs both adjustments on a
  // copy, colours first.
  const TPictureEffects effects{trcBrightness_->Position(), trcContrast_->Position(),
                                trcSaturation_->Position(), trcExposure_->Position()};
  // The effects run on a copy of the whole frame before the crop; with all values neutral the copy
  // is skipped.
  if (!effects.IsNeutral()) {
    platform::Bitmap24 adjusted = frame;
    AdjustColours(adjusted, effects.Brightness, effects.Contrast, effects.Saturation);
    AdjustExposure(adjusted, effects.Exposure);
    CopyRegion(adjusted, cropLeft_, cropTop_, output_);
  } else {
    CopyRegion(frame, cropLeft_, cropTop_, output_);
  }
  // 4. The result fitted into its box.
  DrawFitted(imgOutput_, output_);
}

platform::Bitmap24 TfrmCrop::OutputBitmap() const {
  return output_;
}

// The timestamp of the frame drawn last, -1 until a frame has been shown.
std::int64_t TfrmCrop::OutputPts() const {
  return outputPts_;
}

// ---- the player ----------------------------------------------------------------------

void TfrmCrop::RERededuFileOpen(std::int64_t duration) {
  // A negative duration counts as 0, which RERededuPosition treats as unknown and then leaves the
  // bar alone.
  durationUS_ = std::max<std::int64_t>(0, duration);
  lblPTS_->setText(ui::TimeText(ui::RoundedSeconds(durationUS_)));
  // The playback bar counts in its own pixels.
  trcPreview_->SetRange(0, std::max(1, trcPreview_->width()));
  // Volume and mute are applied again to the newly opened file.
  RERededu_.SetAudioVolume(trcVolume_->Position());
  RERededu_.SetMute(subject_.Mute);
  previewDrag_ = false;
  trcPreview_->SetPosition(0);
}

void TfrmCrop::RERededuPosition(std::int64_t pts) {
  if (previewDrag_ || durationUS_ <= 0) return;
  // Ignored while the bar is held, so it does not jump under the mouse; Max 400 at 30 s of 120 s
  // gives 100, and the product is taken in 64 bits.
  const int position =
      static_cast<int>(trcPreview_->Max() * std::max<std::int64_t>(0, pts) / durationUS_);
  trcPreview_->SetPosition(position);
  lblTime_->setText(ui::TimeText(ui::RoundedSeconds(pts)));
}

void TfrmCrop::RERededuState(media::TPlayState state) {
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
      break;
    case media::psEnd:
      // The end of the file: back to its start, paused there.
      imgbtnPlay_->setEnabled(true);
      imgbtnpause_->setEnabled(false);
      // stopped_ makes the hook drop frames, so the rewound frame does not replace the one shown.
      stopped_ = true;
      RERededu_.Seek(0, false, 0);
      RERededu_.Pause();
      break;
    default:
      break;
  }
}

void TfrmCrop::imgbtnPlayClick() {
  // A paused player is resumed; a playing one, neither paused nor stopped, is left alone.
  if (paused_) {
    RERededu_.Resume();
    stopped_ = false;
    paused_ = false;
    imgbtnPlay_->setEnabled(false);
    imgbtnpause_->setEnabled(true);
    imgbtnStop_->setEnabled(true);
    return;
  }
  if (!stopped_) return;
  // After Stop the player was closed, so Play opens the file again; hasVideo_ keeps its value from
  // FormShow.
  if (OpenPreview()) {
    stopped_ = false;
    paused_ = false;
    imgbtnPlay_->setEnabled(false);
    imgbtnpause_->setEnabled(true);
    imgbtnStop_->setEnabled(true);
    if (hasVideo_) SetCropEnabled(true);
  }
}

void TfrmCrop::imgbtnpauseClick() {
  paused_ = true;
  stopped_ = false;
  RERededu_.Pause();
  imgbtnPlay_->setEnabled(true);
  imgbtnpause_->setEnabled(false);
}

void TfrmCrop::imgbtnStopClick() {
  // A paused player is resumed before it is closed and waited for.
  if (RERededu_.IsOpen() && RERededu_.Paused()) RERededu_.Resume();
  stopped_ = true;
  paused_ = false;
  RERededu_.Close(true);
  trcPreview_->SetPosition(0);
  imgbtnPlay_->setEnabled(true);
  imgbtnStop_->setEnabled(false);
  imgbtnpause_->setEnabled(false);
  lblTime_->setText(ui::kStoppedTime);
  lblPTS_->setText(ui::kStoppedTime);
}

void TfrmCrop::VolumeChanged(int volume) {
  RERededu_.SetAudioVolume(volume);
  // Each change of the bar is stored at once when the subject supplies StoreVolume.
  if (subject_.StoreVolume) subject_.StoreVolume(volume);
}

void TfrmCrop::imgbtnMuteClick() {
  // Toggles from the player's current mute state, not from subject_.Mute.
  const bool muted = !RERededu_.Mute();
  RERededu_.SetMute(muted);
  subject_.Mute = muted;
  if (subject_.StoreMute) subject_.StoreMute(muted);
  imgbtnMute_->SetGlyph(muted ? ui::TGlyph::Mute : ui::TGlyph::Volume);
}

// ---- OK and closing ---------------------------------------------------------------------

void TfrmCrop::btnOkClick() {
  // Starts from the subject's values, so anything this dialog does not edit keeps its stored
  // value.
  TCropValues values = subject_.Values;
  values.ViewCropTop = accepted_[kTop];
  values.ViewCropLeft = accepted_[kLeft];
  values.ViewCropBottom = accepted_[kBottom];
  values.ViewCropRight = accepted_[kRight];
  // Without a picture the source margins stay as the job holds them
  // (none for a file without video).
  values.CropTop = cropTop_;
  values.CropLeft = cropLeft_;
  values.CropBottom = cropBottom_;
  values.CropRight = cropRight_;
  // Any other index leaves ZoomMode as stored.
  if (cmbZoom_->currentIndex() == 0) values.ZoomMode = "full";
  if (cmbZoom_->currentIndex() == 1) values.ZoomMode = "lbox";
  values.Brightness = trcBrightness_->Position();
  values.Contrast = trcContrast_->Position();
  values.Saturation = trcSaturation_->Position();
  values.Exposure = trcExposure_->Position();
  values.ProcessText = chkProcessText_->isChecked();
  values.ProcessImage = chkProcessImage_->isChecked();
  // The caller reads outcome_ once Edit returns true.
  outcome_ = values;
  accept();
}

void TfrmCrop::done(int result) {
  // OK, Cancel and closing the window all end here; the filter and the timer go first, so no tick
  // or filtered event reaches a closing dialog.
  qApp->removeEventFilter(this);
  Timer1_->stop();
  stopped_ = true;
  // The window goes at once; the player ends in the background.
  ClosePlayer(false);
  QDialog::done(result);
}

// wait chooses whether Close blocks until the player has ended.
void TfrmCrop::ClosePlayer(bool wait) {
  RERededu_.Close(wait);
}

// ---- seeking after a drag ---------------------------------------------------------------

bool TfrmCrop::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The filter sees events of the whole application; only left-button presses and releases on
  // widgets of this window count.
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
      if (type == QEvent::MouseButtonPress) {
        // A press on the playback bar marks a drag, which stops RERededuPosition from moving the
        // bar.
        if (watched->objectName() == QLatin1String("trcPreview")) previewDrag_ = true;
      } else if (previewDrag_) {
        // After such a press, a release anywhere in the window seeks once the release has been
        // handled and the bar holds its final position.
        QTimer::singleShot(0, this, &TfrmCrop::SeekAfterDrag);
      }
    }
  }
  // Events are always passed on, never consumed.
  return QDialog::eventFilter(watched, event);
}

void TfrmCrop::SeekAfterDrag() {
  if (!previewDrag_) return;
  std::int64_t target = 0;
  // The bar's share of its range times the duration, truncated: 100 of 400 over 120 s gives
  // 30,000,000 µs.
  if (trcPreview_->Max() > 0)
    target = static_cast<std::int64_t>(std::trunc(static_cast<double>(trcPreview_->Position()) /
                                                  trcPreview_->Max() * durationUS_));
  if (RERededu_.IsOpen()) {
    RERededu_.Seek(0, false, target);
    // The sleep blocks the GUI thread for kSeekSettleMs.
    QThread::msleep(kSeekSettleMs);
  }
  // Cleared after the seek, so the player's position moves the bar again; with no open player only
  // the flag is cleared.
  previewDrag_ = false;
}

}  // namespace editors::dialogs
