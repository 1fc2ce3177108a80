// The main window's source list commands: adding (dialog, drop, command
// line), removing and clearing.

#include <QDir>
#include <QFileDialog>
#include <QProgressDialog>
#include <QTimer>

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
constexpr const char* kLastAddFolderKey = "AddFilesFolder";

}  // namespace

void TfrmMain::AddFiles() {
  if (adding_) return;
  if (!encoder_.LoadCodecLibraries(media::DefaultLibraryFolder())) {
    AppendLog(encoder_.LastErrorMessage());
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
  settings.WriteString(profiles::kSettingsSection, kLastAddFolderKey,
                       dialog.directory().absolutePath().toStdString());
  AddPaths(chosen);
}

void TfrmMain::AddPaths(const QStringList& paths) {
  if (closing_ || paths.isEmpty()) return;
  pendingPaths_ << paths;
  if (adding_) {
    addTotal_ += static_cast<int>(paths.size());
    if (addProgress_) addProgress_->setMaximum(addTotal_);
    return;
  }
  adding_ = true;
  skipped_.clear();
  addTotal_ = static_cast<int>(paths.size());
  if (addTotal_ > kProgressFrom) {
    addProgress_ = new QProgressDialog(QStringLiteral("Adding files..."), QStringLiteral("Cancel"),
                                       0, addTotal_, this);
    addProgress_->setObjectName(QStringLiteral("dlgAddProgress"));
    addProgress_->setWindowTitle(windowTitle());
    addProgress_->setWindowModality(Qt::WindowModal);
    addProgress_->setMinimumDuration(300);
    addProgress_->setAutoClose(false);
    addProgress_->setAutoReset(false);
    connect(addProgress_, &QProgressDialog::canceled, this, [this] { pendingPaths_.clear(); });
  }
  QTimer::singleShot(0, this, &TfrmMain::AddNextPath);
}

void TfrmMain::AddNextPath() {
  if (closing_ || pendingPaths_.isEmpty()) return FinishAdding();
  const QString path = pendingPaths_.takeFirst();
  if (addProgress_) {
    addProgress_->setLabelText(QStringLiteral("Adding %1").arg(QFileInfo(path).fileName()));
    addProgress_->setValue(addTotal_ - static_cast<int>(pendingPaths_.size()) - 1);
  }
  profiles::TProfileFiles files = profiles::TProfileFiles::FromGlobal(profiles::GlobalObject());
  const TAddFilesResult result =
      AddFilesToList(sourceList_, encoder_, files, *prompts_, {path.toStdString()});
  if (!result.LibrariesLoaded) {
    // Without the codec libraries nothing can be added; the loader's text
    // goes to the log only.
    AppendLog(result.LibraryError);
    pendingPaths_.clear();
    return FinishAdding();
  }
  skipped_.insert(skipped_.end(), result.Skipped.begin(), result.Skipped.end());
  if (!result.AddedRows.empty()) UpdateListButtons();
  QTimer::singleShot(0, this, &TfrmMain::AddNextPath);
}

void TfrmMain::FinishAdding() {
  adding_ = false;
  if (addProgress_) {
    addProgress_->close();
    addProgress_->deleteLater();
  }
  UpdateListButtons();
  lvFIles_->viewport()->update();
  if (!skipped_.empty() && !closing_) ShowSkippedNotice();
  if (OnAddFinished) OnAddFinished();
}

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
  if (adding_ || !sourceList_.RemoveSelected()) return;
  if (sourceList_.Empty()) player_.Close(true);
  UpdateListButtons();
  lvFIles_->viewport()->update();
}

void TfrmMain::ClearList() {
  if (adding_ || sourceList_.Empty()) return;
  encoder_.ClearTasks();
  sourceList_.ClearList();
  player_.Close(true);
  UpdateListButtons();
  lvFIles_->viewport()->update();
}

}  // namespace app::windows
