#pragma once

// Questions and messages as modal message boxes over a parent window.

#include <QPointer>
#include <QWidget>

#include "profiles/UserPrompts.h"

namespace app::windows {

class TMessageBoxPrompts : public profiles::UserPrompts {
 public:
  explicit TMessageBoxPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  void ShowMessage(const std::string& caption, const std::string& text) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace app::windows
