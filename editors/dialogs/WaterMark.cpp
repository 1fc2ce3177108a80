/*
 * The watermark editor: it plays the source file into a hidden player window and lets the user
 * place text and picture items over the video, each for a range of seconds. On the player's video
 * thread, each decoded frame is copied into a buffer under a mutex. A timer takes the newest
 * frame, draws the job's crop outline on it and sets it as the base of a layered view; the items
 * are that view's layers. Each item exists three times, kept in the same order: an entry in items_
 * (kind, font, seconds, layer id), a list row that holds a text item's text, and a view layer that
 * holds position, size and opacity. SetSubject loads the job's records, FormShow rebuilds
 * everything after the window shows, and OK turns the view's state back into records in outcome_.
 * While updatingControls_ is set, control signals do not write back into items.
 */
#include "editors/dialogs/WaterMark.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

#include "editors/BmpPicture.h"
#include "editors/WatermarkText.h"
#include "media/FFmpegLoader.h"
#include "ui/BitmapImage.h"
#include "ui/ImageButton.h"
#include "ui/LayeredView.h"
#include "ui/RangeBar.h"
#include "ui/TimeText.h"
#include "ui/TrackBar.h"
#include "ui/VideoPanel.h"

namespace editors::dialogs {

namespace {

// The size list holds 7 to 70, so entry i is size 7 + i. ChosenFont's fallback, kFirstFontSize +
// kDefaultSizeIndex, relies on this mapping; ShowItemSettings may append other sizes after the
// last entry.
constexpr int kFirstFontSize = 7;
constexpr int kLastFontSize = 70;
// The picture the user asked for but that cannot be read stands in the view
// as a box of this colour (the item itself stays in the list).
constexpr QRgb kMissingPicture = 0x80FF00FF;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Rgb is packed as 0xRRGGBB, the layout ColourOf unpacks.
struct TNamedColour {
  const char* Name;
  std::uint32_t Rgb;
};

// The colour lists' entries.
const std::vector<TNamedColour>& NamedColours() {
  // Built once, on the first call. The two colour lists and Colours() all take this order, so an
  // index in either list matches an index in Colours() until ShowColour appends an entry.
  static const std::vector<TNamedColour> colours = {
      {"Black", 0x000000},  {"Maroon", 0x800000},  {"Green", 0x008000}, {"Olive", 0x808000},
      {"Navy", 0x000080},   {"Purple", 0x800080},  {"Teal", 0x008080},  {"Gray", 0x808080},
      {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},     {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
      {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},  {"White", 0xFFFFFF},
  };
  return colours;
}

QColor ColourOf(std::uint32_t rgb) {
  // Takes the three low bytes as red, green and blue and ignores anything above them; 0x808000
  // gives red 128, green 128, blue 0.
  return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

QIcon Swatch(std::uint32_t rgb) {
  // A 14 by 14 square of the colour, used as the entry's icon.
  QPixmap pixmap(14, 14);
  pixmap.fill(ColourOf(rgb));
  return QIcon(pixmap);
}

void AddColour(QComboBox* list, const QString& name, std::uint32_t rgb) {
  // The entry's data holds the packed colour, so findData and ChosenColour match entries by value,
  // not by name.
  list->addItem(Swatch(rgb), name, QVariant::fromValue(static_cast<uint>(rgb)));
}

// Selects the colour's entry, adding one for a colour not in the list.
void ShowColour(QComboBox* list, std::uint32_t rgb) {
  // Looks the colour up by its data. Each named colour in the table is distinct, so at most one
  // named entry matches.
  int index = list->findData(QVariant::fromValue(static_cast<uint>(rgb)));
  if (index < 0) {
    // An unnamed colour gets an entry named by six hex digits, zero-padded: 0x1234 becomes
    // "#001234". FormShow never clears the colour lists, so such an entry stays for later
    // showings.
    AddColour(list, QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0')), rgb);
    index = list->count() - 1;
  }
  list->setCurrentIndex(index);
}

std::uint32_t ChosenColour(const QComboBox* list) {
  // With no current entry the data is invalid and toUInt gives 0.
  return list->currentData().toUInt();
}

// The picture of an image item as the view shows it: the file as the
// converter reads it, its alpha kept.
QImage LayerPictureOf(const platform::Bitmap24& bitmap, const std::vector<std::uint8_t>& alpha) {
  // The picture is converted to ARGB32 so that the alpha byte of each pixel can be written. alpha
  // holds one byte per pixel, row after row: at width 100, pixel (3, 2) reads alpha[203].
  QImage picture = ui::ToImage(bitmap).convertToFormat(QImage::Format_ARGB32);
  // With an empty alpha vector the picture stays fully opaque.
  if (!alpha.empty()) {
    for (int y = 0; y < picture.height(); ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
      for (int x = 0; x < picture.width(); ++x)
        line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]),
                        alpha[static_cast<std::size_t>(y) * picture.width() + x]);
    }
  }
  return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A new item runs through the whole file (through every second when the
// file's length is not known).
TSecondRange WholeFile(std::int64_t durationUS) {
  // With an unknown length, INT32_MAX serves as an open end; ShowRange displays it as the range
  // bar's last second.
  return durationUS > 0 ? TSecondRange{0, LastSecond(durationUS)} : TSecondRange{0, INT32_MAX};
}

}  // namespace

const std::vector<std::uint32_t>& TfrmWaterMark::Colours() {
  // Packed values in the table's order, built once on the first call.
  static const std::vector<std::uint32_t> colours = [] {
    std::vector<std::uint32_t> rgb;
    for (const TNamedColour& colour : NamedColours())
      rgb.push_back(colour.Rgb);
    return rgb;
  }();
  return colours;
}

TfrmWaterMark::TfrmWaterMark(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmWaterMark"));
  setWindowTitle(QStringLiteral("Water Mark"));
  BuildForm();

  // The hook is switched on before any handler is set. OnFileOpen's two trailing reference
  // parameters are left untouched.
  RERededu_.SetHook(true);
  RERededu_.OnFileOpen = [this](media::TCustomPlayer*, std::int64_t duration, std::int32_t width,
                                std::int32_t height, std::int32_t&,
                                std::int32_t&) { RERededuFileOpen(duration, width, height); };
  // Runs on the player's video thread; RERededuHook only copies the frame under frameMutex_.
  RERededu_.OnHook = [this](media::TCustomPlayer*, platform::Bitmap24& bitmap, std::int64_t pts) {
    RERededuHook(bitmap, pts);
  };
  RERededu_.OnPosition = [this](media::TCustomPlayer*, std::int64_t pts) { RERededuPosition(pts); };
  RERededu_.OnState = [this](media::TCustomPlayer*, media::TPlayState state) {
    RERededuState(state);
  };
}

TfrmWaterMark::~TfrmWaterMark() {
  // Stopped first, so that Timer1Timer cannot run while the player is being taken down.
  Timer1_->stop();
  // The hook runs on the player's video thread: it is switched off and the
  // threads have ended before the handlers go.
  RERededu_.SetHook(false);
  RERededu_.OnFileOpen = nullptr;
  RERededu_.OnPosition = nullptr;
  RERededu_.OnState = nullptr;
  RERededu_.Close(true);
  // Cleared only after Close(true) has returned, because a frame callback can run until the
  // player's threads have ended.
  RERededu_.OnHook = nullptr;
}

// ---- the form -------------------------------------------------------------------------

void TfrmWaterMark::BuildForm() {
  // Key presses on the view pass through eventFilter. LayerPressed selects the matching item;
  // LayerChanged brings the position bars in line after a drag or resize.
  view_ = new ui::TLayeredView;
  view_->setObjectName(QStringLiteral("ImgView"));
  view_->setMinimumSize(560, 315);
  view_->setFocusPolicy(Qt::StrongFocus);
  view_->installEventFilter(this);
  connect(view_, &ui::TLayeredView::LayerPressed, this, &TfrmWaterMark::LayerPressed);
  connect(view_, &ui::TLayeredView::LayerChanged, this, &TfrmWaterMark::LayerChanged);

  // The player's own window: it decodes into it, the editor draws the frames.
  pan1_ = new ui::TVideoPanel(this);
  pan1_->setObjectName(QStringLiteral("pan1"));
  // Never shown. Its native id reaches the player only when Native() is true; otherwise
  // OpenPreview passes 0.
  pan1_->setFixedSize(65, 65);
  pan1_->hide();

  Timer1_ = new QTimer(this);
  // Every kRefreshMs the timer draws the newest frame, if one has arrived since the last tick.
  Timer1_->setInterval(kRefreshMs);
  connect(Timer1_, &QTimer::timeout, this, &TfrmWaterMark::Timer1Timer);

  btnPlay_ = new ui::TImageButton(ui::TGlyph::Play, QStringLiteral("Play"));
  btnPlay_->setObjectName(QStringLiteral("btnPlay"));
  btnPause_ = new ui::TImageButton(ui::TGlyph::Pause, QStringLiteral("Pause"));
  btnPause_->setObjectName(QStringLiteral("btnPause"));
  for (ui::TImageButton* b : {btnPlay_, btnPause_})
    b->setFocusPolicy(Qt::NoFocus);
  connect(btnPlay_, &QToolButton::clicked, this, &TfrmWaterMark::btnPlayClick);
  connect(btnPause_, &QToolButton::clicked, this, &TfrmWaterMark::btnPauseClick);
  trcPreview_ = new ui::TTrackBar;
  trcPreview_->setObjectName(QStringLiteral("trcPreview"));
  trcPreview_->setFocusPolicy(Qt::NoFocus);
  // PreviewPressed seeks only while the knob is being dragged. The SetPosition calls from
  // RERededuPosition are also signal-blocked, so playback moving the knob never causes a seek.
  connect(trcPreview_, &ui::TTrackBar::PositionChanged, this, &TfrmWaterMark::PreviewPressed);
  lblTime_ = new QLabel(QStringLiteral("0:00:00"));
  lblTime_->setObjectName(QStringLiteral("lblTime"));
  lblTotal_ = new QLabel(QStringLiteral("0:00:00"));
  lblTotal_->setObjectName(QStringLiteral("lblTotal"));
  lblProblem_ = new QLabel;
  lblProblem_->setObjectName(QStringLiteral("lblProblem"));
  lblProblem_->setWordWrap(true);
  lblProblem_->hide();

  lstItems_ = new QListWidget;
  lstItems_->setObjectName(QStringLiteral("lstItems"));
  lstItems_->setMinimumWidth(200);
  // Long paths are cut in their middle, so that the file's name shows.
  lstItems_->setTextElideMode(Qt::ElideMiddle);
  lstItems_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lstItems_->installEventFilter(this);
  // Ignored while updatingControls_ is set, so SelectItem's own setCurrentRow and the reordering
  // in Up, Down and Delete do not select twice.
  connect(lstItems_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!updatingControls_ && row >= 0) SelectItem(row);
  });
  connect(lstItems_, &QListWidget::itemDoubleClicked, this, [this] { EditItemText(); });
  // The inline text field over an entry.
  edtInline_ = new QLineEdit(lstItems_->viewport());
  edtInline_->setObjectName(QStringLiteral("edtInline"));
  {
    QFont small = edtInline_->font();
    small.setPointSize(11);
    edtInline_->setFont(small);
  }
  edtInline_->hide();
  edtInline_->installEventFilter(this);
  // textEdited fires only on typing, not on setText, so EditItemText filling the field does not
  // redraw the layer.
  connect(edtInline_, &QLineEdit::textEdited, this, &TfrmWaterMark::SetItemText);
  connect(edtInline_, &QLineEdit::editingFinished, edtInline_, &QWidget::hide);

