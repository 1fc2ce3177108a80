#pragma once

// The main window: the source list, the format list, the output folder, the
// preview panel (laid out; playing arrives with the preview), menus and tool
// bar; its creation, first showing and orderly close.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AddFiles.h"
#include "app/QueueDriver.h"
#include "app/Session.h"
#include "app/SourceList.h"
#include "engine/component/ZAravoZER.h"
#include "media/player/RERededu.h"
#include "profiles/OptionBuilder.h"
#include "profiles/ProfileList.h"
#include "profiles/UserPrompts.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;

class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace profiles::dialogs {
class TfrmSettings;
}  // namespace profiles::dialogs

namespace ui {
class TImageButton;
class TTrackBar;
class TVideoPanel;
}  // namespace ui

namespace app::windows {

class TfmDirectory;
class TfrmAbout;
class TfrmFileInfo;
class TfrmPreference;
class TfrmProgress;
class TProfileListBox;
class TSourceListView;

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // ---- handlers -------------------------------------------------------------------
  void FormCreate();
  void FormShow();
  // The close question and the release of the engine and the player; false
  // when the user did not answer Yes.
  bool FormCloseQuery();
  // Ends the program without the question (the desktop session ends or the
  // program was asked to terminate): the same release steps, then quit.
  void EndSession();
  // A plain-text account of the window and its list (window size and
  // visibility, then one line per row: check state and the five cells
  // separated by tabs); written at the end of a run when
  // $TARVEX_STATE_REPORT names a file.
  std::string StateReport() const;
  // Opens the open dialog and adds the chosen files.
  void AddFiles();
  // Adds files (from the dialog, a drop or the command line): the session's
  // prober opens them on its worker while the window stays responsive, with a
  // progress window for long lists; Start waits until they are in. Files that
  // could not be added are named afterwards in a notice that does not block.
  void AddPaths(const QStringList& paths);
  void RemoveSelected();
  void ClearList();
  void btnSettingsClick();  // the "Settings" button beside the format field
  void btnBrowseClick();
  void btnOpenClick();
  void menubtnPreferenceClick();
  void HelpClick();
  void SupportClick();
  void About1Click();
  void VideoInformationClick();
  // Edit > Trim: the trim editor on the focused row (MainWindowEditors.cpp).
  void TrimClick();
  // Edit > Crop: the crop editor on the focused row (MainWindowEditors.cpp).
  void CropClick();
  void WaterMarkClick();
  // Start (tool bar, the large button, both menus): converts the checked
  // files through the queue driver with the progress window.
  void btnStartClick();
  // Enables the Edit menu's items for the list's state.
  void UpdateEditMenu();

  // ---- the preview panel ------------------------------------------------------------
  // Play: resumes a paused preview, or opens the selected row (the first
  // when none is selected; the Add dialog when the list is empty).
  void imgbtnPlayClick();
  void imgbtnPauseClick();
  // Stop: closes the player and shows the stopped panel. Also what stops
  // the preview before a run, before an editor and when the list empties.
  void imgbtnStopClick();
  void StopPreview() { imgbtnStopClick(); }
  void imgbtnPreClick();
  void imgbtnNextClick();
  // Saves the picture on show as the snapshot files and opens their folder.
  void imgbtnSnapClick();
  // Plays the row (a double-click on it).
  void PlayRow(int row);
  // Space: Pause while playing, else Play.
  void TogglePlay();
  // Moves the playing preview by `seconds` (negative: back).
  void SeekBy(int seconds);

  // The format list: shows or hides it as a click on the field or the drop
  // button does.
  void ToggleFormatList(bool fromFieldClick, bool putNameIntoField);
  void HideFormatList();
  void ChooseFormat(int row);

