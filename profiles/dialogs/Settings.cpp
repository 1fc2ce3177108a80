/*
 * A settings dialog for one output profile. BuildForm lays out a read-only format field with a
 * drop-down profile list, a video group and an audio group of lists (the video group also holds
 * quality, speed and zoom), a summary line, and Default, Ok and Cancel buttons. Prepare, called
 * through Open, loads the profile list model; then FillLists takes each list's entries from the
 * profile's catalogue section, SelectStored picks the positions the settings hold, and
 * ApplyGroupRules enables what the profile offers. Choosing another format repeats these three
 * steps. Ok checks the typed fields and writes the shown values, the list's open categories and
 * the chosen profile in a single WriteEntries call.
 */
#include "profiles/dialogs/Settings.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "media/FFmpegLoader.h"
#include "profiles/ChoiceList.h"
#include "profiles/EncoderLabels.h"
#include "profiles/dialogs/SettingsProfileList.h"
#include "ui/Skin.h"

namespace profiles::dialogs {

namespace {

// The smallest width the dialog can be resized to.
constexpr int kWidth = 475;
// Wide enough by default that the longest entries ("stereo 2 channels") show
// whole; the dialog can be made as small as kWidth.
constexpr int kDefaultWidth = 560;
// Serves both as the minimum height and as the default height.
constexpr int kHeight = 370;

// The order of these arrays is both the row order in each group and the Tab order.
constexpr std::array<TSettingList, 4> kVideoLists = {slVideoSize, slVideoEncoder, slVideoBitRate,
                                                     slFrameRate};
constexpr std::array<TSettingList, 5> kAudioLists = {slSampleRate, slAudioEncoder, slChannel,
                                                     slAudioBitRate, slVolume};

// The two encoder lists share one label text, and so do the two bit rate lists. The empty string
// after the switch covers a value outside the enum.
const char* LabelText(TSettingList list) {
  switch (list) {
    case slVideoSize:
      return "Frame Size:";
    case slVideoEncoder:
    case slAudioEncoder:
      return "Encoder:";
    case slVideoBitRate:
    case slAudioBitRate:
      return "BitRate (Kbps):";
    case slFrameRate:
      return "FrameRate (Fps):";
    case slSampleRate:
      return "SampleRate (Hz):";
    case slChannel:
      return "Channel:";
    case slVolume:
      return "Volume:";
  }
  return "";
}

// The character of a key press that the typed fields look at: none for keys
// without text and for control keys other than Backspace (Enter, Tab, Escape,
// Delete and the Ctrl combinations keep their usual work).
std::optional<char> TypedCharacter(const QKeyEvent& event) {
  const QString text = event.text();
  if (text.isEmpty()) return std::nullopt;
  const char16_t c = text.at(0).unicode();
  // Backspace passes through so that the frame size check can see the text being edited.
  if (c == u'\b') return '\b';
  if (c < 0x20 || c == 0x7f) return std::nullopt;
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return std::nullopt;
  // A character beyond ASCII is passed on as '?', so the key checks, which take a char, still
  // receive one.
  return c < 0x80 ? static_cast<char>(c) : '?';
}

// Black text for a label of an active group, grey text otherwise, whatever
// colour the skin gives labels.
void ShowActive(QLabel& label, bool active) {
  // Sets a style sheet on top of the disabled state, so the grey and black do not depend on the
  // skin.
  label.setEnabled(active);
  label.setStyleSheet(active ? QStringLiteral("color: black;") : QStringLiteral("color: gray;"));
}

}  // namespace

// Messages go through `prompts`, which is held by reference and must outlive the dialog.
TfrmSettings::TfrmSettings(UserPrompts& prompts, std::string appTitle, QWidget* parent)
    : QDialog(parent), prompts_(prompts), appTitle_(std::move(appTitle)) {
  setObjectName(QStringLiteral("frmSettings"));
  setWindowTitle(QStringLiteral("Settings"));
  BuildForm();
}

TfrmSettings::~TfrmSettings() = default;

void TfrmSettings::BuildForm() {
  auto* layout = new QVBoxLayout(this);

  auto* formatRow = new QHBoxLayout;
  formatRow->setSpacing(0);
  formatRow->addWidget(new QLabel(QStringLiteral("Format:")));
  formatRow->addSpacing(6);
  edtFormat_ = new QLineEdit;
  edtFormat_->setObjectName(QStringLiteral("edtFormat"));
  edtFormat_->setReadOnly(true);
  // Tab focus only: a click on the field is caught by eventFilter and opens the profile list
  // instead of placing a cursor.
  edtFormat_->setFocusPolicy(Qt::TabFocus);
  btnFormat_ = new QToolButton;
  btnFormat_->setObjectName(QStringLiteral("btnFormat"));
  btnFormat_->setArrowType(Qt::DownArrow);
  btnFormat_->setToolTip(QStringLiteral("Choose the output format"));
  formatRow->addWidget(edtFormat_, 1);
  formatRow->addWidget(btnFormat_);
  layout->addLayout(formatRow);
  // The drop-down list shares model_ with the dialog and stays hidden until the field or its
  // button opens it.
  lstFormat_ = new TSettingsProfileList(model_, this);
  connect(btnFormat_, &QToolButton::clicked, this, &TfrmSettings::ShowProfileList);
  connect(lstFormat_, &TSettingsProfileList::FormatChosen, this, &TfrmSettings::ChooseFormat);
  edtFormat_->installEventFilter(this);

  // Each list is stored in lists_ at its TSettingList index, which is how every other method finds
  // it. Typed lists become editable without adding typed text as entries, and their line edits are
  // filtered for key presses and focus loss.
  auto makeList = [this](TSettingList list) {
    auto* combo = new QComboBox;
    combo->setObjectName(QString::fromLatin1(kSettingLists[list].ObjectName));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(5);
    if (kSettingLists[list].Typed) {
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->lineEdit()->installEventFilter(this);
    }
    // When the chosen encoder changes, the list's tooltip takes that entry's unavailable reason.
    if (list == slVideoEncoder || list == slAudioEncoder)
      connect(combo, &QComboBox::currentIndexChanged, this,
              [this, combo] { ShowEncoderReason(*combo); });
    lists_[list] = combo;
    return combo;
  };
  // The labels are collected so that ApplyGroupRules can grey a whole group. `withZoom` is true
  // only for the video group, which also gets the quality, speed and zoom rows.
  auto makeGroup = [&](const char* title, auto lists, std::vector<QLabel*>& labels, bool withZoom) {
    auto* group = new QGroupBox(QString::fromLatin1(title));
    auto* grid = new QGridLayout(group);
    int row = 0;
    for (TSettingList list : lists) {
      auto* label = new QLabel(QString::fromLatin1(LabelText(list)));
      labels.push_back(label);
      // Kept apart so that ApplyGroupRules can grey this one label when the audio bit rate list is
      // empty within an active group.
      if (list == slAudioBitRate) lblAudioBitRate_ = label;
      label->setMinimumWidth(label->sizeHint().width());
      grid->addWidget(label, row, 0);
      grid->addWidget(makeList(list), row++, 1);
    }
    if (withZoom) {
      // Constant quality and the encoder's speed, for the profiles that offer them.
      lblQuality_ = new QLabel(QStringLiteral("Quality:"));
      lblQuality_->setObjectName(QStringLiteral("lblQuality"));
      cmbQuality_ = new QComboBox;
      cmbQuality_->setObjectName(QStringLiteral("cmbQuality"));
      cmbQuality_->setEditable(true);
      cmbQuality_->setInsertPolicy(QComboBox::NoInsert);
      cmbQuality_->setToolTip(
          QStringLiteral("Constant quality: lower values give a better picture and a larger file; "
                         "\"bit rate\" converts by the video bit rate"));
      cmbQuality_->lineEdit()->installEventFilter(this);
      lblSpeed_ = new QLabel(QStringLiteral("Speed:"));
      lblSpeed_->setObjectName(QStringLiteral("lblSpeed"));
      cmbSpeed_ = new QComboBox;
      cmbSpeed_->setObjectName(QStringLiteral("cmbSpeed"));
      cmbSpeed_->setToolTip(
          QStringLiteral("The encoder's speed preset: slower ones give smaller files"));
      // Quality and speed get rows even when a profile does not offer them; FillQualityLists hides
      // both the list and its label in that case.
      for (auto [label, combo] : {std::pair{lblQuality_, cmbQuality_}, {lblSpeed_, cmbSpeed_}}) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(5);
        labels.push_back(label);
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row++, 1);
      }
      auto* label = new QLabel(QStringLiteral("Zoom:"));
      labels.push_back(label);
      cmbZoom_ = new QComboBox;
      cmbZoom_->setObjectName(QStringLiteral("cmbZoom"));
      cmbZoom_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      cmbZoom_->setMinimumContentsLength(6);
      // The zoom entries are fixed; SelectStored maps the stored paraZoom value to a row through
      // ZoomPosition.
      for (const char* entry : kZoomEntries)
        cmbZoom_->addItem(QString::fromLatin1(entry));
      label->setMinimumWidth(label->sizeHint().width());
      grid->addWidget(label, row, 0);
      grid->addWidget(cmbZoom_, row++, 1);
    }
    // The stretch below the last row keeps the rows at the top of the group when the dialog grows.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    return group;
  };
  auto* groups = new QHBoxLayout;
  groups->addWidget(makeGroup("Video Options", kVideoLists, videoLabels_, true));
  groups->addWidget(makeGroup("Audio Options", kAudioLists, audioLabels_, false));
  layout->addLayout(groups, 1);
  lblSummary_ = new QLabel;
  lblSummary_->setObjectName(QStringLiteral("lblSummary"));
  lblSummary_->setWordWrap(true);
  layout->addWidget(lblSummary_);
  for (QComboBox* combo : lists_)
    connect(combo, &QComboBox::currentTextChanged, this, &TfrmSettings::UpdateSummary);
  // The video encoder decides the quality label and whether the bit rate list applies, so a change
  // to it, to the quality or to the speed reruns UpdateQualityRules before the summary.
  for (QComboBox* combo : {cmbQuality_, cmbSpeed_, lists_[slVideoEncoder]})
    connect(combo, &QComboBox::currentTextChanged, this, [this] {
      UpdateQualityRules();
      UpdateSummary();
    });

  auto* buttons = new QHBoxLayout;
  btnDefault_ = new QPushButton(QStringLiteral("&Default"));
  btnDefault_->setObjectName(QStringLiteral("btnDefault"));
  btnOk_ = new QPushButton(QStringLiteral("&Ok"));
  btnOk_->setObjectName(QStringLiteral("btnOk"));
  btnOk_->setDefault(true);
  btnCancel_ = new QPushButton(QStringLiteral("&Cancel"));
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(btnDefault_);
  buttons->addStretch(1);
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);
  layout->addLayout(buttons);
  connect(btnDefault_, &QPushButton::clicked, this, &TfrmSettings::btnDefaultClick);
  // A lambda is used because btnOkClick returns a bool.
  connect(btnOk_, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel_, &QPushButton::clicked, this, &TfrmSettings::btnCancelClick);

  // Tab goes down the video group, then down the audio group, then the buttons.
  QWidget* previous = btnFormat_;
  // The Tab chain starts at the format field and its button, and each chain call links the
  // previous widget to the next.
  setTabOrder(edtFormat_, btnFormat_);
  auto chain = [&previous](QWidget* next) {
    setTabOrder(previous, next);
    previous = next;
  };
  for (TSettingList list : kVideoLists)
    chain(lists_[list]);
  chain(cmbQuality_);
  chain(cmbSpeed_);
  chain(cmbZoom_);
  for (TSettingList list : kAudioLists)
    chain(lists_[list]);
  chain(btnDefault_);
  chain(btnOk_);
  chain(btnCancel_);

  // Any combination of the entries fits in the minimum size; the larger default width shows the
  // longest entries whole.
  setMinimumSize(kWidth, kHeight);
  resize(kDefaultWidth, kHeight);
}

