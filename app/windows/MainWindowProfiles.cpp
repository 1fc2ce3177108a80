// The main window's format list: where it drops down, what opening it shows
// and what choosing a format writes. The list is a popup that closes itself
// (TFormatDropDown).

#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

#include "app/windows/MainWindow.h"
#include "app/windows/ProfileListBox.h"
#include "profiles/GlobalObject.h"

namespace app::windows {

namespace {

constexpr int kMainDropDownMaximum = 422;

}  // namespace

void TfrmMain::PlaceFormatList() {
  // The list's bottom edge lies on the format field's top edge; it is as
  // wide as the field, its drop button and the Settings button beside them.
  // It is a window of its own: screen coordinates, and no higher than the
  // screen's top.
  const int height =
      profiles::TProfileListModel::DropDownHeight(ProfileModel().RowCount(), kMainDropDownMaximum);
  const QPoint fieldTop = edt1_->mapToGlobal(QPoint(0, 0));
  const int width = btnSettings_->mapToGlobal(QPoint(btnSettings_->width(), 0)).x() - fieldTop.x();
  const int top = std::max(edt1_->screen()->availableGeometry().top(), fieldTop.y() - height);
  lst1_->setGeometry(fieldTop.x(), top, std::max(width, 320), fieldTop.y() - top);
}

void TfrmMain::ToggleFormatList(bool fromFieldClick, bool putNameIntoField) {
  if (lst1_->isVisible()) return HideFormatList();
  const std::string name = session_->Profile().Name;
  if (putNameIntoField) {
    edt1_->setText(QString::fromStdString(name));
    edt1_->setCursorPosition(0);
  }
  const int row = ProfileModel().SelectRowNamed(name);
  lst1_->Rebuild();
  PlaceFormatList();
  lst1_->show();
  lst1_->setFocus(Qt::PopupFocusReason);
  if (row >= 0) {
    lst1_->scrollToItem(lst1_->item(row));
    if (fromFieldClick && isActiveWindow()) {
      const QRect rect = lst1_->visualItemRect(lst1_->item(row));
      QCursor::setPos(lst1_->viewport()->mapToGlobal(rect.center()));
    }
  }
}

void TfrmMain::HideFormatList() {
  lst1_->hide();
}

void TfrmMain::ChooseFormat(int row) {
  profiles::TProfileChoice choice;
  if (!ProfileModel().SelectProfile(row, &choice)) return;
  const std::string warning = session_->ChooseProfile(choice);
  edt1_->setText(QString::fromStdString(ProfileModel().FormatFieldText()));
  edt1_->setCursorPosition(0);
  HideFormatList();
  ShowChoiceWarning(warning);
}

}  // namespace app::windows
