#pragma once

// "File information": the main properties of the selected row's source file,
// read through an encoder component of the window's own.

#include <QDialog>
#include <functional>
#include <string>

#include "app/FileInfo.h"
#include "engine/component/ZAravoZER.h"

class QLabel;
class QLineEdit;

namespace app::windows {

class TfrmFileInfo : public QDialog {
  Q_OBJECT
 public:
  // `sourceFile` gives the selected row's source path, empty when the list
  // is empty.
  TfrmFileInfo(std::function<std::string()> sourceFile, QWidget* parent = nullptr);

  void FormShow();
  engine::TZAravoZER& Encoder() { return encoder_; }
  // Gives why the selected row's file failed in the last run (empty when it
  // did not); shown under the file's name.
  void SetFailureText(std::function<std::string()> failureText) {
    failureText_ = std::move(failureText);
  }

  QLabel* lblSourceName;
  QLabel* lblFileLength;
  QLabel* lblFailure;
  QLineEdit* edtFormat;
  QLineEdit* edtResloution;
  QLineEdit* edtFrameRate;
  QLineEdit* edtTotalFrame;
  QLineEdit* edtBitRate;
  QLineEdit* edtAudioForamt;
  QLineEdit* edtSampleRate;
  QLineEdit* edtChannel;
  QLineEdit* edtAudioBitRate;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void Fill(const TFileInfoFields& fields);

  std::function<std::string()> sourceFile_;
  std::function<std::string()> failureText_;
  engine::TZAravoZER encoder_;
};

}  // namespace app::windows
