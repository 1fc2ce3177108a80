/*
 * Builds the main window and wires it to the session: the menus, the toolbar, the source-list side
 * with the format and output-folder fields, and the preview side with the player controls. Whether
 * each command is enabled is decided in one place, UpdateCommands, which runs when the Edit menu
 * opens, when the list's columns or selection change, and at the end of FormShow. It reads
 * running_, closing_, adding_ and shown_. FormShow runs on the first showEvent and records each
 * step it finishes in showSteps_. Closing asks for confirmation first, then Release saves the list
 * and window state, stops any run and writes the waiting list; EndSession calls Release without
 * asking.
 */
#include "app/windows/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "app/DataFiles.h"
#include "app/Folders.h"
#include "app/windows/About.h"
#include "app/windows/FileInfoDialog.h"
#include "app/windows/FolderChooser.h"
#include "app/windows/FormatDropDown.h"
#include "app/windows/MessagePrompts.h"
#include "app/windows/Preference.h"
#include "app/windows/ProfileListBox.h"
#include "app/windows/SourceListView.h"
#include "app/windows/TarvexApplication.h"
#include "app/windows/WindowPlacement.h"
#include "editors/WaterMark.h"
#include "media/FFmpegLoader.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "profiles/GlobalObject.h"
#include "profiles/dialogs/Settings.h"
#include "ui/ImageButton.h"
#include "ui/Skin.h"
#include "ui/SkinPictures.h"
#include "ui/TrackBar.h"
#include "ui/VideoPanel.h"