// Every catalogue and settings read uses this section, so all steps follow whichever profile
// choice_ holds at the time.
std::string TfrmSettings::Section() const {
  return ProfileSection(choice_.Code);
}

void TfrmSettings::Prepare(const IniFile& settings, const IniFile& catalogue,
                           const TProfileChoice& current) {
  ui::TakeSkinTheme(*this);
  settings_ = settings;
  catalogue_ = catalogue;
  // The encoder lists tell which choices this machine cannot convert; that
  // needs the codec libraries, which a later conversion loads anyway.
  if (!media::FFLoader().LibsLoaded(media::EncoderLibraries)) {
    std::string ignored;
    media::LoadCodecLibraries(media::DefaultLibraryFolder(), media::EncoderLibraries, ignored);
  }
  // Hides a list left open from an earlier run before the model is rebuilt.
  lstFormat_->hide();
  model_.BuildProfileList(settings_);
  choice_ = current;
  model_.SelectRowNamed(choice_.Name);
  edtFormat_->setText(QString::fromStdString(choice_.Name));
  edtFormat_->setCursorPosition(0);
  FillLists();
  // true: on opening, typed values are restored from the settings, which ChooseFormat does not do.
  SelectStored(true);
  ApplyGroupRules();
  // Focus starts on Ok, the default button, so Enter accepts the shown values.
  btnOk_->setFocus();
}