  // With autoDefault off, Return does not press whichever button has the focus; only btnOk_ is the
  // default button.
  auto button = [](const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    b->setObjectName(QString::fromUtf8(name));
    b->setAutoDefault(false);
    return b;
  };
  btnAddText_ = button("btnAddText", "Add Text");
  btnAddImage_ = button("btnAddImage", "Add Image");
  btnUp_ = button("btnUp", "Up");
  btnDown_ = button("btnDown", "Down");
  btnDelete_ = button("btnDelete", "Delete");
  btnOk_ = button("btnOk", "Ok");
  btnCancel_ = button("btnCancel", "Cancel");
  btnHelp_ = button("btnHelp", "Help");
  btnOk_->setDefault(true);
  connect(btnAddText_, &QPushButton::clicked, this, &TfrmWaterMark::btnAddTextClick);
  connect(btnAddImage_, &QPushButton::clicked, this, &TfrmWaterMark::btnAddImageClick);
  connect(btnUp_, &QPushButton::clicked, this, &TfrmWaterMark::btnUpClick);
  connect(btnDown_, &QPushButton::clicked, this, &TfrmWaterMark::btnDownClick);
  connect(btnDelete_, &QPushButton::clicked, this, &TfrmWaterMark::btnDeleteClick);
  connect(btnOk_, &QPushButton::clicked, this, &TfrmWaterMark::btnOkClick);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  // Help does something only when the subject carries a callback.
  connect(btnHelp_, &QPushButton::clicked, this, [this] {
    if (subject_.OpenHelp) subject_.OpenHelp();
  });

  auto* player = new QHBoxLayout;
  player->addWidget(btnPlay_);
  player->addWidget(btnPause_);
  player->addWidget(lblTime_);
  player->addWidget(trcPreview_, 1);
  player->addWidget(lblTotal_);

  auto* left = new QVBoxLayout;
  left->addWidget(view_, 1);
  left->addWidget(lblProblem_);
  left->addLayout(player);

  auto* listButtons = new QGridLayout;
  listButtons->addWidget(btnAddText_, 0, 0);
  listButtons->addWidget(btnAddImage_, 0, 1);
  listButtons->addWidget(btnUp_, 1, 0);
  listButtons->addWidget(btnDown_, 1, 1);
  listButtons->addWidget(btnDelete_, 2, 0, 1, 2);
  auto* right = new QVBoxLayout;
  right->addWidget(lstItems_, 1);
  right->addLayout(listButtons);

