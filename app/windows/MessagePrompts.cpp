/*
 * Shows the program's questions and messages as Qt message boxes over the stored parent window.
 * AskYesNo is true only when Yes is pressed, and No is the default button.
 */
#include "app/windows/MessagePrompts.h"

#include <QMessageBox>

namespace app::windows {

bool TMessageBoxPrompts::AskYesNo(const std::string& caption, const std::string& text) {
  return QMessageBox::question(parent_, QString::fromStdString(caption),
                               QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void TMessageBoxPrompts::ShowMessage(const std::string& caption, const std::string& text) {
  QMessageBox::warning(parent_, QString::fromStdString(caption), QString::fromStdString(text),
                       QMessageBox::Ok);
}

}  // namespace app::windows
