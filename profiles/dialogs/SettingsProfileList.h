#pragma once

// The settings dialog's own copy of the profile list: a popup list box that
// drops down below the dialog's format field. Category rows are bold with an
// open/closed glyph, format rows indented in navy. A press within the 20
// leftmost pixels of a category row, or a double-click on it, opens or closes
// the category; a press on a format row chooses it. From the keyboard Enter or
// Space does what a click does; Escape closes the list.

#include <QListWidget>

#include "profiles/ProfileList.h"

namespace profiles::dialogs {

class TSettingsProfileList : public QListWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 20;
  static constexpr int kDropDownMaximum = 247;

  TSettingsProfileList(TProfileListModel& model, QWidget* parent);

  // Re-reads every row from the model and follows its selection.
  void Rebuild();
  // What a click does to `row`: a category opens or closes, a format is chosen.
  void ActivateRow(int row);

 signals:
  void FormatChosen(int row);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ToggleAt(int row);

  TProfileListModel& model_;
};

}  // namespace profiles::dialogs
