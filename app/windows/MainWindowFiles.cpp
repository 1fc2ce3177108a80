// The main window's source list commands: adding (dialog, drop, command
// line), removing and clearing.

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMetaObject>
#include <QProgressDialog>

#include "app/windows/FileListNotice.h"
#include "app/windows/MainWindow.h"
#include "app/windows/OpenDialogFilter.h"
#include "app/windows/SourceListView.h"
#include "media/FFmpegLoader.h"
#include "platform/Paths.h"
#include "profiles/GlobalObject.h"

namespace app::windows {

namespace {

// Lists longer than this show a progress window while they are added.
constexpr int kProgressFrom = 4;
// Settings key for the folder the open dialog was last in, so the next dialog opens there.
constexpr const char* kLastAddFolderKey = "AddFilesFolder";

}  // namespace

// Does nothing during a run or while closing. The codec libraries must load before the dialog
// opens; if they don't, the loader's error goes to the log and no dialog is shown. The dialog
// starts in the stored folder, or the home folder when none is stored or it no longer exists. The
// folder is written back only when files were actually chosen.
void TfrmMain::AddFiles() {
  if (running_ || closing_) return;
  engine::TZAravoZER& encoder = Encoder();
  if (!encoder.LoadCodecLibraries(media::DefaultLibraryFolder())) {
    AppendLog(encoder.LastErrorMessage());
    return;
  }
  profiles::IniFile settings = Settings();
  QString folder = QString::fromStdString(
      settings.ReadString(profiles::kSettingsSection, kLastAddFolderKey, ""));
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();

  QFileDialog dialog(this, QStringLiteral("Open"), folder);
  ConfigureOpenDialog(dialog);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return;
  Stored(settings.WriteString(profiles::kSettingsSection, kLastAddFolderKey,
                              dialog.directory().absolutePath().toStdString()),
         settings, kLastAddFolderKey);
  AddPaths(chosen);
}

// Calls can arrive while earlier files are still being probed. Only the first call of a batch
// clears the skipped list and counters and installs the probed callback; later calls just add to
// the total.
void TfrmMain::AddPaths(const QStringList& paths) {
  if (closing_ || paths.isEmpty()) return;
  std::vector<std::string> files;
  for (const QString& path : paths)
    files.push_back(path.toStdString());
  TFileProber& prober = session_->Prober();
  if (!adding_) {
    adding_ = true;
    skipped_.clear();
    addTotal_ = 0;
    addDone_ = 0;
    // The prober's worker only posts the news; the rows are added here.
    prober.SetOnProbed([this] {
      // The queued call runs TakeProbedFiles on the window's thread, after the worker has posted
      // its news.
      QMetaObject::invokeMethod(this, &TfrmMain::TakeProbedFiles, Qt::QueuedConnection);
    });
  }
  addTotal_ += static_cast<int>(files.size());
  prober.Enqueue(files);
  // The progress window appears once the batch's running total passes four, even across calls. For
  // example, 3 files then 2 files gives a total of 5, so it shows on the second call.
  if (addTotal_ > kProgressFrom && !addProgress_) {
    addProgress_ = new QProgressDialog(QStringLiteral("Adding files..."), QStringLiteral("Cancel"),
                                       0, addTotal_, this);
    addProgress_->setObjectName(QStringLiteral("dlgAddProgress"));
    addProgress_->setWindowTitle(windowTitle());
    addProgress_->setWindowModality(Qt::WindowModal);
    addProgress_->setMinimumDuration(300);
    addProgress_->setAutoClose(false);
    addProgress_->setAutoReset(false);
    // Cancel stops the prober and then takes at once whatever was already probed, so those rows
    // are still added.
    connect(addProgress_, &QProgressDialog::canceled, this, [this] {
      session_->Prober().Cancel();
      TakeProbedFiles();
    });
  }
  if (addProgress_) addProgress_->setMaximum(addTotal_);
  UpdateCommands();
}

// Ignored outside a batch, which covers a queued call that arrives after FinishAdding.
void TfrmMain::TakeProbedFiles() {
  if (!adding_) return;
  bool librariesMissing = false;
  const std::size_t skippedBefore = skipped_.size();
  const std::vector<int> added = session_->TakeProbedFiles(skipped_, librariesMissing);
  // Done counts both the rows added and the files newly skipped in this round. For example, 2
  // added plus skipped growing from 1 to 3 gives 4.
  addDone_ += static_cast<int>(added.size() + (skipped_.size() - skippedBefore));
  if (librariesMissing) {
    // Without the codec libraries nothing can be added; the loader's text
    // goes to the log only.
    session_->Prober().Cancel();
    // Only this round's reasons are logged; clearing the list afterwards keeps them out of the
    // skipped notice.
    for (std::size_t i = skippedBefore; i < skipped_.size(); ++i)
      AppendLog(skipped_[i].Reason);
    skipped_.clear();
  }
  if (addProgress_) {
    addProgress_->setValue(addDone_);
    if (!added.empty())
      addProgress_->setLabelText(
          QStringLiteral("Added %1")
              .arg(QFileInfo(QString::fromStdString(SourceList().Caption(added.back())))
                       .fileName()));
  }
  if (!added.empty()) lvFIles_->viewport()->update();
  // The batch ends only when the session reports that no probing is left.
  if (!session_->Adding()) FinishAdding();
  UpdateCommands();
}

// Removes the probed callback, so later prober news no longer reaches the window. The progress
// window is deleted on the event loop, not at once.
void TfrmMain::FinishAdding() {
  adding_ = false;
  session_->Prober().SetOnProbed(nullptr);
  if (addProgress_) {
    addProgress_->close();
    addProgress_->deleteLater();
  }
  UpdateCommands();
  lvFIles_->viewport()->update();
  if (!skipped_.empty() && !closing_) ShowSkippedNotice();
  // Play found the list empty and asked for files: the first one plays.
  if (playAfterAdd_ && !closing_ && !SourceList().Empty()) {
    playAfterAdd_ = false;
    imgbtnPlayClick();
  }
  if (OnAddFinished) OnAddFinished();
}

// Replaces any earlier notice, and empties the skipped list so the next batch starts fresh.
void TfrmMain::ShowSkippedNotice() {
  std::vector<std::pair<QString, QString>> files;
  for (const TSkippedFile& file : skipped_)
    files.emplace_back(QString::fromStdString(file.Path), QString::fromStdString(file.Reason));
  if (skippedNotice_) skippedNotice_->close();
  auto* box = new TFileListNotice(
      TFileListNotice::TKind::Information, windowTitle(),
      skipped_.size() == 1 ? QStringLiteral("One file was not added:")
                           : QStringLiteral("%1 files were not added:").arg(skipped_.size()),
      files, this);
  box->setObjectName(QStringLiteral("dlgNotAdded"));
  box->show();
  skippedNotice_ = box;
  skipped_.clear();
}

void TfrmMain::RemoveSelected() {
  if (running_ || !session_->RemoveSelected()) return;
  // The preview stops only when the removal left the list empty.
  if (SourceList().Empty()) StopPreview();
  UpdateCommands();
  lvFIles_->viewport()->update();
}

void TfrmMain::ClearList() {
  if (running_ || !session_->ClearList()) return;
  StopPreview();
  UpdateCommands();
  lvFIles_->viewport()->update();
}

}  // namespace app::windows
