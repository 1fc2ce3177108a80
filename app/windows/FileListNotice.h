#pragma once

// A notice that names files with a reason each (files not added, files not
// converted): an icon, a heading and the list, in a window that does not
// block the others. Long paths wrap inside the list instead of being cut.

#include <QDialog>
#include <QString>
#include <utility>
#include <vector>

class QLabel;
class QPlainTextEdit;

namespace app::windows {

class TFileListNotice : public QDialog {
  Q_OBJECT
 public:
  enum class TKind { Information, Warning };
  // `files` holds a path and its reason per entry.
  TFileListNotice(TKind kind, const QString& caption, const QString& heading,
                  const std::vector<std::pair<QString, QString>>& files, QWidget* parent);

  QString Heading() const;
  // The list as shown: each path on a line, its reason indented on the next.
  QString ListText() const;

 private:
  QLabel* lblHeading_ = nullptr;
  QPlainTextEdit* memFiles_ = nullptr;
};

}  // namespace app::windows