// Runs modally and returns true only when Ok has written the settings and accepted the dialog.
bool TfrmSettings::Open(const IniFile& settings, const IniFile& catalogue,
                        const TProfileChoice& current) {
  Prepare(settings, catalogue, current);
  return exec() == QDialog::Accepted;
}

// A key missing from the catalogue reads as "null", so such a list is cleared and left empty.
void TfrmSettings::FillLists() {
  const std::string section = Section();
  for (int i = 0; i < kSettingListCount; ++i) {
    QComboBox* combo = lists_[i];
    const std::string value = catalogue_.ReadString(section, kSettingLists[i].ListKey, "null");
    combo->clear();
    // "null" offers nothing: it is no entry of its own.
    if (value != "null")
      for (const std::string& entry : SplitChoiceList(value))
        combo->addItem(QString::fromStdString(entry));
    // Shows every entry without scrolling; at least 1 for an empty list.
    combo->setMaxVisibleItems(std::max(1, combo->count()));
    if (i == slVideoEncoder || i == slAudioEncoder)
      MarkUnavailableEncoders(*combo, i == slVideoEncoder);
    // Whether the catalogue value counts as offered follows each list's EmptyIsOffered rule.
    // ApplyGroupRules and UpdateQualityRules read the result.
    offered_[i] = ChoiceListOffered(value, kSettingLists[i].EmptyIsOffered);
    combo->setEnabled(offered_[i]);
  }
  FillQualityLists();
}

