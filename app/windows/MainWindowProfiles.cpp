// The main window's format list and the application-wide mouse and focus
// watch that closes it.

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "app/windows/MainWindow.h"
#include "app/windows/ProfileListBox.h"
#include "profiles/GlobalObject.h"
#include "ui/ImageButton.h"
#include "ui/TrackBar.h"

namespace app::windows {

namespace {

constexpr int kMainDropDownMaximum = 422;

// True when the widget or one of its parents carries one of the names
// (compared without regard to case).
bool WithinNamed(QObject* object, std::initializer_list<const char*> names) {
  for (; object; object = object->parent())
    for (const char* name : names)
      if (object->objectName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

void TfrmMain::PlaceFormatList() {
  // The list's bottom edge lies on the format field's top edge; it is as
  // wide as the field and its drop button together.
  const int height =
      profiles::TProfileListModel::DropDownHeight(ProfileModel().RowCount(), kMainDropDownMaximum);
  const QPoint fieldTop = edt1_->mapTo(this, QPoint(0, 0));
  // As wide as the field with its drop button and the Settings button beside.
  const int width = btnSettings_->mapTo(this, QPoint(btnSettings_->width(), 0)).x() - fieldTop.x();
  const int top = std::max(0, fieldTop.y() - height);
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
  lst1_->raise();
  lst1_->setFocus();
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

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !watched->isWidgetType()) break;
      if (watched == edt1_) {
        ToggleFormatList(true, false);
        return true;
      }
      if (lst1_ && lst1_->isVisible() && !WithinNamed(watched, {"lst1", "imgbtn1", "edt1"}))
        HideFormatList();
      if (WithinNamed(watched, {"trcPreview"})) seekDragging_ = true;
      break;
    }
    case QEvent::MouseButtonDblClick:
      if (watched == edt1_) {
        ToggleFormatList(false, true);
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (seekDragging_ && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The seek of the preview belongs here once the preview plays.
        seekDragging_ = false;
      }
      break;
    case QEvent::ApplicationDeactivate:
      if (lst1_) HideFormatList();
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace app::windows