  auto* top = new QHBoxLayout;
  top->addLayout(left, 1);
  top->addLayout(right);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnHelp_);
  buttons->addStretch();
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(BuildItemControls());
  layout->addLayout(buttons);
}

QWidget* TfrmWaterMark::BuildItemControls() {
  // Builds the page of per-item controls. The position bars get their real ranges in FormShow and
  // RERededuFileOpen.
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  auto bar = [](const char* name) {
    auto* b = new ui::TTrackBar;
    b->setObjectName(QString::fromUtf8(name));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  trcLeft_ = bar("trcLeft");
  trcTop_ = bar("trcTop");
  trcTransparency_ = bar("trcTransparency");
  // 0 to 255: the bar's value is passed unchanged as the layer's alpha to AddLayer and SetAlpha.
  trcTransparency_->SetRange(0, 255);
  connect(trcLeft_, &ui::TTrackBar::PositionChanged, this,
          [this](int value) { PositionBarMoved(true, value); });
  connect(trcTop_, &ui::TTrackBar::PositionChanged, this,
          [this](int value) { PositionBarMoved(false, value); });
  connect(trcTransparency_, &ui::TTrackBar::PositionChanged, this,
          &TfrmWaterMark::TransparencyMoved);

  rngTime_ = new ui::TRangeBar;
  rngTime_->setObjectName(QStringLiteral("rngTime"));
  rngTime_->setMinimumWidth(240);
  // Moving the start past the end pulls the end along: with 5..8, a start of 10 gives 10..10.
  connect(rngTime_, &ui::TRangeBar::StartChanged, this, [this](qint64 seconds) {
    const int index = Selected();
    if (index < 0) return;
    TSecondRange range = items_[index].Range;
    range.Start = static_cast<std::int32_t>(seconds);
    range.End = std::max(range.End, range.Start);
    RangeChanged(range);
  });
  // Moving the end below the start pulls the start along: with 5..8, an end of 3 gives 3..3.
  connect(rngTime_, &ui::TRangeBar::EndChanged, this, [this](qint64 seconds) {
    const int index = Selected();
    if (index < 0) return;
    TSecondRange range = items_[index].Range;
    range.End = static_cast<std::int32_t>(seconds);
    range.Start = std::min(range.Start, range.End);
    RangeChanged(range);
  });
  auto field = [](const char* name) {
    auto* f = new QLineEdit;
    f->setObjectName(QString::fromUtf8(name));
    // Read-only: the times change only through the range bar and the arrow buttons.
    f->setReadOnly(true);
    f->setMaximumWidth(80);
    return f;
  };
  edtStart_ = field("edtStart");
  edtEnd_ = field("edtEnd");
  auto arrow = [](const char* name, Qt::ArrowType type) {
    auto* b = new QToolButton;
    b->setObjectName(QString::fromUtf8(name));
    b->setArrowType(type);
    return b;
  };
  btnStartDown_ = arrow("btnStartDown", Qt::LeftArrow);
  btnStartUp_ = arrow("btnStartUp", Qt::RightArrow);
  btnEndDown_ = arrow("btnEndDown", Qt::LeftArrow);
  btnEndUp_ = arrow("btnEndUp", Qt::RightArrow);
  connect(btnStartDown_, &QToolButton::clicked, this, [this] { StepStartClick(-1); });
  connect(btnStartUp_, &QToolButton::clicked, this, [this] { StepStartClick(1); });
  connect(btnEndDown_, &QToolButton::clicked, this, [this] { StepEndClick(-1); });
  connect(btnEndUp_, &QToolButton::clicked, this, [this] { StepEndClick(1); });

  cmbFont_ = new QComboBox;
  cmbFont_->setObjectName(QStringLiteral("cmbFont"));
  // Every font family known to the system.
  cmbFont_->addItems(QFontDatabase::families());
  cmbSize_ = new QComboBox;
  cmbSize_->setObjectName(QStringLiteral("cmbSize"));
  cmbTextColor_ = new QComboBox;
  cmbTextColor_->setObjectName(QStringLiteral("cmbTextColor"));
  cmbBackColor_ = new QComboBox;
  cmbBackColor_->setObjectName(QStringLiteral("cmbBackColor"));
  for (const TNamedColour& colour : NamedColours()) {
    AddColour(cmbTextColor_, QString::fromUtf8(colour.Name), colour.Rgb);
    AddColour(cmbBackColor_, QString::fromUtf8(colour.Name), colour.Rgb);
  }
  chkBackground_ = new QCheckBox(QStringLiteral("Background color"));
  chkBackground_->setObjectName(QStringLiteral("chkBackground"));
  chkBold_ = new QCheckBox(QStringLiteral("Bold"));
  chkBold_->setObjectName(QStringLiteral("chkBold"));
  chkItalic_ = new QCheckBox(QStringLiteral("Italic"));
  chkItalic_->setObjectName(QStringLiteral("chkItalic"));
  chkUnderline_ = new QCheckBox(QStringLiteral("Underline"));
  chkUnderline_->setObjectName(QStringLiteral("chkUnderline"));
  chkStrikeout_ = new QCheckBox(QStringLiteral("Strikeout"));
  chkStrikeout_->setObjectName(QStringLiteral("chkStrikeout"));
  // Every font, size, colour and style control leads to TextStyleChanged, which rereads all of
  // them into the selected item.
  for (QComboBox* list : {cmbFont_, cmbSize_, cmbTextColor_, cmbBackColor_})
    connect(list, &QComboBox::currentIndexChanged, this, &TfrmWaterMark::TextStyleChanged);
  for (QCheckBox* box : {chkBackground_, chkBold_, chkItalic_, chkUnderline_, chkStrikeout_})
    connect(box, &QCheckBox::toggled, this, &TfrmWaterMark::TextStyleChanged);

  grid->addWidget(new QLabel(QStringLiteral("Left:")), 0, 0);
  grid->addWidget(trcLeft_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Top:")), 1, 0);
  grid->addWidget(trcTop_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Transparency:")), 2, 0);
  grid->addWidget(trcTransparency_, 2, 1);
  auto* times = new QHBoxLayout;
  times->addWidget(btnStartDown_);
  times->addWidget(edtStart_);
  times->addWidget(btnStartUp_);
  times->addWidget(rngTime_, 1);
  times->addWidget(btnEndDown_);
  times->addWidget(edtEnd_);
  times->addWidget(btnEndUp_);
  grid->addWidget(new QLabel(QStringLiteral("Time:")), 3, 0);
  grid->addLayout(times, 3, 1, 1, 5);

  grid->addWidget(new QLabel(QStringLiteral("Font:")), 0, 2);
  grid->addWidget(cmbFont_, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("Size:")), 0, 4);
  grid->addWidget(cmbSize_, 0, 5);
  auto* styles = new QHBoxLayout;
  for (QCheckBox* box : {chkBold_, chkItalic_, chkUnderline_, chkStrikeout_})
    styles->addWidget(box);
  grid->addLayout(styles, 1, 2, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("Text color:")), 2, 2);
  grid->addWidget(cmbTextColor_, 2, 3);
  grid->addWidget(chkBackground_, 2, 4);
  grid->addWidget(cmbBackColor_, 2, 5);
  grid->setColumnStretch(1, 1);
  return page;
}

bool TfrmWaterMark::Edit(const TWaterMarkSubject& subject) {
  // exec() blocks until the dialog closes; the show it starts schedules FormShow.
  SetSubject(subject);
  return exec() == QDialog::Accepted;
}

void TfrmWaterMark::SetSubject(const TWaterMarkSubject& subject) {
  subject_ = subject;
  // Outcome() holds the job's own items until OK replaces them, so a cancelled edit hands back
  // what came in.
  outcome_ = subject.Items;
}

// ---- opening --------------------------------------------------------------------------

void TfrmWaterMark::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FormShow is deferred with a zero timer so that it runs once the window is on screen.
  // Spontaneous show events, which come from the window system, do not rebuild the items.
  if (!event->spontaneous()) QTimer::singleShot(0, this, &TfrmWaterMark::FormShow);
}