// Quality is kQualitySettings[0] and speed is [1]. A list that offers nothing is emptied and
// hidden together with its label.
void TfrmSettings::FillQualityLists() {
  const std::string section = Section();
  const auto fill = [&](QComboBox& combo, QLabel& label, const TChoiceSetting& keys) {
    const std::string value = catalogue_.ReadString(section, keys.ListKey, "null");
    const bool offered = ChoiceListOffered(value, false);
    combo.clear();
    if (offered)
      for (const std::string& entry : SplitChoiceList(value))
        combo.addItem(QString::fromStdString(entry));
    combo.setMaxVisibleItems(std::max(1, combo.count()));
    combo.setVisible(offered);
    label.setVisible(offered);
    return offered;
  };
  qualityOffered_ = fill(*cmbQuality_, *lblQuality_, kQualitySettings[0]);
  speedOffered_ = fill(*cmbSpeed_, *lblSpeed_, kQualitySettings[1]);
}

void TfrmSettings::UpdateQualityRules() {
  // Signals can arrive before BuildForm has created the quality list; they are ignored until it
  // exists.
  if (cmbQuality_ == nullptr) return;
  const std::string encoder = lists_[slVideoEncoder]->currentText().toStdString();
  lblQuality_->setText(QString::fromStdString(QualityLabelText(encoder)));
  // An empty encoder list means the profile has no video.
  const bool video = lists_[slVideoEncoder]->count() > 0;
  cmbQuality_->setEnabled(video && qualityOffered_);
  cmbSpeed_->setEnabled(video && speedOffered_);
  // A quality value replaces the bit rate, whose list then has nothing to say.
  lists_[slVideoBitRate]->setEnabled(video && offered_[slVideoBitRate] &&
                                     !ConvertsByQuality(Shown()));
}

