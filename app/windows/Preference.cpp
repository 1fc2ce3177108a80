/*
 * Builds the preferences dialog in code, loads its controls from the settings INI file each time
 * it is shown, and writes every value back when Ok is pressed. Paired checkboxes make sure at
 * least one size and one format stay checked. The JPG box enables the quality spin box and track
 * bar, which mirror each other. Folder choosing goes through the shared folder chooser, and write
 * failures are reported through the prompts interface.
 */
#include "app/windows/Preference.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/FilesAtOnce.h"
#include "app/Folders.h"
#include "app/WorkPriority.h"
#include "app/windows/FolderChooser.h"
#include "platform/Shell.h"
#include "profiles/GlobalObject.h"
#include "profiles/ProfileList.h"
#include "ui/Skin.h"
#include "ui/TrackBar.h"

namespace app::windows {

namespace {

// Opened anew on the current settings path for each use, rather than held by the dialog.
profiles::IniFile Settings() {
  return profiles::IniFile(profiles::GlobalObject().SettingsFile());
}

constexpr const char* kSection = profiles::kSettingsSection;

}  // namespace

TfrmPreference::TfrmPreference(TfmDirectory& chooser, profiles::UserPrompts& prompts,
                               QWidget* parent)
    : QDialog(parent), chooser_(chooser), prompts_(prompts) {
  setObjectName(QStringLiteral("frmPreference"));
  setWindowTitle(QStringLiteral("Preference"));
  resize(480, 390);
  setMinimumSize(480, 390);

  edtSnapDirectory = new QLineEdit;
  edtSnapDirectory->setReadOnly(true);
  auto* btnOpen = new QPushButton(QStringLiteral("&Open"));
  auto* btnBrows = new QPushButton(QStringLiteral("&Brows"));  // the program's fixed caption
  ckFullSize = new QCheckBox(QStringLiteral("Full Size"));
  ckSmallSize = new QCheckBox(QStringLiteral("Small Size"));
  ckBmp = new QCheckBox(QStringLiteral("BMP"));
  ckJpg = new QCheckBox(QStringLiteral("JPG"));
  spedCmp = new QSpinBox;
  // Both quality controls share the range 1 to 100, so a value passed between them by the mirror
  // connections fits both.
  spedCmp->setRange(1, 100);
  trcCmp = new ui::TTrackBar;
  trcCmp->SetRange(1, 100);

  auto* snapshot = new QGroupBox(QStringLiteral("Snapshot"));
  auto* grid = new QGridLayout(snapshot);
  grid->addWidget(new QLabel(QStringLiteral("Snapshot folder:")), 0, 0);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edtSnapDirectory, 1);
  folderRow->addWidget(btnOpen);
  folderRow->addWidget(btnBrows);
  grid->addLayout(folderRow, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Snapshot size:")), 1, 0);
  auto* sizes = new QHBoxLayout;
  sizes->addWidget(ckFullSize);
  sizes->addWidget(ckSmallSize);
  sizes->addStretch();
  grid->addLayout(sizes, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Snapshot format:")), 2, 0);
  auto* formats = new QHBoxLayout;
  formats->addWidget(ckBmp);
  formats->addWidget(ckJpg);
  formats->addStretch();
  grid->addLayout(formats, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Jpg Compression Quality:")), 3, 0);
  auto* quality = new QHBoxLayout;
  quality->addWidget(spedCmp);
  quality->addWidget(trcCmp, 1);
  grid->addLayout(quality, 3, 1);
  auto* note = new QLabel(QStringLiteral("(The higher the value, the better the image quality.)"));
  note->setWordWrap(true);
  grid->addWidget(note, 4, 1);
  grid->setColumnStretch(1, 1);

  auto* priority = new QGroupBox(QStringLiteral("Work priority"));
  auto* priorityColumn = new QVBoxLayout(priority);
  auto* priorityRow = new QHBoxLayout;
  priorityColumn->addLayout(priorityRow);
  rdGrpPriority = new QButtonGroup(this);
  // Each radio's id in the button group is the priority's setting value, so checkedId() and
  // button(id) convert directly between a radio and the stored number.
  for (const TWorkPriority& choice : kWorkPriorities) {
    auto* radio = new QRadioButton(QString::fromUtf8(choice.Caption));
    rdGrpPriority->addButton(radio, choice.Setting);
    priorityRow->addWidget(radio);
  }
  // How many files a run converts at once: up to one per processor core.
  spedFilesAtOnce = new QSpinBox;
  spedFilesAtOnce->setObjectName(QStringLiteral("spedFilesAtOnce"));
  // The upper bound is the processor core count, which the label beside the spin box also shows.
  spedFilesAtOnce->setRange(1, ProcessorCores());
  auto* atOnceRow = new QHBoxLayout;
  auto* atOnceLabel = new QLabel(QStringLiteral("Convert up to"));
  atOnceLabel->setBuddy(spedFilesAtOnce);
  atOnceRow->addWidget(atOnceLabel);
  atOnceRow->addWidget(spedFilesAtOnce);
  atOnceRow->addWidget(new QLabel(QStringLiteral("files at once (this computer has %1 processor "
                                                 "cores)")
                                      .arg(ProcessorCores())));
  atOnceRow->addStretch();
  priorityColumn->addLayout(atOnceRow);

  btnOk = new QPushButton(QStringLiteral("&Ok"));
  btnCancel = new QPushButton(QStringLiteral("&Cancel"));
  btnDefault = new QPushButton(QStringLiteral("&Default"));
  btnOk->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDefault);
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(snapshot);
  layout->addWidget(priority);
  layout->addStretch();
  layout->addLayout(buttons);

  connect(btnOpen, &QPushButton::clicked, this, &TfrmPreference::btnOpenClick);
  connect(btnBrows, &QPushButton::clicked, this, &TfrmPreference::btnBrowsClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmPreference::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnDefault, &QPushButton::clicked, this, &TfrmPreference::btnDefaultClick);
  // Each handler re-checks its own box if unchecking it would leave its pair with none checked.
  // The JPG handler also updates whether the quality controls are enabled.
  connect(ckFullSize, &QCheckBox::toggled, this, [this] { KeepPartner(ckFullSize, ckSmallSize); });
  connect(ckSmallSize, &QCheckBox::toggled, this, [this] { KeepPartner(ckSmallSize, ckFullSize); });
  connect(ckBmp, &QCheckBox::toggled, this, [this] { KeepPartner(ckBmp, ckJpg); });
  connect(ckJpg, &QCheckBox::toggled, this, [this] {
    KeepPartner(ckJpg, ckBmp);
    UpdateQualityEnabled();
  });
  // The spin box and the track bar mirror each other. The loop ends because QSpinBox emits
  // valueChanged only when its value actually changes.
  connect(spedCmp, &QSpinBox::valueChanged, trcCmp, &ui::TTrackBar::SetPosition);
  connect(trcCmp, &ui::TTrackBar::PositionChanged, spedCmp, &QSpinBox::setValue);
}

void TfrmPreference::showEvent(QShowEvent* event) {
  // Runs FormShow after the base show handling, on every showing and not just the first.
  QDialog::showEvent(event);
  FormShow();
}

void TfrmPreference::FormShow() {
  ui::TakeSkinTheme(*this);
  profiles::IniFile settings = Settings();
  edtSnapDirectory->setText(
      QString::fromStdString(CheckFolderAtStart(settings, kSnapshotFolderKey)));
  const std::pair<QCheckBox*, const char*> boxes[] = {
      {ckFullSize, "snapFullSize"}, {ckSmallSize, "snapSmallSize"}, {ckBmp, "snapBmp"}};
  // Only a stored 1, or a missing key, checks a box. Nothing here unchecks, so any other stored
  // value leaves the box as the last showing or the pair rules left it.
  for (const auto& [box, key] : boxes)
    if (settings.ReadInteger(kSection, key, 1) == 1) box->setChecked(true);
  // "JPG" decides the quality controls as well.
  if (settings.ReadInteger(kSection, "snapJpg", 1) == 1) ckJpg->setChecked(true);
  // Called directly because setChecked on a JPG box that is already checked emits no toggled
  // signal.
  UpdateQualityEnabled();
  spedCmp->setValue(settings.ReadInteger(kSection, "jpgCmp", 30));
  // Set directly as well: if the stored value equals the spin box's current value, no valueChanged
  // reaches the track bar.
  trcCmp->SetPosition(spedCmp->value());
  // A stored priority with no matching radio id leaves the current choice as it is.
  if (QAbstractButton* radio =
          rdGrpPriority->button(settings.ReadInteger(kSection, "priority", kDefaultWorkPriority)))
    radio->setChecked(true);
  spedFilesAtOnce->setValue(ReadFilesAtOnce(settings));
}

// Example: unchecking Full Size while Small Size is also unchecked re-checks Full Size. The second
// toggled signal this emits finds a box checked and stops.
void TfrmPreference::KeepPartner(QCheckBox* box, QCheckBox* partner) {
  if (!box->isChecked() && !partner->isChecked()) box->setChecked(true);
}

void TfrmPreference::UpdateQualityEnabled() {
  spedCmp->setEnabled(ckJpg->isChecked());
  trcCmp->setEnabled(ckJpg->isChecked());
}

void TfrmPreference::btnDefaultClick() {
  edtSnapDirectory->setText(QString::fromStdString(DefaultOutputFolder()));
  // Check the partners first so that the keep-one rules leave these states.
  ckBmp->setChecked(true);
  ckJpg->setChecked(false);
  ckFullSize->setChecked(true);
  ckSmallSize->setChecked(false);
  // kDefaultWorkPriority must be one of the radio ids given in the constructor, because the
  // returned button is used without a check.
  rdGrpPriority->button(kDefaultWorkPriority)->setChecked(true);
  spedFilesAtOnce->setValue(DefaultFilesAtOnce(ProcessorCores()));
  // Setting the spin box also moves the track bar, through the mirror connection.
  spedCmp->setValue(20);
}

void TfrmPreference::btnOkClick() {
  profiles::IniFile settings = Settings();
  const QString folder = edtSnapDirectory->text();
  // Every value is written; the first that cannot be is named to the user.
  std::string failure;
  auto write = [&](const char* key, const std::string& value) {
    if (!settings.WriteString(kSection, key, value) && failure.empty())
      failure = profiles::WriteFailureText(settings, key);
  };
  // An empty folder box stores the default output folder instead of an empty path.
  write("snapOutPutDir", folder.isEmpty() ? DefaultOutputFolder() : folder.toStdString());
  write("snapBmp", ckBmp->isChecked() ? "1" : "0");
  write("snapJpg", ckJpg->isChecked() ? "1" : "0");
  write("snapFullSize", ckFullSize->isChecked() ? "1" : "0");
  write("snapSmallSize", ckSmallSize->isChecked() ? "1" : "0");
  if (spedCmp->value() > 0) write("jpgCmp", std::to_string(spedCmp->value()));
  // checkedId() gives -1 when no radio is checked, and that value is stored as it is.
  write("priority", std::to_string(rdGrpPriority->checkedId()));
  write(kFilesAtOnceKey, std::to_string(spedFilesAtOnce->value()));
  if (!failure.empty())
    prompts_.ShowMessage("Warning", "The preferences could not be stored: " + failure + ".");
  // The dialog closes as accepted even after a write failed, once the warning has been shown.
  accept();
}

void TfrmPreference::btnBrowsClick() {
  profiles::IniFile settings = Settings();
  ChooseFolder(chooser_, settings, kSnapshotFolderKey, *edtSnapDirectory, prompts_);
}

void TfrmPreference::btnOpenClick() {
  // Opens the folder stored in the settings, not the text in the edit box. The box text only
  // decides whether to open, and it must be longer than two characters.
  const std::string folder =
      Settings().ReadString(kSection, kSnapshotFolderKey, DefaultOutputFolder());
  if (edtSnapDirectory->text().size() > 2) platform::openInFileManager(folder);
}

}  // namespace app::windows
