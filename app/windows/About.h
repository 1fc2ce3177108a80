#pragma once

// The about window: title and version text, the maker line and "&Ok".

#include <QDialog>

class QLabel;

namespace app::windows {

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  TfrmAbout(const QString& title, const QString& versionText, QWidget* parent = nullptr);
  QString TitleText() const;
  QString MakerText() const;

 private:
  QLabel* lblTitle_;
  QLabel* lblMaker_;
};

}  // namespace app::windows
