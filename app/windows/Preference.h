#pragma once

// The preferences dialog: snapshot folder, sizes and formats, JPEG quality,
// the work priority of conversions and how many files a run converts at
// once. Created once; its controls keep their state between showings, and
// nothing is written before Ok.

#include <QDialog>

#include "profiles/UserPrompts.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace ui {
class TTrackBar;
}

namespace app::windows {

class TfmDirectory;

class TfrmPreference : public QDialog {
  Q_OBJECT
 public:
  TfrmPreference(TfmDirectory& chooser, profiles::UserPrompts& prompts, QWidget* parent = nullptr);

  // The steps of showing: folder check, boxes, quality and priority from the
  // settings file.
  void FormShow();
  void btnDefaultClick();
  void btnOkClick();
  void btnBrowsClick();
  void btnOpenClick();

  // Controls, for the tests.
  QLineEdit* edtSnapDirectory;
  QCheckBox* ckFullSize;
  QCheckBox* ckSmallSize;
  QCheckBox* ckBmp;
  QCheckBox* ckJpg;
  QSpinBox* spedCmp;
  ui::TTrackBar* trcCmp;
  QButtonGroup* rdGrpPriority;
  // "Convert up to N files at once".
  QSpinBox* spedFilesAtOnce;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QPushButton* btnDefault;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void KeepPartner(QCheckBox* box, QCheckBox* partner);
  void UpdateQualityEnabled();

  TfmDirectory& chooser_;
  profiles::UserPrompts& prompts_;
};

}  // namespace app::windows
