// TfrmMain: converting the checked files (Start), the state of the commands
// during a run, the notice of the files that failed and the power-off notice.

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "app/FilesAtOnce.h"
#include "app/windows/FileListNotice.h"
#include "app/windows/MainWindow.h"
#include "app/windows/PowerOffNotice.h"
#include "app/windows/ProgressWindow.h"
#include "app/windows/SourceListView.h"
#include "platform/ScopeGuard.h"
#include "platform/Shell.h"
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

// How long a change of the list waits for the ones that follow it before
// the list file is written.
constexpr int kListWriteDelayMs = 250;

}  // namespace

void TfrmMain::CreateQueue() {
  sessionPrompts_ = std::make_unique<TForwardingPrompts>(
      [this]() -> profiles::UserPrompts& { return *prompts_; });
  session_ = std::make_unique<TSession>(*sessionPrompts_);
  // Changes of the list reach its file a moment later, a burst of them at once.
  auto* listWrite = new QTimer(this);
  listWrite->setSingleShot(true);
  listWrite->setInterval(kListWriteDelayMs);
  connect(listWrite, &QTimer::timeout, this, [this] { session_->WriteWaitingList(); });
  session_->OnListWriteWanted = [listWrite] { listWrite->start(); };
  TQueueDriver& queue = session_->Queue();
  queue.SetThreadCount(1);
  queue.OnRunEnded = [this] { RunEnded(); };
  queue.OnPowerOff = [this] { ShowPowerOffNotice(); };
}

void TfrmMain::DetachQueue() {
  if (!session_) return;
  TQueueDriver& queue = session_->Queue();
  // A run that still goes on is stopped, waiting; its end then finds no
  // window to restore.
  queue.OnRunEnded = nullptr;
  queue.OnPowerOff = nullptr;
  queue.StopRunAndWait();
  queue.SetProgressView(nullptr);
  if (frmProgress_ && frmProgress_->isVisible()) frmProgress_->CloseRun();
}

TfrmProgress* TfrmMain::Progress() const {
  return frmProgress_;
}

bool TfrmMain::StartEnabled() const {
  return btnStart_->isEnabled();
}

void TfrmMain::btnStartClick() {
  if (running_ || closing_ || adding_) return;
  if (!frmProgress_) {
    frmProgress_ = new TfrmProgress([this] { return Settings(); }, *sessionPrompts_, this);
    session_->Queue().SetProgressView(frmProgress_);
  }
  if (failureNotice_) failureNotice_->close();
  if (doneNotice_) doneNotice_->close();
  // The preference "Convert up to N files at once", read anew for every run.
  session_->Queue().SetThreadCount(ReadFilesAtOnce(Settings()));
  // A run starts with the preview stopped.
  StopPreview();
  running_ = true;
  UpdateCommands();
  // Whatever ends the run, or a failure before it, the commands come back.
  platform::ScopeGuard restore([this] {
    running_ = session_ && session_->Running();
    UpdateCommands();
  });
  // Returns when the progress window has closed, or at once when nothing
  // could be started.
  const bool started = session_->Start();
  if (!started)
    ShowFailureNotice(session_->Queue().Unqueued().empty() ? std::vector<TSkippedFile>{}
                                                           : session_->LastRunFailures());
  lvFIles_->viewport()->update();
}

void TfrmMain::RunEnded() {
  running_ = false;
  UpdateCommands();
  lvFIles_->viewport()->update();
  if (session_->Queue().AllConverted())
    ShowDoneNotice(static_cast<int>(session_->Queue().Results().size()));
  else
    ShowFailureNotice(session_->LastRunFailures());
  if (OnRunFinished) OnRunFinished();
}

void TfrmMain::ShowDoneNotice(int converted) {
  if (closing_) return;
  if (doneNotice_) doneNotice_->close();
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Converted"),
                              converted == 1
                                  ? QStringLiteral("The file was converted.")
                                  : QStringLiteral("All %1 files were converted.").arg(converted),
                              QMessageBox::Close, this);
  box->setObjectName(QStringLiteral("dlgAllConverted"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  QPushButton* open = box->addButton(QStringLiteral("Open folder"), QMessageBox::ActionRole);
  open->setObjectName(QStringLiteral("btnOpenFolder"));
  // The folder the run wrote to: the session's output folder.
  connect(open, &QPushButton::clicked, this, [this] { session_->Queue().btnOpenClick(); });
  box->show();
  doneNotice_ = box;
}

void TfrmMain::ShowFailureNotice(const std::vector<TSkippedFile>& failures) {
  if (closing_ || failures.empty()) return;
  std::vector<std::pair<QString, QString>> files;
  for (const TSkippedFile& failure : failures)
    files.emplace_back(QString::fromStdString(failure.Path),
                       QString::fromStdString(failure.Reason));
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

void TfrmMain::ShowPowerOffNotice() {
  if (closing_) return;
  if (powerOffNotice_) powerOffNotice_->close();
  auto* notice = new TPowerOffNotice(powerOffDelay_, this);
  connect(notice, &TPowerOffNotice::PowerOffNow, this, [] { platform::powerOff(); });
  notice->show();
  powerOffNotice_ = notice;
}

void TfrmMain::ShowChoiceWarning(const std::string& warning) {
  if (!warning.empty()) prompts_->ShowMessage("Warning", warning);
}

}  // namespace app::windows
