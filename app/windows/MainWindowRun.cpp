// TfrmMain: converting the checked files (Start), the state of the commands
// during a run, and the notice of the files that failed.

#include <QAction>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "app/windows/FileListNotice.h"
#include "app/windows/MainWindow.h"
#include "app/windows/ProgressWindow.h"
#include "app/windows/SourceListView.h"
#include "profiles/GlobalObject.h"

namespace app::windows {

namespace {

// Hands every question to the prompts the window uses at that moment (tests
// replace them after the window was made).
class TForwardingPrompts : public profiles::UserPrompts {
 public:
  explicit TForwardingPrompts(std::function<profiles::UserPrompts&()> current)
      : current_(std::move(current)) {}
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    return current_().AskYesNo(caption, text);
  }
  void ShowMessage(const std::string& caption, const std::string& text) override {
    current_().ShowMessage(caption, text);
  }

 private:
  std::function<profiles::UserPrompts&()> current_;
};

}  // namespace

void TfrmMain::CreateQueue() {
  queuePrompts_ = std::make_unique<TForwardingPrompts>(
      [this]() -> profiles::UserPrompts& { return *prompts_; });
  profileFiles_ = profiles::TProfileFiles::FromGlobal(profiles::GlobalObject());
  queue_ = std::make_unique<TQueueDriver>(sourceList_, encoder_, profileFiles_, *queuePrompts_);
  queue_->SetThreadCount(1);
  queue_->OnStopPreview = [this] { player_.Close(true); };
  queue_->OnRunEnded = [this] { RunEnded(); };
}

void TfrmMain::DetachQueue() {
  if (!queue_) return;
  // The driver stops a run that still goes on, waiting; its end then finds
  // no window to restore.
  queue_->OnRunEnded = nullptr;
  queue_->OnStopPreview = nullptr;
  queue_->SetProgressView(nullptr);
  queue_.reset();
  if (frmProgress_ && frmProgress_->isVisible()) frmProgress_->CloseRun();
}

TfrmProgress* TfrmMain::Progress() const {
  return frmProgress_;
}

bool TfrmMain::StartEnabled() const {
  return btnStart_->isEnabled();
}

void TfrmMain::SetRunCommandsEnabled(bool enabled) {
  running_ = !enabled;
  for (QAction* action : {actAdd_, actStart_, actEditStart_})
    action->setEnabled(enabled);
  btnStart_->setEnabled(enabled);
  btnStartTool_->setEnabled(enabled);
  if (QToolButton* b = ToolButton(QStringLiteral("btnAdd"))) b->setEnabled(enabled);
  const bool rows = enabled && !sourceList_.Empty();
  actRemove_->setEnabled(rows);
  actClear_->setEnabled(rows);
  UpdateListButtons();
  UpdateEditMenu();
}

void TfrmMain::btnStartClick() {
  if (running_ || closing_) return;
  // The settings files are read anew for every run.
  profileFiles_ = profiles::TProfileFiles::FromGlobal(profiles::GlobalObject());
  if (!frmProgress_) {
    frmProgress_ = new TfrmProgress([this] { return Settings(); }, *queuePrompts_, this);
    queue_->SetProgressView(frmProgress_);
  }
  if (failureNotice_) failureNotice_->close();
  SetRunCommandsEnabled(false);
  // Returns when the progress window has closed, or at once when nothing
  // could be started.
  const bool started = queue_->btnStartClick();
  if (!started) {
    SetRunCommandsEnabled(true);
    ShowFailureNotice();
  }
  lvFIles_->viewport()->update();
}

void TfrmMain::RunEnded() {
  SetRunCommandsEnabled(true);
  lvFIles_->viewport()->update();
  ShowFailureNotice();
  if (OnRunFinished) OnRunFinished();
}

void TfrmMain::ShowFailureNotice() {
  if (closing_) return;
  // The rows of the run (and those left out of it) that say they failed.
  std::vector<int> rows = queue_->QueueRows();
  for (const TUnqueuedFile& file : queue_->Unqueued())
    rows.push_back(file.Row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<std::pair<QString, QString>> files;
  for (int row : rows) {
    if (row < 0 || row >= sourceList_.RowCount()) continue;
    const TSourceList::Row& r = sourceList_.RowAt(row);
    if (r.ErrorText.empty()) continue;
    files.emplace_back(QString::fromStdString(r.Caption), QString::fromStdString(r.ErrorText));
  }
  if (files.empty()) return;
  if (failureNotice_) failureNotice_->close();
  const int failed = static_cast<int>(files.size());
  auto* box =
      new TFileListNotice(TFileListNotice::TKind::Warning, windowTitle(),
                          failed == 1 ? QStringLiteral("One file was not converted:")
                                      : QStringLiteral("%1 files were not converted:").arg(failed),
                          files, this);
  box->setObjectName(QStringLiteral("dlgNotConverted"));
  box->show();
  failureNotice_ = box;
}

}  // namespace app::windows