// Only the items of a QStandardItemModel, the combo box's usual model, can be disabled. A disabled
// entry cannot be picked from the drop-down and carries its reason as a tooltip, which
// ShowEncoderReason reads.
void TfrmSettings::MarkUnavailableEncoders(QComboBox& combo, bool video) {
  auto* model = qobject_cast<QStandardItemModel*>(combo.model());
  if (model == nullptr) return;
  for (int row = 0; row < combo.count(); ++row) {
    const std::string reason = EncoderUnavailableReason(video, combo.itemText(row).toStdString());
    if (reason.empty()) continue;
    QStandardItem* item = model->item(row);
    item->setEnabled(false);
    item->setToolTip(QString::fromStdString(reason));
  }
}

void TfrmSettings::ShowEncoderReason(QComboBox& combo) {
  // No selection, or an available entry without a tooltip, gives an empty tooltip.
  const int row = combo.currentIndex();
  combo.setToolTip(row >= 0 ? combo.itemData(row, Qt::ToolTipRole).toString() : QString());
}

void TfrmSettings::SelectStored(bool typedValues) {
  const std::string section = Section();
  for (int i = 0; i < kSettingListCount; ++i) {
    QComboBox* combo = lists_[i];
    // A missing key reads as position 0. A negative stored position means the value was typed, and
    // a typed list then shows the stored text, or its default when none is stored. A position
    // beyond the entries leaves the list without a selection.
    const int position = settings_.ReadInteger(section, kSettingLists[i].PositionKey, 0);
    if (position < 0) {
      combo->setCurrentIndex(-1);
      if (kSettingLists[i].Typed && typedValues) {
        const std::string stored = settings_.ReadString(
            section, kSettingLists[i].ValueKey, TypedValueDefault(static_cast<TSettingList>(i)));
        combo->setEditText(QString::fromStdString(stored));
      }
    } else {
      combo->setCurrentIndex(position < combo->count() ? position : -1);
    }
  }
  // A missing paraZoom reads as "full". A value ZoomPosition does not know leaves the zoom where
  // it was.
  const std::optional<int> zoom = ZoomPosition(settings_.ReadString(section, "paraZoom", "full"));
  if (zoom && *zoom < cmbZoom_->count()) cmbZoom_->setCurrentIndex(*zoom);
  // The quality and the speed: the stored positions, else the catalogue's;
  // a typed quality shows as it was stored.
  for (auto [combo, keys] :
       {std::pair{cmbQuality_, kQualitySettings[0]}, {cmbSpeed_, kQualitySettings[1]}}) {
    // A list the profile does not offer is empty and keeps no selection.
    if (combo->count() == 0) continue;
    const int fallback = catalogue_.ReadInteger(section, keys.PositionKey, 0);
    // The settings' position comes first; the catalogue's default applies only when the settings
    // hold none.
    const int position = settings_.ReadInteger(section, keys.PositionKey, fallback);
    if (position >= 0) {
      combo->setCurrentIndex(position < combo->count() ? position : -1);
    } else {
      combo->setCurrentIndex(-1);
      // Only the quality list is editable, so only a typed quality is restored; a negative speed
      // position leaves the speed without a selection.
      if (combo->isEditable())
        combo->setEditText(
            QString::fromStdString(settings_.ReadString(section, keys.ValueKey, "")));
    }
  }
}

