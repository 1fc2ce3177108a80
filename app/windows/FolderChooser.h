#pragma once

// The folder chooser ("Browse") and the Browse action that stores a folder
// setting.

#include <QDialog>
#include <string>

#include "profiles/IniFile.h"
#include "profiles/UserPrompts.h"

class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace app::windows {

class TfmDirectory : public QDialog {
  Q_OBJECT
 public:
  explicit TfmDirectory(QWidget* parent = nullptr);

  // Shows the chooser modally; the chosen folder, empty when cancelled.
  virtual std::string Execute();
  // The folder selected in the tree (empty when none).
  std::string SelectedPath() const;
  void SelectPath(const std::string& path);
  // Ok: a folder on a disc mount is refused with the chooser's message and
  // the window stays open; otherwise the result is the folder.
  void OkClick();
  const std::string& Result() const { return result_; }
  QPushButton* OkButton() const { return btnOk_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyOkRule();

  QFileSystemModel* model_;
  QTreeView* tree_;
  QPushButton* btnOk_;
  std::string result_;
};

// The Browse action: runs the chooser and applies the rules for the folder
// it returned (app::ApplyChosenFolder); the field shows the stored folder.
void ChooseFolder(TfmDirectory& chooser, profiles::IniFile& settings, const std::string& key,
                  QLineEdit& field, profiles::UserPrompts& prompts);

}  // namespace app::windows