void TfrmWaterMark::FormShow() {
  // The window may already be closed by the time the timer fires.
  if (!isVisible()) return;
  // 1. No layers; position bars 0..100 until the frame's size is known.
  view_->Clear();
  items_.clear();
  lstItems_->clear();
  trcLeft_->SetRange(0, 100);
  trcTop_->SetRange(0, 100);
  ready_ = false;
  problem_.clear();
  // 2.-3. The item controls' defaults.
  updatingControls_ = true;
  // The size list is filled once, on the first showing.
  if (cmbSize_->count() == 0)
    for (int size = kFirstFontSize; size <= kLastFontSize; ++size)
      cmbSize_->addItem(QString::number(size));
  // The default font's family; if it is not installed, the first family is used.
  const int family = cmbFont_->findText(Q(TWmFont().Name));
  cmbFont_->setCurrentIndex(family >= 0 ? family : 0);
  cmbSize_->setCurrentIndex(kDefaultSizeIndex);
  cmbTextColor_->setCurrentIndex(kDefaultTextColour);
  cmbBackColor_->setCurrentIndex(kDefaultBackColour);
  trcTransparency_->SetPosition(kDefaultTransparency);
  chkBackground_->setChecked(true);
  updatingControls_ = false;
  // Stays disabled until an item is selected; the SelectItem at the end of RebuildItems enables
  // the controls again.
  SetItemControlsEnabled(false);
  // The job's items stand in the list from the start, so that OK keeps them
  // even when the file cannot be shown.
  RebuildItems();
  // 4.-5. The file into the preview.
  OpenPreview();
  Timer1_->start();
}

void TfrmWaterMark::OpenPreview() {
  // The codec libraries are loaded only once. If they fail to load, the file is not opened at all.
  if (!RERededu_.LibsLoaded() && !RERededu_.LoadCodecLibraries(media::DefaultLibraryFolder())) {
    problem_ = QStringLiteral("No preview: the codec libraries could not be loaded (%1).")
                   .arg(Q(RERededu_.LastErrorMessage()));
  } else {
    // 0 when the panel has no native window.
    const std::uintptr_t window = pan1_->Native() ? static_cast<std::uintptr_t>(pan1_->winId()) : 0;
    RERededu_.SetMute(subject_.Mute);
    if (RERededu_.Open(subject_.SourceFile, window, false)) {
      playing_ = true;
      btnPlay_->setEnabled(false);
      btnPause_->setEnabled(true);
      // ready_ is set on both paths; it marks that opening is settled, not that the file plays.
      ready_ = true;
      return;
    }
    problem_ = QStringLiteral("No preview: %1 cannot be played (%2).")
                   .arg(Q(subject_.SourceFile), Q(RERededu_.LastErrorMessage()));
  }
  // Whatever went wrong, the reason stays visible under the view, and play, pause and the preview
  // bar are disabled.
  lblProblem_->setText(problem_);
  lblProblem_->show();
  btnPlay_->setEnabled(false);
  btnPause_->setEnabled(false);
  trcPreview_->setEnabled(false);
  ready_ = true;
}

QPointF TfrmWaterMark::CentredOrigin(QSizeF size) const {
  // Places a box in the middle of the frame, rounded to whole pixels: for a 1280 by 720 frame and
  // a 200 by 50 box, (540, 335). Gives (0, 0) until the frame size is known.
  if (frameW_ <= 0 || frameH_ <= 0) return QPointF(0, 0);
  return QPointF(std::round((frameW_ - size.width()) / 2.0),
                 std::round((frameH_ - size.height()) / 2.0));
}

void TfrmWaterMark::RebuildItems() {
  // Turns each of the job's records into an item, a layer and a list row, in the records' order.
  // Any kind other than image is treated as text.
  QStringList unreadable;
  for (const TWmRec& rec : subject_.Items) {
    TWmItemRec item;
    item.Kind = rec.Kind == kWmImage ? kWmImage : kWmText;
    item.Font = rec.Font;
    item.BackColor = rec.BackColor;
    item.BackOn = rec.BackOn;
    item.ImageFile = rec.ImageFile;
    item.Range = {rec.StartSecond, rec.EndSecond};
    if (item.Kind == kWmText) {
      TWmRec shown = rec;
      // A text box is at least 2 by 2, for both the picture and the layer's rectangle.
      shown.TextWidth = std::max(2, rec.TextWidth);
      shown.TextHeight = std::max(2, rec.TextHeight);
      item.Layer =
          view_->AddLayer(TextLayerPicture(shown),
                          QRectF(rec.TextLeft, rec.TextTop, shown.TextWidth, shown.TextHeight),
                          rec.TextOpacity, kWmText);
      AddItem(Q(rec.Text), item);
    } else {
      platform::Bitmap24 bitmap;
      std::vector<std::uint8_t> alpha;
      std::string error;
      QImage picture;
      if (ReadWatermarkPicture(rec.ImageFile, bitmap, alpha, error)) {
        picture = LayerPictureOf(bitmap, alpha);
      } else {
        // An unreadable picture keeps its item, shown as a box of the record's size (at least 2 by
        // 2). All such files are reported together in one message after the loop.
        unreadable << QStringLiteral("%1 %2").arg(Q(rec.ImageFile), Q(error));
        picture = QImage(std::max(2, rec.ImageWidth), std::max(2, rec.ImageHeight),
                         QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor::fromRgba(kMissingPicture));
      }
      item.Layer = view_->AddLayer(
          picture, QRectF(rec.ImageLeft, rec.ImageTop, picture.width(), picture.height()),
          rec.ImageOpacity, kWmImage);
      AddItem(Q(rec.ImageFile), item);
    }
  }
  if (!unreadable.isEmpty())
    ShowMessage(QStringLiteral("These pictures cannot be shown; their items stay in the list "
                               "and are left out of the conversion until the file is "
                               "readable:\n") +
                unreadable.join(QLatin1Char('\n')));
  // The last item is selected, which also fills the item controls.
  if (!items_.empty()) SelectItem(ItemCount() - 1);
}