namespace app::windows {

namespace {

// Becomes the global object's application title, which in turn gives the application display name
// and the window title.
constexpr const char* kTitle = "Tarvex";
// Every setting this window reads or writes (volume, mute) lives under this section.
constexpr const char* kSection = profiles::kSettingsSection;

// Converts a UTF-8 std::string to a QString.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("frmMain"));
  // The window's own message-box prompts exist before anything can prompt; SetPrompts may replace
  // them later.
  ownPrompts_ = std::make_unique<TMessageBoxPrompts>(this);
  prompts_ = ownPrompts_.get();
  // FormCreate runs before the Build steps, which use the session's source list and profile model.
  FormCreate();
  BuildMenus();
  BuildToolBar();
  BuildCentre();
  setWindowIcon(ui::AppIcon());
  setMinimumSize(914, 566);
  // Restores the geometry stored under kMainWindowGeometryKey, given the minimum size as its size
  // argument.
  PlaceWindow(*this, Settings(), kMainWindowGeometryKey, QSize(914, 566));
}

TfrmMain::~TfrmMain() {
  // Release calls these same two; they run again here so they also happen when Release never ran.
  DetachQueue();
  DisconnectPlayer();
  // The list views follow models of the session: they go before it does.
  delete lvFIles_;
  delete lst1_;
  session_.reset();
}

void TfrmMain::SetPrompts(profiles::UserPrompts* prompts) {
  // A null pointer brings back the window's own prompts instead of leaving prompts_ null.
  prompts_ = prompts ? prompts : ownPrompts_.get();
}

// Builds a new IniFile on the global settings file path at each call; callers hold it only for the
// duration of one step.
profiles::IniFile TfrmMain::Settings() const {
  return profiles::IniFile(profiles::GlobalObject().SettingsFile());
}

// ---- creation ------------------------------------------------------------------------

void TfrmMain::FormCreate() {
  // The global object: the settings folder and the two INI files in it.
  profiles::TGlobalObject& global = profiles::GlobalObject();
  const std::string folder = platform::configFolder();
  global.UseConfigFolder(folder);
  // The result is logged only further down, once memLog_ exists, because AppendLog writes into
  // memLog_.
  const bool installed = profiles::InstallShippedSettings(folder, DataFolders());
  global.SetAppTitle(kTitle);
  global.SetVersionText(profiles::TGlobalObject::ProductVersionText());
  QApplication::setApplicationDisplayName(Q(global.AppTitle()));
  setWindowTitle(Q(global.AppTitle()));
  CreateQueue();

  memLog_ = new QPlainTextEdit(this);
  memLog_->setObjectName(QStringLiteral("memLog"));
  memLog_->setReadOnly(true);
  // The log is never shown; HiddenLog reads it back as plain text.
  memLog_->hide();
  if (!installed)
    AppendLog("The shipped settings files could not be copied into " + folder +
              "; the defaults are used.");

  // Exceptions that escape a handler reach ShowAppException through the
  // application's notify override (TTarvexApplication).

  // The player's codec libraries; a failure is only logged.
  media::TRERededu& player = session_->Player();
  ConnectPlayer();
  // The libraries are loaded only when they are not loaded already, and a failure only adds the
  // player's last error message to the log.
  if (!player.LibsLoaded() && !player.LoadCodecLibraries(media::DefaultLibraryFolder()))
    AppendLog(player.LastErrorMessage());
}

void TfrmMain::AppendLog(const std::string& line) {
  memLog_->appendPlainText(Q(line));
}

// The failure text goes into the hidden log, and the result is whatever profiles::LogIfNotWritten
// returns for the same arguments.
bool TfrmMain::Stored(bool written, const profiles::IniFile& settings, const std::string& key) {
  if (!written) AppendLog(profiles::WriteFailureText(settings, key));
  return profiles::LogIfNotWritten(written, settings, key);
}

QString TfrmMain::HiddenLog() const {
  return memLog_->toPlainText();
}

void TfrmMain::BuildMenus() {
  QMenuBar* bar = menuBar();
  mnuFile_ = bar->addMenu(QStringLiteral("&File"));
  // actAdd_ is also placed in the Edit menu, so its Ctrl+O shortcut and its enabled state hold for
  // both menus.
  actAdd_ = mnuFile_->addAction(QStringLiteral("&Add"), this, &TfrmMain::AddFiles);
  actAdd_->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
  actRemove_ = mnuFile_->addAction(QStringLiteral("&Remove"), this, &TfrmMain::RemoveSelected);
  actRemove_->setShortcut(QKeySequence::Delete);
  actClear_ = mnuFile_->addAction(QStringLiteral("&Clear"), this, &TfrmMain::ClearList);
  actStart_ = mnuFile_->addAction(QStringLiteral("&Start"), this, &TfrmMain::btnStartClick);
  mnuFile_->addSeparator();
  actSettings_ =
      mnuFile_->addAction(QStringLiteral("Se&ttings"), this, &TfrmMain::btnSettingsClick);
  // Exit goes through close(), so closeEvent's confirmation applies to it too.
  QAction* exit = mnuFile_->addAction(QStringLiteral("&Exit"), this, &QWidget::close);
  exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

  mnuEdit_ = bar->addMenu(QStringLiteral("&Edit"));
  QAction* crop = mnuEdit_->addAction(QStringLiteral("&Crop"), this, &TfrmMain::CropClick);
  QAction* trim = mnuEdit_->addAction(QStringLiteral("&Trim"), this, &TfrmMain::TrimClick);
  QAction* waterMark = mnuEdit_->addAction(QStringLiteral("&Video Effect && Water Mark"), this,
                                           &TfrmMain::WaterMarkClick);
  mnuEdit_->addSeparator();
  mnuEdit_->addAction(actAdd_);
  // The Edit menu's Remove and Clear are separate actions without the Delete shortcut; they are
  // enabled only when a row is selected, while File's Remove and Clear need only some rows.
  QAction* remove = mnuEdit_->addAction(QStringLiteral("&Remove"), this, &TfrmMain::RemoveSelected);
  QAction* clear = mnuEdit_->addAction(QStringLiteral("&Clear"), this, &TfrmMain::ClearList);
  actEditStart_ = mnuEdit_->addAction(QStringLiteral("&Start"), this, &TfrmMain::btnStartClick);
  mnuEdit_->addSeparator();
  QAction* info = mnuEdit_->addAction(QStringLiteral("Video &Information"), this,
                                      &TfrmMain::VideoInformationClick);
  editRowActions_ = {remove, clear, info, crop, trim, waterMark};
  // The enabled state is worked out again each time the Edit menu opens.
  connect(mnuEdit_, &QMenu::aboutToShow, this, &TfrmMain::UpdateEditMenu);

  // A bare action on the menu bar: choosing the Preference entry opens the dialog at once, with no
  // menu in between.
  QAction* preference = bar->addAction(QStringLiteral("&Preference"));
  preference->setObjectName(QStringLiteral("menubtnPreference"));
  connect(preference, &QAction::triggered, this, &TfrmMain::menubtnPreferenceClick);

  mnuHelp_ = bar->addMenu(QStringLiteral("&Help"));
  QAction* help = mnuHelp_->addAction(QStringLiteral("&Help"), this, &TfrmMain::HelpClick);
  help->setShortcut(QKeySequence::HelpContents);
  mnuHelp_->addSeparator();
  mnuHelp_->addAction(QStringLiteral("&Support and Contact"), this, &TfrmMain::SupportClick);
  mnuHelp_->addAction(QStringLiteral("&About"), this, &TfrmMain::About1Click);
  // The toolbar does not exist yet, so only the menu actions get their state from this call.
  UpdateEditMenu();
}

void TfrmMain::UpdateEditMenu() {
  UpdateCommands();
}

void TfrmMain::UpdateCommands() {
  // Does nothing until both the session and the menu actions exist.
  if (!session_ || actAdd_ == nullptr) return;
  // During a run idle is false, so rows and selected are false too: Add, Start, Remove, Clear,
  // every row action and Settings are all disabled. When idle with three rows and no selection
  // (Selected() below 0), Remove and Clear are enabled but Crop, Trim, Information and the rest
  // stay disabled.
  const bool idle = !running_ && !closing_;
  const bool rows = idle && !SourceList().Empty();
  const bool selected = rows && SourceList().Selected() >= 0;
  // Start waits until every chosen file is in the list.
  const bool canStart = idle && !adding_;
  actAdd_->setEnabled(idle);
  for (QAction* action : {actStart_, actEditStart_})
    action->setEnabled(canStart);
  for (QAction* action : {actRemove_, actClear_})
    action->setEnabled(rows);
  for (QAction* action : editRowActions_)
    action->setEnabled(selected);
  if (btnStart_ != nullptr) btnStart_->setEnabled(canStart);
  if (btnStartTool_ != nullptr) btnStartTool_->setEnabled(canStart);
  // The settings of the profile stay as they are while a run reads them.
  actSettings_->setEnabled(idle);
  if (btnSettings_ != nullptr) btnSettings_->setEnabled(idle);
  // The toolbar buttons are looked up by object name each time, and a name with no button is
  // skipped; btnOptions is the toolbar's Settings button.
  if (QToolButton* b = ToolButton(QStringLiteral("btnOptions"))) b->setEnabled(idle);
  if (QToolButton* b = ToolButton(QStringLiteral("btnAdd"))) b->setEnabled(idle);
  if (QToolButton* b = ToolButton(QStringLiteral("btnRemove"))) b->setEnabled(rows);
  if (QToolButton* b = ToolButton(QStringLiteral("btnClear"))) b->setEnabled(rows);
  // The preview buttons are set only after the first showing, since FormShow gives them their
  // start state.
  if (imgbtnPre_ != nullptr && shown_) {
    UpdatePreviousNext();
    // The preview cannot play during a run (Start stopped it); once idle,
    // Play comes back unless a file is playing (its Pause is enabled then).
    imgbtnPlay_->setEnabled(idle && !imgbtnPause_->isEnabled());
  }
}

void TfrmMain::BuildToolBar() {
  QToolBar* tools = addToolBar(QStringLiteral("Tools"));
  tools->setObjectName(QStringLiteral("tbMain"));
  tools->setMovable(false);
  tools->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tools->setIconSize(QSize(24, 24));
  // Every toolbar button is built the same way: a name, text under a 24-pixel glyph icon, a
  // tooltip and a minimum width of 64 pixels.
  auto add = [&](const char* name, const char* text, ui::TGlyph glyph, const char* hint) {
    auto* button = new QToolButton;
    button->setObjectName(QString::fromUtf8(name));
    button->setText(QString::fromUtf8(text));
    button->setIcon(ui::GlyphIcon(glyph, 24));
    button->setToolTip(QString::fromUtf8(hint));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setMinimumWidth(64);
    tools->addWidget(button);
    return button;
  };
  QToolButton* btnAdd = add("btnAdd", "Add", ui::TGlyph::Add, "Add video or audio files (Ctrl+O)");
  QToolButton* btnRemove =
      add("btnRemove", "Remove", ui::TGlyph::Remove, "Remove the selected file (Delete)");
  QToolButton* btnClear =
      add("btnClear", "Clear", ui::TGlyph::Clear, "Remove every file from the list");
  QToolButton* btnSettings = add("btnOptions", "Settings", ui::TGlyph::Settings,
                                 "Video and audio settings of the output format");
  QToolButton* btnEdit = add("btnEdit", "Edit", ui::TGlyph::Edit,
                             "Crop, trim, effects and watermarks of the selected file");
  tools->addSeparator();
  // Only Start is kept in a member, for UpdateCommands; the other toolbar buttons are found by
  // name.
  btnStartTool_ = add("btnStartTool", "Start", ui::TGlyph::Start, "Convert the checked files");
  connect(btnStartTool_, &QToolButton::clicked, this, &TfrmMain::btnStartClick);
  connect(btnAdd, &QToolButton::clicked, this, &TfrmMain::AddFiles);
  connect(btnRemove, &QToolButton::clicked, this, &TfrmMain::RemoveSelected);
  connect(btnClear, &QToolButton::clicked, this, &TfrmMain::ClearList);
  connect(btnEdit, &QToolButton::clicked, this, [this, btnEdit] {
    // The Edit menu opens 4 pixels right of the button's left edge and 5
    // pixels above its bottom edge.
    mnuEdit_->popup(btnEdit->mapToGlobal(QPoint(4, btnEdit->height() - 5)));
  });
  connect(btnSettings, &QToolButton::clicked, this, &TfrmMain::btnSettingsClick);
  // UpdateCommands ran from BuildMenus before these buttons existed, so they are disabled here
  // until its next call.
  btnRemove->setEnabled(false);
  btnClear->setEnabled(false);
}

// findChild searches every descendant and gives null when no child has that name.
QToolButton* TfrmMain::ToolButton(const QString& name) const {
  return findChild<QToolButton*>(name);
}

ui::TImageButton* TfrmMain::PreviewButton(const QString& name) const {
  return findChild<ui::TImageButton*>(name);
}

void TfrmMain::BuildCentre() {
  auto* splitter = new QSplitter(Qt::Horizontal);
  splitter->setObjectName(QStringLiteral("splMain"));
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(BuildSourceSide());
  splitter->addWidget(BuildPreviewSide());
  // Equal stretch factors share the leftover width evenly between the two sides.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  // The sides start at their size hints (the list wide enough for its
  // columns) and share what is left over.
  setCentralWidget(splitter);
  // The format list drops down over the window above the format field.
  lst1_ = new TProfileListBox(ProfileModel(), this);
  auto* dropDown = new TFormatDropDown(*lst1_, *edt1_, *imgbtn1_);
  // Opening and closing the list is answered by ToggleFormatList, and a chosen format goes to
  // ChooseFormat.
  connect(dropDown, &TFormatDropDown::ToggleRequested, this, &TfrmMain::ToggleFormatList);
  connect(lst1_, &TProfileListBox::FormatChosen, this, &TfrmMain::ChooseFormat);
}

QWidget* TfrmMain::BuildSourceSide() {
  auto* side = new QWidget;
  // The view works over the session's source list; files dropped on it go through AddPaths, like
  // files chosen with Add.
  lvFIles_ = new TSourceListView(SourceList());
  connect(lvFIles_, &TSourceListView::FilesDropped, this, &TfrmMain::AddPaths);
  connect(lvFIles_, &TSourceListView::EditMenuRequested, this,
          [this](const QPoint& at) { mnuEdit_->popup(at); });
  // Column and selection changes in the model run UpdateCommands again, so Remove, Clear and the
  // row actions follow the list.
  connect(&lvFIles_->Model(), &TSourceListModel::ColumnsChanged, this,
          [this](bool) { UpdateCommands(); });
  connect(&lvFIles_->Model(), &TSourceListModel::SelectionFromList, this,
          [this](int, int) { UpdateCommands(); });
  // An activated row (Enter or a double-click on it) is played in the preview.
  connect(lvFIles_, &TSourceListView::RowActivated, this, &TfrmMain::PlayRow);

  edt1_ = new QLineEdit;
  edt1_->setObjectName(QStringLiteral("edt1"));
  edt1_->setReadOnly(true);  // the format field never shows a caret
  edt1_->setCursor(Qt::PointingHandCursor);
  imgbtn1_ = new ui::TImageButton(ui::TGlyph::Drop, QStringLiteral("Choose the output format"));
  imgbtn1_->setObjectName(QStringLiteral("imgbtn1"));
  btnSettings_ = new QPushButton(QStringLiteral("Settings"));
  btnSettings_->setObjectName(QStringLiteral("btnSettings"));
  connect(btnSettings_, &QPushButton::clicked, this, &TfrmMain::btnSettingsClick);

  edtOutDir_ = new QLineEdit;
  edtOutDir_->setObjectName(QStringLiteral("edtOutDir"));
  // The output folder field is read-only; it changes only through Browse.
  edtOutDir_->setReadOnly(true);
  auto* btnBrowse = new QPushButton(QStringLiteral("Browse"));
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  auto* btnOpen = new QPushButton(QStringLiteral("Open"));
  btnOpen->setObjectName(QStringLiteral("btnOpen"));
  connect(btnBrowse, &QPushButton::clicked, this, &TfrmMain::btnBrowseClick);
  connect(btnOpen, &QPushButton::clicked, this, &TfrmMain::btnOpenClick);

  btnStart_ = new QPushButton(QStringLiteral("Start"));
  btnStart_->setObjectName(QStringLiteral("btnStart"));
  btnStart_->setIcon(ui::GlyphIcon(ui::TGlyph::Start, 22));
  btnStart_->setIconSize(QSize(22, 22));
  btnStart_->setMinimumSize(180, 46);
  connect(btnStart_, &QPushButton::clicked, this, &TfrmMain::btnStartClick);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->addWidget(new QLabel(QStringLiteral("Output Format:")), 0, 0);
  auto* formatRow = new QHBoxLayout;
  formatRow->setSpacing(0);
  formatRow->addWidget(edt1_, 1);
  formatRow->addWidget(imgbtn1_);
  formatRow->addSpacing(6);
  formatRow->addWidget(btnSettings_);
  grid->addLayout(formatRow, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Output Directory:")), 1, 0);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edtOutDir_, 1);
  folderRow->addWidget(btnBrowse);
  folderRow->addWidget(btnOpen);
  grid->addLayout(folderRow, 1, 1);
  grid->setColumnStretch(1, 1);

  auto* startRow = new QHBoxLayout;
  startRow->addStretch();
  startRow->addWidget(btnStart_);

  auto* layout = new QVBoxLayout(side);
  layout->setContentsMargins(8, 8, 4, 8);
  layout->addWidget(lvFIles_, 1);
  layout->addLayout(grid);
  layout->addLayout(startRow);
  return side;
}

QWidget* TfrmMain::BuildPreviewSide() {
  auto* side = new QWidget;
  lblTitle_ = new QLabel;
  lblTitle_->setObjectName(QStringLiteral("lblTitle"));
  pnlVideo_ = new ui::TVideoPanel;
  pnlVideo_->installEventFilter(this);
  imgSnapshot_ = new QLabel(pnlVideo_);
  imgSnapshot_->setObjectName(QStringLiteral("imgSnapshot"));
  imgSnapshot_->hide();

  auto button = [&](const char* name, ui::TGlyph glyph, const char* hint) {
    auto* b = new ui::TImageButton(glyph, QString::fromUtf8(hint));
    b->setObjectName(QString::fromUtf8(name));
    return b;
  };
  imgbtnPre_ = button("imgbtnPre", ui::TGlyph::Previous, "Previous");
  imgbtnPlay_ = button("imgbtnPlay", ui::TGlyph::Play, "Play");
  imgbtnPause_ = button("imgbtnPause", ui::TGlyph::Pause, "Pause");
  imgbtnStop_ = button("imgbtnStop", ui::TGlyph::Stop, "Stop");
  imgbtnNext_ = button("imgbtnNext", ui::TGlyph::Next, "Next");
  imgbtnSnap_ = button("imgbtnSnap", ui::TGlyph::Snapshot, "Snapshot");
  imgbtnMute_ = button("imgbtnMute", ui::TGlyph::Volume, "Mute");
  connect(imgbtnMute_, &QToolButton::clicked, this, &TfrmMain::MuteClick);
  connect(imgbtnPlay_, &QToolButton::clicked, this, &TfrmMain::imgbtnPlayClick);
  connect(imgbtnPause_, &QToolButton::clicked, this, &TfrmMain::imgbtnPauseClick);
  connect(imgbtnStop_, &QToolButton::clicked, this, &TfrmMain::imgbtnStopClick);
  connect(imgbtnPre_, &QToolButton::clicked, this, &TfrmMain::imgbtnPreClick);
  connect(imgbtnNext_, &QToolButton::clicked, this, &TfrmMain::imgbtnNextClick);
  connect(imgbtnSnap_, &QToolButton::clicked, this, &TfrmMain::imgbtnSnapClick);

  trcPreview_ = new ui::TTrackBar;
  trcPreview_->setObjectName(QStringLiteral("trcPreview"));
  trcPreview_->SetRange(0, 20);
  trcPreview_->setToolTip(QStringLiteral("Position"));
  trcPreview_->installEventFilter(this);
  connect(trcPreview_, &ui::TTrackBar::Released, this, &TfrmMain::PositionBarReleased);
  trcVolume_ = new ui::TTrackBar;
  trcVolume_->setObjectName(QStringLiteral("trcVolume"));
  trcVolume_->setFixedWidth(90);
  trcVolume_->setToolTip(QStringLiteral("Volume"));
  // Ignored until the first showing is complete; after that each move sets the player's volume and
  // writes the setting at once. ApplyVolumeAndMute clears shown_ while it sets the position, so
  // the stored value is not written back.
  connect(trcVolume_, &ui::TTrackBar::PositionChanged, this, [this](int position) {
    if (!shown_) return;
    session_->Player().SetAudioVolume(position);
    profiles::IniFile settings = Settings();
    Stored(settings.WriteInteger(kSection, "volume", position), settings, "volume");
  });
  lblPosition_ = new QLabel(QStringLiteral("00:00:00"));
  lblDuration_ = new QLabel(QStringLiteral("00:00:00"));
  lblPosition_->setObjectName(QStringLiteral("lblPosition"));
  lblDuration_->setObjectName(QStringLiteral("lblDuration"));
  lblPreviewNotice_ = new QLabel;
  lblPreviewNotice_->setObjectName(QStringLiteral("lblPreviewNotice"));
  lblPreviewNotice_->setWordWrap(true);
  lblPreviewNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblPreviewNotice_->setStyleSheet(QStringLiteral("color: #b00020;"));
  lblPreviewNotice_->hide();

  auto* times = new QHBoxLayout;
  times->addWidget(lblPosition_);
  times->addWidget(trcPreview_, 1);
  times->addWidget(lblDuration_);
  auto* controls = new QHBoxLayout;
  for (ui::TImageButton* b :
       {imgbtnPre_, imgbtnPlay_, imgbtnPause_, imgbtnStop_, imgbtnNext_, imgbtnSnap_})
    controls->addWidget(b);
  controls->addStretch();
  controls->addWidget(imgbtnMute_);
  controls->addWidget(trcVolume_);

  auto* layout = new QVBoxLayout(side);
  layout->setContentsMargins(4, 8, 8, 8);
  layout->addWidget(lblTitle_);
  layout->addWidget(pnlVideo_, 1);
  layout->addWidget(lblPreviewNotice_);
  layout->addLayout(times);
  layout->addLayout(controls);
  BuildPreviewKeys(side);
  return side;
}

// ---- first showing ---------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Runs FormShow only once; it sets shown_ at its end.
  if (!shown_) FormShow();
}

void TfrmMain::FormShow() {
  // Each finished step appends its name, so showSteps_ shows how far the first showing got.
  showSteps_.clear();
  // 1. The preview panel's start state.
  imgbtnPlay_->setEnabled(true);
  for (ui::TImageButton* b : {imgbtnPause_, imgbtnStop_, imgbtnSnap_, imgbtnPre_, imgbtnNext_})
    b->setEnabled(false);
  playAfterAdd_ = false;
  previewPaused_ = false;
  trcPreview_->setEnabled(false);
  // The snapshot label covers the whole video panel.
  imgSnapshot_->setGeometry(pnlVideo_->rect());
  showSteps_.push_back("preview start state");

  // 2. The two folders; the session takes the output folder and the profile.
  profiles::IniFile settings = Settings();
  // The session loads its choices before OutputFolder is read for the field below.
  session_->LoadChoices();
  CheckFolderAtStart(settings, kSnapshotFolderKey);
  edtOutDir_->setText(Q(session_->OutputFolder()));
  showSteps_.push_back("folders checked");

  // 3. The format field's inner margins.
  edt1_->setTextMargins(4, 2, 4, 2);
  showSteps_.push_back("format field margins");

  // 4. Volume and mute.
  trcVolume_->SetRange(0, media::kMaxAudioVolume);
  ApplyVolumeAndMute();
  showSteps_.push_back("volume and mute");

  // 5. The list kept from the last run, and the list's style. An interrupted
  // run that the user resumes starts once the window is up.
  bool resume = false;
  // The kept list is asked about resuming only when keepsList_ is set.
  if (keepsList_) resume = session_->KeepList().Resume;
  // The report style is used only when the list has rows.
  lvFIles_->SetReportStyle(!SourceList().Empty());
  // A zero-delay timer runs Start from the event loop, after this showEvent has returned and the
  // window is up.
  if (resume) QTimer::singleShot(0, this, [this] { btnStartClick(); });
  showSteps_.push_back("list style");

  // 6. The title label.
  const profiles::TGlobalObject& global = profiles::GlobalObject();
  // The version text is appended straight after the title; no separator is added here.
  lblTitle_->setText(Q(global.AppTitle() + global.VersionText()));
  showSteps_.push_back("title");

  // 7. The profile list.
  ProfileModel().BuildProfileList(settings);
  edt1_->setText(Q(ProfileModel().FormatFieldText()));
  edt1_->setCursorPosition(0);
  // The list is placed after the field has its text.
  PlaceFormatList();
  showSteps_.push_back("profile list");
  // The keys go to the list first: Enter plays its selected row.
  lvFIles_->setFocus();
  // shown_ is set last: until here the volume handler and the preview part of UpdateCommands do
  // nothing, so this UpdateCommands call is the first to set the preview buttons.
  shown_ = true;
  UpdateCommands();
}

void TfrmMain::ApplyVolumeAndMute() {
  profiles::IniFile settings = Settings();
  int volume = settings.ReadInteger(kSection, "volume", 0);
  // A missing key gives volume 0, which is kept; a stored -5, or anything above kMaxAudioVolume,
  // becomes 64.
  if (volume < 0 || volume > media::kMaxAudioVolume) volume = 64;
  const bool wasShown = shown_;
  shown_ = false;  // applying the setting is no change of the user's
  trcVolume_->SetPosition(volume);
  // shown_ is restored rather than set, so this method can also run after the first showing.
  shown_ = wasShown;
  session_->Player().SetAudioVolume(volume);
  // Muted only when the stored value is exactly 1; any other value, or no value, means sound on.
  const bool muted = settings.ReadInteger(kSection, "mute", 0) == 1;
  session_->Player().SetMute(muted);
  imgbtnMute_->SetGlyph(muted ? ui::TGlyph::Mute : ui::TGlyph::Volume);
}

void TfrmMain::MuteClick() {
  // The toggle starts from the player's current state, not from the stored setting.
  const bool muted = !session_->Player().Mute();
  session_->Player().SetMute(muted);
  profiles::IniFile settings = Settings();
  Stored(settings.WriteInteger(kSection, "mute", muted ? 1 : 0), settings, "mute");
  imgbtnMute_->SetGlyph(muted ? ui::TGlyph::Mute : ui::TGlyph::Volume);
}

// ---- closing ---------------------------------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Once closing_ is set, by Release through EndSession or an accepted query, the window closes
  // without asking again.
  if (closing_ || FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool TfrmMain::FormCloseQuery() {
  // Answering No leaves the window open and any run going.
  if (!prompts_->AskYesNo("Warning", "Do you really want to exit?")) return false;
  Release();
  return true;
}

void TfrmMain::EndSession() {
  // Release runs at most once, even when an accepted query came before.
  if (!closing_) Release();
  close();
}

void TfrmMain::Release() {
  // Set first: UpdateCommands then treats the window as busy, and closeEvent accepts without
  // asking.
  closing_ = true;
  session_->Prober().Cancel();
  profiles::IniFile settings = Settings();
  // The profile list's state and the window's place are written before the run is stopped.
  Stored(ProfileModel().SaveProfileListState(settings), settings, profiles::kListStateSection);
  KeepWindowPlace(*this, settings, kMainWindowGeometryKey);
  // A run that still goes on is stopped, waiting; its outputs cut short are
  // removed.
  DetachQueue();
  session_->Encoder().StopTask(true);
  session_->WriteWaitingList();
  DisconnectPlayer();
}

// Builds a text report: the window size and visibility, the paths of two data files (or
// "missing"), the video panel's state line, then one line per row (checked or unchecked, then its
// cells separated by tabs), followed by that row's job and watermark lines.
std::string TfrmMain::StateReport() const {
  std::string report = "window " + std::to_string(width()) + "x" + std::to_string(height()) +
                       (isVisible() ? " visible" : " hidden") + "\n";
  const std::string manual = FindDataFile("help/index.html");
  const std::string skin = FindDataFile("skin/lvBack.bmp");
  report += "manual " + (manual.empty() ? std::string("missing") : manual) + "\n";
  report += "skin " + (skin.empty() ? std::string("missing") : skin) + "\n";
  report += pnlVideo_->StateLine();
  const TSourceList& list = session_->SourceList();
  for (int row = 0; row < list.RowCount(); ++row) {
    const TSourceList::Row& r = list.RowAt(row);
    report += r.Checked ? "checked" : "unchecked";
    for (int column = 0; column < kSourceColumnCount; ++column)
      report += "\t" + list.Cell(row, column);
    report += "\n";
    // The row's crop and effects, as the editors left them.
    if (const TlvFilesRecord* job = list.Record(row)) {
      // Joins four numbers with commas; a crop of 10, 0, 10, 0 reads "10,0,10,0".
      auto four = [](int a, int b, int c, int d) {
        return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
               std::to_string(d);
      };
      report += "job\tcrop " + four(job->CropTop, job->CropLeft, job->CropBottom, job->CropRight) +
                "\tview " +
                four(job->ViewCropTop, job->ViewCropLeft, job->ViewCropBottom, job->ViewCropRight) +
                "\teffects " +
                four(job->Brightness, job->Contrast, job->Saturation, job->Exposure) + "\n";
      // One line per watermark item, in drawing order.
      for (const auto& item : job->WaterMarks) {
        if (!item) continue;
        // Kind selects the text or the image fields: a text item at 20,30 sized 200x40 gives
        // "watermark", a tab, "text 20,30 200x40 opacity", then its opacity, "seconds", its start
        // and end seconds, a tab and the text itself.
        const bool text = item->Kind == editors::kWmText;
        report += std::string("watermark\t") + (text ? "text " : "image ") +
                  std::to_string(text ? item->TextLeft : item->ImageLeft) + "," +
                  std::to_string(text ? item->TextTop : item->ImageTop) + " " +
                  std::to_string(text ? item->TextWidth : item->ImageWidth) + "x" +
                  std::to_string(text ? item->TextHeight : item->ImageHeight) + " opacity " +
                  std::to_string(text ? item->TextOpacity : item->ImageOpacity) + " seconds " +
                  std::to_string(item->StartSecond) + ":" + std::to_string(item->EndSecond) + "\t" +
                  (text ? item->Text : item->ImageFile) + "\n";
      }
    }
  }
  return report;
}

// ---- commands -------------------------------------------------------------------------

TfrmPreference* TfrmMain::Preference() const {
  return frmPreference_;
}
TfrmFileInfo* TfrmMain::FileInfo() const {
  return frmFileInfo_;
}
TfrmAbout* TfrmMain::About() const {
  return frmAbout_;
}

TfmDirectory& TfrmMain::FolderChooser() {
  // Created once with this window as parent and shared by Browse and Preference, so it keeps its
  // last selection between uses.
  if (!fmDirectory_) fmDirectory_ = new TfmDirectory(this);
  return *fmDirectory_;
}

void TfrmMain::btnBrowseClick() {
  profiles::IniFile settings = Settings();
  ChooseFolder(FolderChooser(), settings, kOutputFolderKey, *edtOutDir_, *prompts_);
  // The field shows the folder chosen (stored, or named as not stored), or
  // the fallback folder: the session's runs take it either way.
  const std::string shown = edtOutDir_->text().toStdString();
  // The session takes the field's folder only when it differs from the session's own; an unchanged
  // field leaves the session as it is.
  if (shown != session_->OutputFolder()) session_->KeepOutputFolder(shown);
}

void TfrmMain::btnOpenClick() {
  const std::string folder = session_->OutputFolder();
  // For a folder that does not exist, only the warning is shown and no file manager opens.
  if (!platform::directoryExists(folder)) {
    prompts_->ShowMessage("Warning", "The output folder " + folder + " does not exist yet.");
    return;
  }
  platform::openInFileManager(folder);
}

void TfrmMain::btnSettingsClick() {
  profiles::IniFile settings = Settings();
  // The list state is written to the settings file before the dialog is opened on that same file.
  Stored(ProfileModel().SaveProfileListState(settings), settings, profiles::kListStateSection);
  // The format popup is hidden so it does not stay over the settings dialog.
  HideFormatList();
  if (!frmSettings_)
    frmSettings_ =
        new profiles::dialogs::TfrmSettings(*prompts_, profiles::GlobalObject().AppTitle(), this);
  const profiles::IniFile catalogue(profiles::GlobalObject().CatalogueFile());
  // The summary line estimates the output size for the selected file's trimmed length.
  double seconds = 0;
  // TrimLength and TrimStart are microseconds and SourceLength is seconds: a TrimLength of
  // 90000000 gives 90 s; with no trim, a SourceLength of 120 and a TrimStart of 30000000 give 90
  // s, and a start past the end gives 0. When there is no record, the length stays 0.
  if (const TlvFilesRecord* record = SourceList().Record(SourceList().Selected()))
    seconds =
        record->TrimLength > 0
            ? static_cast<double>(record->TrimLength) / 1e6
            : std::max(0.0, record->SourceLength - static_cast<double>(record->TrimStart) / 1e6);
  frmSettings_->SetSourceLength(seconds);
  // When Open returns false, nothing in the session, the list or the field changes.
  if (!frmSettings_->Open(settings, catalogue, session_->Profile())) return;
  // The dialog stored the profile with its values; it becomes the session's,
  // the list takes the dialog's open/closed state and every row's
  // destination follows the profile.
  session_->KeepProfile(frmSettings_->Choice());
  // Reads the settings file again, so the list is rebuilt from what the dialog has just stored.
  ProfileModel().BuildProfileList(Settings());
  ProfileModel().SelectRowNamed(session_->Profile().Name);
  ProfileModel().SetFormatFieldText(session_->Profile().Name);
  edt1_->setText(Q(ProfileModel().FormatFieldText()));
  edt1_->setCursorPosition(0);
}

void TfrmMain::menubtnPreferenceClick() {
  // The preference dialog shares the window's folder chooser and prompts.
  if (!frmPreference_) frmPreference_ = new TfrmPreference(FolderChooser(), *prompts_, this);
  frmPreference_->exec();
}

void TfrmMain::VideoInformationClick() {
  // Created once; its callback reads the selected row each time it is called, not when the dialog
  // is created.
  if (!frmFileInfo_)
    frmFileInfo_ = new TfrmFileInfo(
        [this]() -> std::string {
          const int row = SourceList().Selected();
          // An empty list or no selected row gives an empty path, as the dialog's constructor
          // expects.
          if (SourceList().Empty() || row < 0) return {};
          return SourceList().Caption(row);
        },
        this);
  // The failure callback is set again on every opening.
  frmFileInfo_->SetFailureText([this]() -> std::string {
    const int row = SourceList().Selected();
    if (SourceList().Empty() || row < 0) return {};
    return SourceList().RowAt(row).ErrorText;
  });
  frmFileInfo_->exec();
}

void TfrmMain::HelpClick() {
  const std::string page = FindDataFile("help/index.html");
  if (page.empty()) {
    prompts_->ShowMessage("Warning", "The manual (help/index.html) is not installed.");
    return;
  }
  // The manual opens in the desktop's handler for local HTML files.
  QDesktopServices::openUrl(QUrl::fromLocalFile(Q(page)));
}

void TfrmMain::SupportClick() {
  const std::string page = FindDataFile("help/index.html");
  if (page.empty()) {
    prompts_->ShowMessage("Warning", "The manual (help/index.html) is not installed.");
    return;
  }
  QUrl url = QUrl::fromLocalFile(Q(page));
  // The same manual page, opened at its "support" anchor.
  url.setFragment(QStringLiteral("support"));
  QDesktopServices::openUrl(url);
}

void TfrmMain::About1Click() {
  if (!frmAbout_) {
    const profiles::TGlobalObject& global = profiles::GlobalObject();
    // The About dialog is created once, with the title and version text as they are at its first
    // opening.
    frmAbout_ = new TfrmAbout(Q(global.AppTitle()), Q(global.VersionText()), this);
  }
  frmAbout_->exec();
}

}  // namespace app::windows
