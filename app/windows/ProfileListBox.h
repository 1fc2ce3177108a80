#pragma once

// The two-level profile list as a list box ("lst1"): category rows in bold
// with an open/closed glyph, format rows indented in navy; the selected row
// has a light blue fill and a darker frame. It shows a
// profiles::TProfileListModel and forwards clicks to it: a press within the
// 20 leftmost pixels of a category row, or a double-click on it, opens or
// closes the category; a press on a format row chooses that format; moving
// the mouse moves the selection. From the keyboard, the arrows move the
// highlight and Enter or Space does to the highlighted row what a click does:
// a category opens or closes, a format is chosen.

#include <QListWidget>

#include "profiles/ProfileList.h"

namespace app::windows {

class TProfileListBox : public QListWidget {
  Q_OBJECT
 public:
  TProfileListBox(profiles::TProfileListModel& model, QWidget* parent = nullptr);
  ~TProfileListBox() override;

  profiles::TProfileListModel& ProfileModel() { return model_; }
  static constexpr int kRowHeight = 20;

  // Re-reads every row from the model.
  void Rebuild();
  // What a mouse press at `position` (viewport coordinates) does.
  void PressAt(const QPoint& position);
  // What Enter or Space does to `row`: a category row opens or closes, a
  // format row is chosen.
  void ActivateRow(int row);

 signals:
  // A format row was chosen.
  void FormatChosen(int row);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FollowModelSelection();
  // Opens or closes the category in `row`; the highlight stays on it.
  void ToggleCategoryAt(int row);

  profiles::TProfileListModel& model_;
};

}  // namespace app::windows