void TfrmWaterMark::AddItem(const QString& entry, const TWmItemRec& item) {
  // items_ and the list rows are appended together, so row i always describes items_[i]. The
  // caller must create the layer first and store its id in item.Layer.
  items_.push_back(item);
  auto* row = new QListWidgetItem(entry);
  row->setToolTip(entry);
  row->setIcon(style()->standardIcon(item.Kind == kWmText ? QStyle::SP_FileDialogDetailedView
                                                          : QStyle::SP_FileIcon));
  lstItems_->addItem(row);
}

// ---- the player ------------------------------------------------------------------------

void TfrmWaterMark::RERededuFileOpen(std::int64_t duration, int width, int height) {
  // Negative values from the player are clamped to 0.
  durationUS_ = std::max<std::int64_t>(0, duration);
  frameW_ = std::max(0, width);
  frameH_ = std::max(0, height);
  // Whole seconds, truncated: 90 900 000 µs gives 90.
  lblTotal_->setText(ui::TimeText(durationUS_ / 1000000));
  rngTime_->SetDuration(durationUS_);
  // The preview bar counts whole seconds and has at least a range of 0..1, so a half-second file
  // still gets a usable bar.
  trcPreview_->SetRange(0, std::max<int>(1, static_cast<int>(durationUS_ / 1000000)));
  trcPreview_->setEnabled(true);
  if (frameW_ > 0 && frameH_ > 0) {
    view_->SetFrameSize(QSize(frameW_, frameH_));
    // Guarded, because SetRange may clamp a bar's position and that must not move the selected
    // layer.
    updatingControls_ = true;
    trcLeft_->SetRange(0, frameW_);
    trcTop_->SetRange(0, frameH_);
    updatingControls_ = false;
  }
  RERededu_.SetMute(subject_.Mute);
  // Refreshes the selected item's controls for the new bar ranges and duration.
  ShowItemSettings();
}

void TfrmWaterMark::RERededuHook(platform::Bitmap24& bitmap, std::int64_t pts) {
  // While hookOn_ is off (during adding, and after done), incoming frames are dropped.
  if (!hookOn_) return;
  std::lock_guard lock(frameMutex_);
  // Only the newest frame is kept: a frame the timer has not drawn yet is overwritten.
  latest_ = bitmap;
  latestPts_ = pts;
  frameArrived_ = true;
}

void TfrmWaterMark::Timer1Timer() {
  platform::Bitmap24 frame;
  std::int64_t pts = -1;
  {
    std::lock_guard lock(frameMutex_);
    // Clearing the flag under the lock means each frame is drawn at most once. The drawing itself
    // happens outside the lock, so the video thread is not held up.
    if (!frameArrived_) return;
    frameArrived_ = false;
    frame = latest_;
    pts = latestPts_;
  }
  // An empty frame leaves the previous base picture in place.
  if (frame.empty()) return;
  // 1. The time.
  lblTime_->setText(ui::TimeText(ui::RoundedSeconds(pts)));
  // 2. Every layer shown within its seconds.
  WaitWhileBusy();
  // busy_ brackets the visibility update, so Play, Pause and Delete, which wait on busy_, do not
  // interleave with it.
  busy_ = true;
  ApplyVisibility(pts);
  busy_ = false;
  // 3. The job's crop area as a green outline.
  QImage picture = ui::ToImage(frame);
  {
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(0, 255, 0), 2));
    // The outline runs from (CropLeft, CropTop) to (width - CropRight - 1, height - CropBottom -
    // 1), with a 2-pixel pen: for a 1280 by 720 frame with every crop at 10, it is (10, 10) to
    // (1269, 709).
    painter.drawRect(QRect(
        QPoint(subject_.CropLeft, subject_.CropTop),
        QPoint(frame.width() - subject_.CropRight - 1, frame.height() - subject_.CropBottom - 1)));
  }
  // 4. The frame under the layers.
  view_->SetBase(picture);
  // Records the time of the frame on screen; refreshes_ counts the frames drawn.
  shownPts_ = pts;
  ++refreshes_;
}

void TfrmWaterMark::ApplyVisibility(std::int64_t pts) {
  // Each layer is shown or hidden by whether its item's seconds include this frame's time.
  for (const TWmItemRec& item : items_)
    view_->SetLayerVisible(item.Layer, ShownAt(item.Range, pts));
}

void TfrmWaterMark::RERededuPosition(std::int64_t pts) {
  // Skipped while the user drags the knob, so that playback does not pull it away from under the
  // mouse. Also skipped while the duration is unknown, which would divide by 0.
  if (trcPreview_->Dragging() || durationUS_ <= 0) return;
  const QSignalBlocker quiet(trcPreview_);
  // Multiplies before dividing, to keep whole-second precision: with Max 90 on a 90 000 000 µs
  // file, a pts of 45 000 000 gives 45.
  trcPreview_->SetPosition(
      static_cast<int>(trcPreview_->Max() * std::max<std::int64_t>(0, pts) / durationUS_));
}

void TfrmWaterMark::RERededuState(media::TPlayState state) {
  // At the end of the file the player seeks to 0 and pauses there. The preview bar stays disabled
  // until Play enables it again.
  if (state == media::psEnd) {
    // The end of the file: back to its start, paused there.
    RERededu_.Seek(0, false, 0);
    RERededu_.Pause();
    playing_ = false;
    btnPlay_->setEnabled(true);
    btnPause_->setEnabled(false);
    trcPreview_->setEnabled(false);
  }
}

void TfrmWaterMark::PreviewPressed(int position) {
  // Only a drag seeks. The check on Max also guards the division.
  if (!trcPreview_->Dragging() || !RERededu_.IsOpen() || trcPreview_->Max() <= 0) return;
  // A position of 30 on a bar of 0..90 for a 90 000 000 µs file gives 30 000 000 µs.
  const auto target =
      static_cast<std::int64_t>(static_cast<double>(position) / trcPreview_->Max() * durationUS_);
  RERededu_.Seek(0, false, target);
}

void TfrmWaterMark::WaitWhileBusy() {
  // Sleeps 1 ms and handles pending events until busy_ clears. busy_ is set only in Timer1Timer,
  // btnPlayClick, btnPauseClick and btnDeleteClick.
  while (busy_) {
    QThread::msleep(1);
    QCoreApplication::processEvents();
  }
}

void TfrmWaterMark::btnPlayClick() {
  // Does nothing when no file is open.
  if (!RERededu_.IsOpen()) return;
  WaitWhileBusy();
  busy_ = true;
  RERededu_.Resume();
  playing_ = true;
  btnPlay_->setEnabled(false);
  btnPause_->setEnabled(true);
  // Play enables the preview bar again, which the end of the file had disabled.
  trcPreview_->setEnabled(true);
  busy_ = false;
}