// The order matters: enabling the video lists here would undo UpdateQualityRules' choice for the
// bit rate list, so it runs after them, and the audio bit rate override comes last.
void TfrmSettings::ApplyGroupRules() {
  // A group whose encoder list is empty is greyed as a whole; a list that its
  // catalogue value does not offer stays disabled within an active group.
  const bool video = lists_[slVideoEncoder]->count() > 0;
  for (TSettingList list : kVideoLists)
    lists_[list]->setEnabled(video && offered_[list]);
  // The zoom fits a converted picture into its frame; a profile that only
  // copies the source's pictures has nothing to fit.
  bool copiesOnly = video;
  for (int row = 0; row < lists_[slVideoEncoder]->count(); ++row) {
    const std::optional<std::string> encoder =
        VideoEncoderForLabel(lists_[slVideoEncoder]->itemText(row).toStdString());
    copiesOnly = copiesOnly && encoder && *encoder == kStreamCopy;
  }
  cmbZoom_->setEnabled(video && !copiesOnly);
  for (QLabel* label : videoLabels_)
    ShowActive(*label, video);
  const bool audio = lists_[slAudioEncoder]->count() > 0;
  for (TSettingList list : kAudioLists)
    lists_[list]->setEnabled(audio && offered_[list]);
  for (QLabel* label : audioLabels_)
    ShowActive(*label, audio);
  UpdateQualityRules();
  // An empty audio bit rate list is greyed together with its label, even within an active audio
  // group.
  if (lists_[slAudioBitRate]->count() == 0) {
    lists_[slAudioBitRate]->setEnabled(false);
    ShowActive(*lblAudioBitRate_, false);
  }
  UpdateSummary();
}

void TfrmSettings::UpdateSummary() {
  // Change signals can arrive before the summary label exists; they are ignored until then.
  if (lblSummary_ == nullptr) return;
  // "mp4" is used when the profile's section names no FileExt.
  const std::string fileExt = catalogue_.ReadString(Section(), "FileExt", "mp4");
  lblSummary_->setText(
      QString::fromStdString(SummaryLine(fileExt, Shown(), lists_[slVideoEncoder]->count() > 0,
                                         lists_[slAudioEncoder]->count() > 0, sourceSeconds_)));
}

QString TfrmSettings::SummaryText() const {
  // Valid only after BuildForm has created the label.
  return lblSummary_->text();
}

void TfrmSettings::ShowProfileList() {
  // A second click, on the button or the field, closes an open list.
  if (lstFormat_->isVisible()) return lstFormat_->hide();
  model_.SelectRowNamed(choice_.Name);
  lstFormat_->Rebuild();
  // Below the format field, its top one pixel above the field's bottom edge,
  // as wide as the field and its drop button.
  const QPoint topLeft = edtFormat_->mapToGlobal(QPoint(0, edtFormat_->height() - 1));
  const int right = btnFormat_->mapToGlobal(QPoint(btnFormat_->width(), 0)).x();
  // The height follows the row count, capped by the list's maximum number of shown rows.
  const int height =
      TProfileListModel::DropDownHeight(model_.RowCount(), TSettingsProfileList::kDropDownMaximum);
  lstFormat_->setGeometry(topLeft.x(), topLeft.y(), right - topLeft.x(), height);
  lstFormat_->show();
  lstFormat_->setFocus(Qt::PopupFocusReason);
}

void TfrmSettings::ChooseFormat(int row) {
  TProfileChoice choice;
  // When the row names no profile, nothing changes and the list stays open.
  if (!model_.SelectProfile(row, &choice)) return;
  lstFormat_->hide();
  choice_ = choice;
  edtFormat_->setText(QString::fromStdString(model_.FormatFieldText()));
  edtFormat_->setCursorPosition(0);
  FillLists();
  // false: typed values are not read from the settings for the new profile; the positions alone
  // are restored.
  SelectStored(false);
  ApplyGroupRules();
}