  // ---- for tests and the program entry ----------------------------------------------
  // Replaces the message boxes of questions and warnings.
  void SetPrompts(profiles::UserPrompts* prompts);
  // The program keeps its list in the settings folder: set before the first
  // showing, FormShow restores the list of the last run (and offers to
  // resume a run that was interrupted) and the session keeps every change.
  // Windows made without it (tests) leave the list file alone.
  void SetKeepsList(bool keeps) { keepsList_ = keeps; }
  // The steps FormShow ran, in order.
  const std::vector<std::string>& ShowSteps() const { return showSteps_; }
  // Runs when every file of AddPaths is done (tests wait for it).
  std::function<void()> OnAddFinished;
  // Runs when a conversion run has ended and the window is usable again.
  std::function<void()> OnRunFinished;
  bool Adding() const { return adding_; }
  // Seconds the power-off notice counts down before the computer is powered
  // off (60; tests shorten it).
  void SetPowerOffDelay(int seconds) { powerOffDelay_ = seconds; }
  // The power-off notice of the last run (null when none is shown).
  QWidget* PowerOffNotice() const { return powerOffNotice_.data(); }
  // The notice of files that could not be added (null when none was shown).
  QWidget* SkippedNotice() const { return skippedNotice_.data(); }
  QString HiddenLog() const;
  bool PreviewPaused() const { return previewPaused_; }
  bool PlayAfterAdd() const { return playAfterAdd_; }
  std::int64_t PreviewDuration() const { return previewDuration_; }
  // The line under the video panel that says why a file cannot be played
  // or a snapshot not be saved (hidden when there is nothing to say).
  QLabel* PreviewNotice() const { return lblPreviewNotice_; }
  QLabel* lblPosition() const { return lblPosition_; }
  QLabel* lblDuration() const { return lblDuration_; }
  // Opens a folder in the file manager (tests replace it).
  std::function<void(const std::string& folder)> OpenFolder;

  app::TSession& Session() { return *session_; }
  TSourceList& SourceList() { return session_->SourceList(); }
  engine::TZAravoZER& Encoder() { return session_->Encoder(); }
  profiles::TProfileListModel& ProfileModel() { return session_->ProfileModel(); }
  TSourceListView* lvFIles() const { return lvFIles_; }
  TProfileListBox* lst1() const { return lst1_; }
  QLineEdit* edt1() const { return edt1_; }
  ui::TImageButton* imgbtn1() const { return imgbtn1_; }
  QLineEdit* edtOutDir() const { return edtOutDir_; }
  QMenu* EditMenu() const { return mnuEdit_; }
  QMenu* FileMenu() const { return mnuFile_; }
  QMenu* HelpMenu() const { return mnuHelp_; }
  QPushButton* btnStart() const { return btnStart_; }
  QToolButton* ToolButton(const QString& name) const;
  ui::TImageButton* PreviewButton(const QString& name) const;
  ui::TTrackBar* trcPreview() const { return trcPreview_; }
  ui::TTrackBar* trcVolume() const { return trcVolume_; }
  QLabel* lblTitle() const { return lblTitle_; }
  ui::TVideoPanel* pnlVideo() const { return pnlVideo_; }
  TfrmPreference* Preference() const;
  TfrmFileInfo* FileInfo() const;
  TfrmAbout* About() const;
  TfmDirectory& FolderChooser();
  TQueueDriver& Queue() { return session_->Queue(); }
  // The progress window (null before the first Start).
  TfrmProgress* Progress() const;
  // The notice listing the files that failed in the last run (null when none).
  QWidget* FailureNotice() const { return failureNotice_.data(); }
  // The notice that the last run converted every file (null when it did not).
  QWidget* DoneNotice() const { return doneNotice_.data(); }
  // Whether the Start, Add, Remove and Clear commands are enabled now.
  bool StartEnabled() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildCentre();
  QWidget* BuildSourceSide();
  QWidget* BuildPreviewSide();
  // Enables every command for the state of the list, a run and an add.
  void UpdateCommands();
  void AppendLog(const std::string& line);
  // A settings write the user need not be asked about: a failure goes to the
  // hidden log and the program's log. Returns `written`.
  bool Stored(bool written, const profiles::IniFile& settings, const std::string& key);
  void TakeProbedFiles();
  void FinishAdding();
  void ShowSkippedNotice();
  void PlaceFormatList();
  void ApplyVolumeAndMute();
  // The preview panel's parts (MainWindowPreview.cpp).
  void ConnectPlayer();
  void DisconnectPlayer();
  void BuildPreviewKeys(QWidget* side);
  void OpenPreview(int row);
  void UpdatePreviousNext();
  void ShowPreviewStopped();
  void SetPreviewNotice(const QString& text);
  void PlayerFileOpened(std::int64_t duration, int width, int height, int& screenWidth,
                        int& screenHeight);
  void PlayerPosition(std::int64_t position);
  // The position bar's place for a time: maximum x time div duration.
  int BarPositionAt(std::int64_t position) const;
  void PlayerEnded();
  void PositionBarReleased(int position);
  void PositionBarResized();
  void SelectRow(int row);
  void Release();
  void MuteClick();
  void CreateQueue();
  void DetachQueue();
  void RunEnded();
  void ShowFailureNotice(const std::vector<TSkippedFile>& failures);
  void ShowDoneNotice(int converted);
  void ShowPowerOffNotice();
  void ShowChoiceWarning(const std::string& warning);
  profiles::IniFile Settings() const;

