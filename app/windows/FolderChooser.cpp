/*
 * Builds the "Browse" folder chooser and the Browse action that uses it. The chooser is a tree of
 * directories and drives over a file-system model, with Ok and Cancel buttons. Execute clears
 * result_, runs the dialog modally and returns what OkClick stored there; Cancel, or a folder
 * refused for lying on a disc mount, leaves it empty. Ok is enabled only while the tree has a
 * current index, checked again whenever the current item changes, on SelectPath and on each
 * showing. ChooseFolder passes the returned folder and the field's current text to
 * ApplyChosenFolder, which decides what is stored.
 */
#include "app/windows/FolderChooser.h"

#include <QApplication>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/Folders.h"
#include "platform/Paths.h"

namespace app::windows {

TfmDirectory::TfmDirectory(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmDirectory"));
  setWindowTitle(QStringLiteral("Browse"));
  resize(322, 351);
  setMinimumSize(322, 351);
  model_ = new QFileSystemModel(this);
  // Only directories and drives are listed, and NoDotAndDotDot keeps "." and ".." out of every
  // folder.
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QStringLiteral("/"));
  tree_ = new QTreeView;
  tree_->setModel(model_);
  // Every column after the first is hidden, so the tree shows folder names only.
  for (int column = 1; column < model_->columnCount(); ++column)
    tree_->hideColumn(column);
  tree_->header()->hide();
  // The root index is the parent of "/", so "/" itself is a top-level row that can be selected,
  // not only its children.
  tree_->setRootIndex(model_->index(QStringLiteral("/")).parent());
  btnOk_ = new QPushButton(QStringLiteral("Ok"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  connect(btnOk_, &QPushButton::clicked, this, &TfmDirectory::OkClick);
  // result_ is cleared before rejecting, so Execute returns an empty string on Cancel.
  connect(cancel, &QPushButton::clicked, this, [this] {
    result_.clear();
    reject();
  });
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ApplyOkRule(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOk_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Please select an output directory:")));
  layout->addWidget(tree_, 1);
  layout->addLayout(buttons);
}

std::string TfmDirectory::Execute() {
  result_.clear();
  exec();
  return result_;
}

std::string TfmDirectory::SelectedPath() const {
  const QModelIndex current = tree_->currentIndex();
  return current.isValid() ? model_->filePath(current).toStdString() : std::string();
}

void TfmDirectory::SelectPath(const std::string& path) {
  const QModelIndex index = model_->index(QString::fromStdString(path));
  // A path the model has no index for leaves the current selection and the Ok state as they were.
  if (!index.isValid()) return;
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
  ApplyOkRule();
}

void TfmDirectory::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The home folder is selected only when nothing is current, so a folder chosen with SelectPath
  // beforehand, or left from an earlier showing, is kept.
  if (!tree_->currentIndex().isValid()) SelectPath(platform::homeFolder());
  ApplyOkRule();
}

void TfmDirectory::ApplyOkRule() {
  btnOk_->setEnabled(tree_->currentIndex().isValid());
}

void TfmDirectory::OkClick() {
  const std::string path = SelectedPath();
  // With no folder selected Ok does nothing; the button is disabled in that state anyway.
  if (path.empty()) return;
  // The message is shown, result_ stays empty and the dialog stays open for another choice.
  if (IsOnDiscMount(path)) {
    result_.clear();
    QMessageBox::information(this, QApplication::applicationDisplayName(),
                             QString::fromUtf8(kDiscFolderMessage));
    return;
  }
  result_ = path;
  accept();
}

void ChooseFolder(TfmDirectory& chooser, profiles::IniFile& settings, const std::string& key,
                  QLineEdit& field, profiles::UserPrompts& prompts) {
  const std::string chosen = chooser.Execute();
  // The chosen folder may be empty after Cancel; ApplyChosenFolder gets it along with the field's
  // current text.
  const TChooseResult result =
      ApplyChosenFolder(settings, key, chosen, field.text().toStdString(), prompts);
  // The field changes only for the Stored and Fallback outcomes; any other outcome leaves its text
  // as it was.
  if (result.Outcome == TChooseOutcome::Stored || result.Outcome == TChooseOutcome::Fallback)
    field.setText(QString::fromStdString(result.Path));
}

}  // namespace app::windows