void TfrmWaterMark::btnPauseClick() {
  if (!RERededu_.IsOpen()) return;
  WaitWhileBusy();
  busy_ = true;
  RERededu_.Pause();
  playing_ = false;
  btnPlay_->setEnabled(true);
  btnPause_->setEnabled(false);
  busy_ = false;
}

// ---- items -----------------------------------------------------------------------------

int TfrmWaterMark::Selected() const {
  // The current row counts only when it indexes items_; every item handler returns early on -1.
  const int row = lstItems_->currentRow();
  return row >= 0 && row < ItemCount() ? row : -1;
}

int TfrmWaterMark::LayerOf(int index) const {
  // The item's layer id, or -1 for an index outside items_.
  return index >= 0 && index < ItemCount() ? items_[index].Layer : -1;
}

TWmFont TfrmWaterMark::ChosenFont() const {
  TWmFont font;
  // The family is left at TWmFont's own default when the font list has no current entry.
  if (cmbFont_->currentIndex() >= 0) font.Name = cmbFont_->currentText().toStdString();
  font.Size = cmbSize_->currentText().toInt();
  // Size text that is not a positive number gives the size at the default index.
  if (font.Size <= 0) font.Size = kFirstFontSize + kDefaultSizeIndex;
  font.Bold = chkBold_->isChecked();
  font.Italic = chkItalic_->isChecked();
  font.Underline = chkUnderline_->isChecked();
  font.StrikeOut = chkStrikeout_->isChecked();
  font.Color = ChosenColour(cmbTextColor_);
  return font;
}

TWmRec TfrmWaterMark::TextRecord(int index) const {
  // Builds a text record from the list row's text, the item's font and colours, and the view's
  // geometry and alpha.
  const TWmItemRec& item = items_[index];
  const QRectF location = view_->Location(item.Layer);
  TWmRec rec;
  rec.Kind = kWmText;
  rec.Text = lstItems_->item(index)->text().toStdString();
  rec.Font = item.Font;
  // Rounded with lround, half away from zero: a left of 12.5 is stored as 13.
  rec.TextLeft = static_cast<std::int32_t>(std::lround(location.left()));
  rec.TextTop = static_cast<std::int32_t>(std::lround(location.top()));
  rec.TextWidth = static_cast<std::int32_t>(std::lround(location.width()));
  rec.TextHeight = static_cast<std::int32_t>(std::lround(location.height()));
  rec.TextOpacity = view_->Alpha(item.Layer);
  rec.BackColor = item.BackColor;
  rec.BackOn = item.BackOn;
  rec.StartSecond = item.Range.Start;
  rec.EndSecond = item.Range.End;
  return rec;
}

std::vector<TWmRec> TfrmWaterMark::Items() const {
  // Records come out in list order, which is also stacking order, bottom first.
  std::vector<TWmRec> items;
  for (int i = 0; i < ItemCount(); ++i) {
    const TWmItemRec& item = items_[i];
    if (item.Kind == kWmText) {
      items.push_back(TextRecord(i));
      continue;
    }
    const QRectF location = view_->Location(item.Layer);
    TWmRec rec;
    rec.Kind = kWmImage;
    rec.ImageFile = item.ImageFile;
    rec.ImageLeft = static_cast<std::int32_t>(std::lround(location.left()));
    rec.ImageTop = static_cast<std::int32_t>(std::lround(location.top()));
    rec.ImageWidth = static_cast<std::int32_t>(std::lround(location.width()));
    rec.ImageHeight = static_cast<std::int32_t>(std::lround(location.height()));
    rec.ImageOpacity = view_->Alpha(item.Layer);
    rec.StartSecond = item.Range.Start;
    rec.EndSecond = item.Range.End;
    items.push_back(rec);
  }
  return items;
}

void TfrmWaterMark::btnAddTextClick() {
  // The hook is off while the layer and row are added; it is switched back on before the inline
  // editor opens.
  hookOn_ = false;
  TWmItemRec item;
  item.Kind = kWmText;
  item.Font = ChosenFont();
  item.BackOn = chkBackground_->isChecked();
  item.BackColor = ChosenColour(cmbBackColor_);
  item.Range = WholeFile(durationUS_);
  TWmRec rec;
  // The placeholder "Add Text" is both the layer's first text and its list row; FitTextBox sizes
  // the box around it.
  rec.Text = "Add Text";
  rec.Font = item.Font;
  rec.BackOn = item.BackOn;
  rec.BackColor = item.BackColor;
  FitTextBox(rec);
  rec.TextWidth = std::max(2, rec.TextWidth);
  rec.TextHeight = std::max(2, rec.TextHeight);
  // The new box is centred on the frame, and its opacity comes from the transparency bar.
  const QPointF origin = CentredOrigin(QSizeF(rec.TextWidth, rec.TextHeight));
  item.Layer =
      view_->AddLayer(TextLayerPicture(rec), QRectF(origin, QSizeF(rec.TextWidth, rec.TextHeight)),
                      trcTransparency_->Position(), kWmText);
  AddItem(QStringLiteral("Add Text"), item);
  SelectItem(ItemCount() - 1);
  hookOn_ = true;
  EditItemText();
}

void TfrmWaterMark::btnAddImageClick() {
  // The dialog offers BMP and PNG files.
  const QString path = QFileDialog::getOpenFileName(
      this, QStringLiteral("Open"), QString(),
      QStringLiteral("Bitmap files (*.bmp *.BMP);;PNG pictures (*.png *.PNG)"));
  if (path.isEmpty()) return;
  AddImageFile(path);
}

bool TfrmWaterMark::AddImageFile(const QString& path) {
  platform::Bitmap24 bitmap;
  std::vector<std::uint8_t> alpha;
  std::string error;
  // The absolute path is stored, so the job can find the picture regardless of the current
  // directory.
  const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
  // If the picture cannot be read, a message is shown, false is returned and nothing is added.
  if (!ReadWatermarkPicture(file, bitmap, alpha, error)) {
    ShowMessage(QStringLiteral("The picture %1 cannot be used: the file %2.").arg(path, Q(error)));
    return false;
  }
  hookOn_ = false;
  TWmItemRec item;
  item.Kind = kWmImage;
  item.ImageFile = file;
  item.Range = WholeFile(durationUS_);
  const QImage picture = LayerPictureOf(bitmap, alpha);
  const QPointF origin = CentredOrigin(QSizeF(picture.size()));
  item.Layer = view_->AddLayer(picture, QRectF(origin, QSizeF(picture.size())),
                               trcTransparency_->Position(), kWmImage);
  AddItem(Q(file), item);
  SelectItem(ItemCount() - 1);
  hookOn_ = true;
  return true;
}

void TfrmWaterMark::ShowMessage(const QString& text) {
  // lastMessage_ keeps the last message even when no box is shown.
  lastMessage_ = text;
  // The tests run without anyone to close a message box.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    qWarning("%s", qPrintable(text));
    return;
  }
  QMessageBox::warning(this, QStringLiteral("Water Mark"), text);
}