  // Owned objects: the prompts of the moment (tests replace them), and the
  // session with everything the window shows and runs.
  std::unique_ptr<profiles::UserPrompts> ownPrompts_;
  profiles::UserPrompts* prompts_;
  std::unique_ptr<profiles::UserPrompts> sessionPrompts_;
  std::unique_ptr<TSession> session_;
  bool running_ = false;
  int powerOffDelay_ = 60;
  QPointer<QWidget> powerOffNotice_;

  // Widgets.
  QMenu* mnuFile_ = nullptr;
  QMenu* mnuEdit_ = nullptr;
  QMenu* mnuHelp_ = nullptr;
  QAction* actAdd_ = nullptr;
  QAction* actRemove_ = nullptr;
  QAction* actClear_ = nullptr;
  QAction* actStart_ = nullptr;
  QAction* actSettings_ = nullptr;
  // The Edit menu's items that need a selected row and have a handler.
  QList<QAction*> editRowActions_;
  QAction* actEditStart_ = nullptr;
  TSourceListView* lvFIles_ = nullptr;
  QLineEdit* edt1_ = nullptr;
  ui::TImageButton* imgbtn1_ = nullptr;
  TProfileListBox* lst1_ = nullptr;
  QPushButton* btnSettings_ = nullptr;
  profiles::dialogs::TfrmSettings* frmSettings_ = nullptr;  // created on first use
  QLineEdit* edtOutDir_ = nullptr;
  QPushButton* btnStart_ = nullptr;
  QPlainTextEdit* memLog_ = nullptr;
  QLabel* lblTitle_ = nullptr;
  ui::TVideoPanel* pnlVideo_ = nullptr;
  QLabel* imgSnapshot_ = nullptr;
  ui::TImageButton* imgbtnPre_ = nullptr;
  ui::TImageButton* imgbtnPlay_ = nullptr;
  ui::TImageButton* imgbtnPause_ = nullptr;
  ui::TImageButton* imgbtnStop_ = nullptr;
  ui::TImageButton* imgbtnNext_ = nullptr;
  ui::TImageButton* imgbtnSnap_ = nullptr;
  ui::TImageButton* imgbtnMute_ = nullptr;
  ui::TTrackBar* trcPreview_ = nullptr;
  ui::TTrackBar* trcVolume_ = nullptr;
  QLabel* lblPosition_ = nullptr;
  QLabel* lblDuration_ = nullptr;
  QLabel* lblPreviewNotice_ = nullptr;

  // Dialogs, created on first use and kept.
  QPointer<TfrmPreference> frmPreference_;
  QPointer<TfrmFileInfo> frmFileInfo_;
  QPointer<TfrmAbout> frmAbout_;
  QPointer<TfmDirectory> fmDirectory_;
  QPointer<QWidget> skippedNotice_;
  QPointer<TfrmProgress> frmProgress_;
  QPointer<QWidget> failureNotice_;
  QPointer<QWidget> doneNotice_;
  QToolButton* btnStartTool_ = nullptr;

  // State.
  std::vector<std::string> showSteps_;
  bool shown_ = false;
  bool keepsList_ = false;
  bool closing_ = false;
  bool playAfterAdd_ = false;
  bool previewPaused_ = false;
  // While set, the player's position reports leave the position bar alone:
  // the user holds its thumb, or a seek from it has not settled yet.
  bool seekDragging_ = false;
  // Set at the end of the file: reports that were on their way leave the
  // stopped look alone.
  bool previewEnded_ = false;
  std::int64_t previewDuration_ = 0;
  std::int64_t previewPosition_ = 0;
  // Adding on the prober's worker.
  bool adding_ = false;
  int addTotal_ = 0;
  int addDone_ = 0;
  std::vector<TSkippedFile> skipped_;
  QPointer<class QProgressDialog> addProgress_;
};

}  // namespace app::windows
