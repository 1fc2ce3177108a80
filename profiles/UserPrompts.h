#pragma once

#include <string>
#include <vector>

namespace profiles {

// Questions and messages that need the user's attention. The windows answer
// them with modal message boxes, the command line with fixed answers and a
// line on stderr.
class UserPrompts {
 public:
  virtual ~UserPrompts() = default;

  // A question with the buttons Yes and No; true for Yes.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
  // A message with an OK button.
  virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
};

// Gives the same answer to every question and keeps what was asked and shown.
class TFixedAnswerPrompts : public UserPrompts {
 public:
  struct TPrompt {
    std::string Caption;
    std::string Text;
  };

  explicit TFixedAnswerPrompts(bool answer) : answer_(answer) {}

  bool AskYesNo(const std::string& caption, const std::string& text) override {
    Questions.push_back({caption, text});
    return answer_;
  }
  void ShowMessage(const std::string& caption, const std::string& text) override {
    Messages.push_back({caption, text});
  }

  std::vector<TPrompt> Questions;
  std::vector<TPrompt> Messages;

 private:
  bool answer_;
};

}  // namespace profiles
