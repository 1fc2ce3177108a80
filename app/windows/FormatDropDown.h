#pragma once

// Makes a profile list box the drop-down list of a read-only format field and
// its drop button, the way a combo box drops its list down:
// - the list is a popup window. Qt hands a press outside it to the open
//   popup, which closes it then; Escape, Alt+Up, Alt+Down and F4 close it too,
//   and so does the application losing the focus;
// - a press on the field, a double-click on it and a click on the drop button
//   ask the owner to open the closed list. While it is open, a press on them
//   reaches the popup as a press outside it and closes it; on platforms that
//   then hand such a press on to the control under the pointer (not X11),
//   the field and the button are left out, so the same press does not open
//   the list again at once;
// - from the keyboard, the drop button opens the list with Space or Enter, the
//   field with Alt+Down or F4. The field takes the focus by Tab only and, being
//   read-only, shows no caret; it selects no text with the mouse.
// What the field shows and where the list stands stay with the owner, which
// answers ToggleRequested; the list itself reports a chosen format.

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QLineEdit;

namespace app::windows {

class TProfileListBox;

class TFormatDropDown : public QObject {
  Q_OBJECT
 public:
  // Owned by `list`, which becomes a popup window.
  TFormatDropDown(TProfileListBox& list, QLineEdit& field, QAbstractButton& button);

 signals:
  // fromFieldClick: a single press on the field (the owner moves the pointer
  // onto the selected row); putNameIntoField: the drop button, a double-click
  // or a key (the owner shows the stored name in the field again).
  void ToggleRequested(bool fromFieldClick, bool putNameIntoField);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool FieldEvent(QEvent* event);
  bool ButtonEvent(QEvent* event);
  bool ListEvent(QEvent* event);
  // Whether `global` lies on the field or on the drop button.
  bool OnFieldOrButton(const QPoint& global) const;

  TProfileListBox& list_;
  QPointer<QLineEdit> field_;
  QPointer<QAbstractButton> button_;
};

}  // namespace app::windows