// Resets the lists, quality and speed to the catalogue's default positions and the zoom to its
// first entry. Nothing is written until Ok.
void TfrmSettings::btnDefaultClick() {
  const std::string section = Section();
  for (int i = 0; i < kSettingListCount; ++i) {
    const int position = catalogue_.ReadInteger(section, kSettingLists[i].PositionKey, 0);
    lists_[i]->setCurrentIndex(position >= 0 && position < lists_[i]->count() ? position : -1);
  }
  cmbZoom_->setCurrentIndex(0);
  for (auto [combo, keys] :
       {std::pair{cmbQuality_, kQualitySettings[0]}, {cmbSpeed_, kQualitySettings[1]}}) {
    const int position = catalogue_.ReadInteger(section, keys.PositionKey, 0);
    combo->setCurrentIndex(position >= 0 && position < combo->count() ? position : -1);
  }
}

// Text is always the shown text. An editable list whose text differs from its current entry counts
// as typed and gets position -1: with entry "128" chosen and "130" typed, Text is "130" and
// Position is -1.
TShownSettings TfrmSettings::Shown() const {
  TShownSettings shown;
  for (int i = 0; i < kSettingListCount; ++i) {
    const QComboBox* combo = lists_[i];
    const int index = combo->currentIndex();
    const QString text = combo->currentText();
    TShownList& list = shown.Lists[i];
    list.Text = text.toStdString();
    list.Position =
        index >= 0 && (!combo->isEditable() || combo->itemText(index) == text) ? index : -1;
  }
  shown.Zoom = cmbZoom_->currentIndex();
  const auto choice = [](const QComboBox& combo) {
    TShownList list;
    const int index = combo.currentIndex();
    list.Text = combo.currentText().toStdString();
    list.Position =
        index >= 0 && (!combo.isEditable() || combo.itemText(index) == combo.currentText()) ? index
                                                                                            : -1;
    return list;
  };
  // Quality and speed stay unset in `shown` when the profile does not offer them.
  if (qualityOffered_) shown.Quality = choice(*cmbQuality_);
  if (speedOffered_) shown.Speed = choice(*cmbSpeed_);
  return shown;
}

bool TfrmSettings::btnOkClick() {
  // A typed value that Enter confirmed without leaving its field is checked
  // here; a refused one is reset and the dialog stays open to show it.
  for (TSettingList list : {slVideoSize, slVideoBitRate, slSampleRate, slAudioBitRate})
    if (lists_[list]->isEnabled() && !LeaveTypedField(list)) return false;
  // The quality field is checked after the typed lists and before anything is written.
  if (cmbQuality_->isEnabled() && !LeaveQualityField()) return false;
  const std::string section = Section();
  // The profile's values, the list's open categories and the chosen profile
  // go into the settings file in one replacement: all of them or none.
  std::vector<IniFile::TEntry> entries;
  // The keys and values come from StoredValues for the shown profile's section. The open
  // categories and the current profile are added after them so that one WriteEntries call holds
  // all three.
  for (auto& [key, value] : StoredValues(Shown(), choice_.Name, catalogue_, section))
    entries.push_back({section, key, value});
  for (IniFile::TEntry& entry : model_.ProfileListStateEntries())
    entries.push_back(std::move(entry));
  for (IniFile::TEntry& entry : CurrentProfileEntries(choice_))
    entries.push_back(std::move(entry));
  // When writing fails, a message is shown and the dialog stays open with its values.
  if (!settings_.WriteEntries(entries)) {
    Message(appTitle_, WriteFailureText(settings_, section));
    return false;
  }
  accept();
  return true;
}

void TfrmSettings::btnCancelClick() {
  // Nothing is written on Cancel; the list is hidden so that it does not stay on screen after the
  // dialog closes.
  lstFormat_->hide();
  reject();
}

