#include "app/windows/FormatDropDown.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "app/windows/ProfileListBox.h"

namespace app::windows {

namespace {

Qt::KeyboardModifiers Modifiers(const QKeyEvent* key) {
  return key->modifiers() & ~Qt::KeypadModifier;
}

// The keys that open a closed combo box's list: Alt+Down and F4.
bool IsOpenKey(const QKeyEvent* key) {
  return (key->key() == Qt::Key_Down && Modifiers(key) == Qt::AltModifier) ||
         (key->key() == Qt::Key_F4 && Modifiers(key) == Qt::NoModifier);
}

// The keys that close an open one without choosing: those two, Alt+Up and
// Escape.
bool IsCloseKey(const QKeyEvent* key) {
  return IsOpenKey(key) || (key->key() == Qt::Key_Up && Modifiers(key) == Qt::AltModifier) ||
         (key->key() == Qt::Key_Escape && Modifiers(key) == Qt::NoModifier);
}

bool IsEnterKey(const QKeyEvent* key) {
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
         Modifiers(key) == Qt::NoModifier;
}

}  // namespace

TFormatDropDown::TFormatDropDown(TProfileListBox& list, QLineEdit& field, QAbstractButton& button)
    : QObject(&list), list_(list), field_(&field), button_(&button) {
  list_.setWindowFlags(Qt::Popup);
  list_.installEventFilter(this);
  field.setFocusPolicy(Qt::TabFocus);
  field.installEventFilter(this);
  button.installEventFilter(this);
  connect(&button, &QAbstractButton::clicked, this, [this] { emit ToggleRequested(false, true); });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) list_.hide();
          });
}

bool TFormatDropDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &list_) return ListEvent(event);
  if (watched == field_) return FieldEvent(event);
  if (watched == button_) return ButtonEvent(event);
  return QObject::eventFilter(watched, event);
}

bool TFormatDropDown::ListEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // Presses on the rows go to the list's viewport; what the popup itself
      // receives outside its rectangle is a press somewhere else.
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (list_.rect().contains(mouse->position().toPoint())) return false;
      // Where the platform hands the closing press on to the control under
      // the pointer, the field and the button must not get it: they would
      // open the list again at once.
      list_.setAttribute(Qt::WA_NoMouseReplay, OnFieldOrButton(mouse->globalPosition().toPoint()));
      list_.hide();
      return true;
    }
    case QEvent::KeyPress:
      if (!IsCloseKey(static_cast<QKeyEvent*>(event))) return false;
      list_.hide();
      return true;
    default:
      return false;
  }
}

bool TFormatDropDown::FieldEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      const bool press = event->type() == QEvent::MouseButtonPress;
      emit ToggleRequested(press, !press);
      return true;
    }
    case QEvent::MouseMove:
      // Dragging over the field selects no text.
      return static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton;
    case QEvent::KeyPress:
      if (list_.isVisible() || !IsOpenKey(static_cast<QKeyEvent*>(event))) return false;
      emit ToggleRequested(false, true);
      return true;
    default:
      return false;
  }
}

bool TFormatDropDown::ButtonEvent(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // Space clicks the button by itself; Enter does here too.
  if (IsEnterKey(key)) {
    button_->click();
    return true;
  }
  if (list_.isVisible() || !IsOpenKey(key)) return false;
  emit ToggleRequested(false, true);
  return true;
}

bool TFormatDropDown::OnFieldOrButton(const QPoint& global) const {
  for (const QWidget* control :
       {static_cast<const QWidget*>(field_.data()), static_cast<const QWidget*>(button_.data())})
    if (control && control->isVisible() && control->rect().contains(control->mapFromGlobal(global)))
      return true;
  return false;
}

}  // namespace app::windows