void TfrmWaterMark::SelectItem(int index) {
  // Indexes outside items_ are ignored.
  if (index < 0 || index >= ItemCount()) return;
  updatingControls_ = true;
  // The row is set under the guard so that the currentRowChanged handler does not call SelectItem
  // again.
  lstItems_->setCurrentRow(index);
  updatingControls_ = false;
  view_->Select(items_[index].Layer);
  ShowItemSettings();
}

void TfrmWaterMark::LayerPressed(int layer) {
  // Finds the item whose layer was pressed by a linear search; an unknown layer id changes
  // nothing.
  for (int i = 0; i < ItemCount(); ++i)
    if (items_[i].Layer == layer) {
      SelectItem(i);
      return;
    }
}

void TfrmWaterMark::LayerChanged(int layer) {
  const int index = Selected();
  // Only the selected item's layer is handled.
  if (index < 0 || items_[index].Layer != layer) return;
  if (items_[index].Kind == kWmText) {
    // The box's new size: the text is drawn into it afresh, never stretched.
    const TWmRec rec = TextRecord(index);
    const QImage current = view_->Picture(layer);
    // The comparison is made against the record's size, at least 1: the lround of the layer's new
    // rectangle. A text layer whose picture size differs from that is drawn afresh.
    if (current.width() != std::max(1, rec.TextWidth) ||
        current.height() != std::max(1, rec.TextHeight))
      view_->SetPicture(layer, TextLayerPicture(rec));
  }
  const QRectF location = view_->Location(layer);
  // The bars are set under the guard so that PositionBarMoved does not move the layer again.
  updatingControls_ = true;
  trcLeft_->SetPosition(static_cast<int>(std::lround(location.left())));
  trcTop_->SetPosition(static_cast<int>(std::lround(location.top())));
  updatingControls_ = false;
}

void TfrmWaterMark::SetItemControlsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           trcLeft_, trcTop_, trcTransparency_, rngTime_, edtStart_, edtEnd_, btnStartDown_,
           btnStartUp_, btnEndDown_, btnEndUp_, btnUp_, btnDown_, btnDelete_})
    control->setEnabled(enabled);
  // The text controls are switched together with the rest; ShowItemSettings enables them again
  // only for text items.
  SetTextControlsEnabled(enabled);
}

void TfrmWaterMark::SetTextControlsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{cmbFont_, cmbSize_, cmbTextColor_,
                                                          cmbBackColor_, chkBackground_, chkBold_,
                                                          chkItalic_, chkUnderline_, chkStrikeout_})
    control->setEnabled(enabled);
}

void TfrmWaterMark::ShowItemSettings() {
  // With no selection every item control is disabled.
  const int index = Selected();
  if (index < 0) {
    SetItemControlsEnabled(false);
    return;
  }
  SetItemControlsEnabled(true);
  const TWmItemRec& item = items_[index];
  const QRectF location = view_->Location(item.Layer);
  // All controls are filled under the guard, so none of their signals write back into the item.
  updatingControls_ = true;
  trcLeft_->SetPosition(static_cast<int>(std::lround(location.left())));
  trcTop_->SetPosition(static_cast<int>(std::lround(location.top())));
  trcTransparency_->SetPosition(view_->Alpha(item.Layer));
  if (item.Kind == kWmText) {
    const int family = cmbFont_->findText(Q(item.Font.Name));
    // A family that is not installed leaves the font list where it was.
    if (family >= 0) cmbFont_->setCurrentIndex(family);
    int size = cmbSize_->findText(QString::number(item.Font.Size));
    if (size < 0) {
      // A size outside the list is appended, so that the item's own size can be shown.
      cmbSize_->addItem(QString::number(item.Font.Size));
      size = cmbSize_->count() - 1;
    }
    cmbSize_->setCurrentIndex(size);
    chkBold_->setChecked(item.Font.Bold);
    chkItalic_->setChecked(item.Font.Italic);
    chkUnderline_->setChecked(item.Font.Underline);
    chkStrikeout_->setChecked(item.Font.StrikeOut);
    ShowColour(cmbTextColor_, item.Font.Color);
    ShowColour(cmbBackColor_, item.BackColor);
    chkBackground_->setChecked(item.BackOn);
  }
  updatingControls_ = false;
  // Picture items keep their position, transparency and time controls; only the text controls are
  // disabled.
  SetTextControlsEnabled(item.Kind == kWmText);
  ShowRange();
}

void TfrmWaterMark::ShowRange() {
  const int index = Selected();
  if (index < 0) return;
  const TSecondRange range = items_[index].Range;
  // The item's range is clamped to the bar's last second: 0..INT32_MAX on a bar ending at 90 shows
  // as 0..90, and the end field shows 90 seconds.
  const std::int64_t last = rngTime_->Max();
  rngTime_->SetRange(std::min<std::int64_t>(range.Start, last),
                     std::min<std::int64_t>(range.End, last));
  edtStart_->setText(ui::TimeText(range.Start));
  edtEnd_->setText(range.End == INT32_MAX ? ui::TimeText(last) : ui::TimeText(range.End));
}

void TfrmWaterMark::RangeChanged(const TSecondRange& range) {
  const int index = Selected();
  if (index < 0) return;
  // Stores exactly what the bar chose; the start/end order was already settled by the range-bar
  // handlers.
  items_[index].Range = range;
  edtStart_->setText(ui::TimeText(range.Start));
  edtEnd_->setText(ui::TimeText(range.End));
}

void TfrmWaterMark::StepStartClick(int delta) {
  const int index = Selected();
  if (index < 0) return;
  // StepStart computes the new range, bounded by the file's last second; ShowRange then updates
  // the bar and the fields.
  items_[index].Range = StepStart(items_[index].Range, delta, LastSecond(durationUS_));
  ShowRange();
}

void TfrmWaterMark::StepEndClick(int delta) {
  const int index = Selected();
  if (index < 0) return;
  // The same as StepStartClick, for the end.
  items_[index].Range = StepEnd(items_[index].Range, delta, LastSecond(durationUS_));
  ShowRange();
}

void TfrmWaterMark::PositionBarMoved(bool horizontal, int value) {
  const int index = Selected();
  if (updatingControls_ || index < 0) return;
  const int layer = items_[index].Layer;
  QRectF location = view_->Location(layer);
  const ui::TTrackBar* bar = horizontal ? trcLeft_ : trcTop_;
  // The layer's current edge on the bar's axis, used to check whether the bar can move it.
  const double current = horizontal ? location.left() : location.top();
  // A layer dragged outside the bar's range is not moved by the bar.
  if (current < bar->Min() || current > bar->Max()) return;
  // Only the one edge moves; moveLeft and moveTop keep the rectangle's size.
  if (horizontal)
    location.moveLeft(value);
  else
    location.moveTop(value);
  view_->SetLocation(layer, location);
}

void TfrmWaterMark::TransparencyMoved(int value) {
  const int index = Selected();
  if (updatingControls_ || index < 0) return;
  // The bar's 0..255 value becomes the layer's alpha directly.
  view_->SetAlpha(items_[index].Layer, value);
}