bool TfrmSettings::LeaveTypedField(TSettingList list) {
  QComboBox* combo = lists_[list];
  const std::string text = combo->currentText().toStdString();
  // The frame size has its own check; every other typed list is checked as a number.
  const TTypedCheck check =
      list == slVideoSize ? CheckFrameSize(text) : CheckTypedNumber(list, text);
  if (check.Accepted) return true;
  Message(check.Caption.empty() ? appTitle_ : check.Caption, check.Message);
  // A corrected value replaces the text as typed text. Otherwise the second entry may be chosen,
  // when the check asks for it and the list has one. Every refusal returns false, which stops Ok.
  if (!check.Corrected.empty()) {
    combo->setCurrentIndex(-1);
    combo->setEditText(QString::fromStdString(check.Corrected));
  } else if (check.SelectSecondEntry && combo->count() > 1) {
    combo->setCurrentIndex(1);
  }
  return false;
}

bool TfrmSettings::LeaveQualityField() {
  const std::string section = Section();
  // The fallback is the catalogue's default quality entry, or the by-bit-rate entry when the
  // default position points at no entry.
  const std::vector<std::string> entries =
      SplitChoiceList(catalogue_.ReadString(section, kQualitySettings[0].ListKey, ""));
  const int position = catalogue_.ReadInteger(section, kQualitySettings[0].PositionKey, 0);
  const std::string fallback = position >= 0 && position < static_cast<int>(entries.size())
                                   ? entries[static_cast<size_t>(position)]
                                   : std::string(kByBitRate);
  const TTypedCheck check = CheckTypedQuality(lists_[slVideoEncoder]->currentText().toStdString(),
                                              cmbQuality_->currentText().toStdString(), fallback);
  if (check.Accepted) return true;
  Message(check.Caption.empty() ? appTitle_ : check.Caption, check.Message);
  // A correction that matches an entry selects that entry; any other correction is shown as typed
  // text with no selection.
  const int index = cmbQuality_->findText(QString::fromStdString(check.Corrected));
  cmbQuality_->setCurrentIndex(index);
  if (index < 0) cmbQuality_->setEditText(QString::fromStdString(check.Corrected));
  return false;
}

// Returns true to swallow the key. A key without text, or a control key, returns false so that it
// does its usual work.
bool TfrmSettings::TypedKeyPress(TSettingList list, QKeyEvent& event) {
  const std::optional<char> key = TypedCharacter(event);
  if (!key) return false;
  if (list == slVideoSize) {
    // The frame size check sees the text so far together with the new key; a refused key only
    // beeps, without a message.
    if (FrameSizeKeyAccepted(lists_[list]->lineEdit()->text().toStdString(), *key)) return false;
    QApplication::beep();
    return true;
  }
  if (NumberKeyAccepted(*key)) return false;
  Message(appTitle_, kPleaseEnterNumerical);
  QApplication::beep();
  return true;
}

void TfrmSettings::Message(const std::string& caption, const std::string& text) {
  prompts_.ShowMessage(caption, text);
}

bool TfrmSettings::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtFormat_) {
    // A click on the read-only field opens the profile list and is consumed, so no cursor is
    // placed.
    if (event->type() == QEvent::MouseButtonPress) {
      ShowProfileList();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // F4 and Alt+Down open the list, as they would for a combo box.
      if (key->key() == Qt::Key_F4 ||
          (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier))) {
        ShowProfileList();
        return true;
      }
    }
    return QDialog::eventFilter(watched, event);
  }
  if (cmbQuality_ != nullptr && watched == cmbQuality_->lineEdit() &&
      event->type() == QEvent::FocusOut) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    // The check runs only when focus really leaves the field: not for the list's own drop-down,
    // not for a message box or another window taking focus, and not while the dialog is hidden.
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && isVisible())
      LeaveQualityField();
    return QDialog::eventFilter(watched, event);
  }
  for (TSettingList list : {slVideoSize, slVideoBitRate, slSampleRate, slAudioBitRate}) {
    // lists_ is filled only after makeList has installed the filter, so the null check skips any
    // event that arrives before then.
    if (!lists_[list] || watched != lists_[list]->lineEdit()) continue;
    if (event->type() == QEvent::KeyPress)
      return TypedKeyPress(list, *static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::FocusOut) {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // The list's own drop-down and a message box do not leave the field.
      if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && isVisible())
        LeaveTypedField(list);
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace profiles::dialogs