void TfrmWaterMark::TextStyleChanged() {
  const int index = Selected();
  // Ignored for picture items and while controls are being filled.
  if (updatingControls_ || index < 0 || items_[index].Kind != kWmText) return;
  TWmItemRec& item = items_[index];
  // Every text setting is reread from the controls, not only the one that changed.
  item.Font = ChosenFont();
  item.BackOn = chkBackground_->isChecked();
  item.BackColor = ChosenColour(cmbBackColor_);
  RenderTextLayer(index);
}

void TfrmWaterMark::RenderTextLayer(int index) {
  // The box takes the text's new extent; its top-left corner stays.
  TWmRec rec = TextRecord(index);
  FitTextBox(rec);
  // The box stays at least 2 by 2.
  rec.TextWidth = std::max(2, rec.TextWidth);
  rec.TextHeight = std::max(2, rec.TextHeight);
  const int layer = items_[index].Layer;
  view_->SetLocation(
      layer, QRectF(view_->Location(layer).topLeft(), QSizeF(rec.TextWidth, rec.TextHeight)));
  view_->SetPicture(layer, TextLayerPicture(rec));
}

void TfrmWaterMark::EditItemText() {
  const int index = Selected();
  // Only text items open the inline field.
  if (index < 0 || items_[index].Kind != kWmText) return;
  QListWidgetItem* entry = lstItems_->item(index);
  // The field is placed exactly over the row, prefilled with the row's text, and that text is
  // selected.
  edtInline_->setGeometry(lstItems_->visualItemRect(entry));
  edtInline_->setText(entry->text());
  edtInline_->show();
  edtInline_->selectAll();
  edtInline_->setFocus();
}

void TfrmWaterMark::SetItemText(const QString& text) {
  const int index = Selected();
  if (index < 0 || items_[index].Kind != kWmText) return;
  // The list row is the only store of the text: TextRecord and btnOkClick both read it from there.
  lstItems_->item(index)->setText(text);
  lstItems_->item(index)->setToolTip(text);
  RenderTextLayer(index);
}

void TfrmWaterMark::btnUpClick() {
  const int index = Selected();
  if (index <= 0) return;
  // Earlier in the list is lower in the stack.
  view_->MoveDown(items_[index].Layer);
  std::swap(items_[index], items_[index - 1]);
  updatingControls_ = true;
  // takeItem changes the current row; the guard keeps that from selecting twice.
  QListWidgetItem* entry = lstItems_->takeItem(index);
  lstItems_->insertItem(index - 1, entry);
  updatingControls_ = false;
  SelectItem(index - 1);
}

void TfrmWaterMark::btnDownClick() {
  const int index = Selected();
  if (index < 0 || index + 1 >= ItemCount()) return;
  // Later in the list is higher in the stack, so moving down the list moves the layer up.
  view_->MoveUp(items_[index].Layer);
  std::swap(items_[index], items_[index + 1]);
  updatingControls_ = true;
  QListWidgetItem* entry = lstItems_->takeItem(index);
  lstItems_->insertItem(index + 1, entry);
  updatingControls_ = false;
  SelectItem(index + 1);
}

void TfrmWaterMark::btnDeleteClick() {
  const int index = Selected();
  if (index < 0) return;
  WaitWhileBusy();
  busy_ = true;
  // The inline field is hidden before its row goes.
  edtInline_->hide();
  view_->RemoveLayer(items_[index].Layer);
  items_.erase(items_.begin() + index);
  updatingControls_ = true;
  delete lstItems_->takeItem(index);
  updatingControls_ = false;
  busy_ = false;
  if (items_.empty()) {
    lstItems_->setCurrentRow(-1);
    SetItemControlsEnabled(false);
    return;
  }
  // The row above is selected afterwards: deleting row 3 selects row 2, deleting row 0 selects the
  // new row 0.
  SelectItem(std::max(0, index - 1));
}

void TfrmWaterMark::Nudge(int dx, int dy) {
  const int index = Selected();
  if (index < 0) return;
  const int layer = items_[index].Layer;
  // Moves the selected layer by dx and dy pixels; LayerChanged is then called directly so the bars
  // follow.
  view_->SetLocation(layer, view_->Location(layer).translated(dx, dy));
  LayerChanged(layer);
}

// ---- keys ------------------------------------------------------------------------------

bool TfrmWaterMark::eventFilter(QObject* watched, QEvent* event) {
  // Return and Escape in the inline text field end the typing, not the dialog.
  if (watched == edtInline_ && event->type() == QEvent::KeyPress) {
    // Return, Enter and Escape are consumed here, so they neither accept nor reject the dialog.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      edtInline_->hide();
      view_->setFocus();
      return true;
    }
  }
  // Delete in the view or the list deletes the selected item. Other keys in the view go to
  // keyPressEvent, and only keys it accepted are consumed.
  if ((watched == view_ || watched == lstItems_) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Delete) {
      btnDeleteClick();
      return true;
    }
    if (watched == view_) {
      keyPressEvent(key);
      return key->isAccepted();
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmWaterMark::keyPressEvent(QKeyEvent* event) {
  // Shift moves 10 pixels per press instead of 1.
  const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
  switch (event->key()) {
    case Qt::Key_Left:
      Nudge(-step, 0);
      break;
    case Qt::Key_Right:
      Nudge(step, 0);
      break;
    case Qt::Key_Up:
      Nudge(0, -step);
      break;
    case Qt::Key_Down:
      Nudge(0, step);
      break;
    case Qt::Key_Delete:
      btnDeleteClick();
      break;
    default:
      // Any other key goes to QDialog; Escape, for one, rejects the dialog.
      QDialog::keyPressEvent(event);
      return;
  }
  event->accept();
}

// ---- OK and closing ---------------------------------------------------------------------

void TfrmWaterMark::btnOkClick() {
  // Hides the inline field, so typing in progress is not left open over the list.
  edtInline_->hide();
  // A text item without text would draw nothing: the user types its text or
  // deletes it first.
  for (int i = 0; i < ItemCount(); ++i) {
    // The first text item with empty text is selected and reported by its 1-based number, and the
    // dialog stays open.
    if (items_[i].Kind != kWmText || !lstItems_->item(i)->text().isEmpty()) continue;
    SelectItem(i);
    ShowMessage(QStringLiteral("The text watermark number %1 has no text. Type its text "
                               "(double-click its entry) or delete it.")
                    .arg(i + 1));
    return;
  }
  // outcome_ is rebuilt from the view and the list only here, on OK.
  outcome_ = Items();
  accept();
}

void TfrmWaterMark::done(int result) {
  // done runs for OK, Cancel and closing alike. The timer and hook stop first, so no frame is
  // stored or drawn while the player closes.
  Timer1_->stop();
  hookOn_ = false;
  playing_ = false;
  // The window goes at once; the player ends in the background.
  RERededu_.Close(false);
  QDialog::done(result);
}

}  // namespace editors::dialogs
