#pragma once

// The files of a run that are converting now, one line each: a choice with
// the file's name (the chosen one is the file whose picture and figures the
// progress window shows) and its own progress bar.

#include <QWidget>
#include <functional>
#include <vector>

class QButtonGroup;
class QProgressBar;
class QRadioButton;
class QVBoxLayout;

namespace app::windows {

class TRunningFiles : public QWidget {
 public:
  explicit TRunningFiles(QWidget* parent = nullptr);

  // Empties the lines and keeps `places` of them, one per file converted at once.
  void Reset(int places);
  // A running task's name and percentage; the task takes a free line when it has none.
  void SetTask(int taskIndex, const QString& name, int percent);
  // The task ended: its line is free again.
  void RemoveTask(int taskIndex);
  // Marks the task the window shows.
  void SetShown(int taskIndex);

  // The user chose the line of this task.
  std::function<void(int taskIndex)> OnPick;

  // For tests: the task of each line (-1 for a free line), its choice and its bar.
  int Lines() const { return active_; }
  int TaskOfLine(int line) const { return lines_.at(static_cast<std::size_t>(line)).Task; }
  QRadioButton* Choice(int line) const { return lines_.at(static_cast<std::size_t>(line)).Choice; }
  QProgressBar* Bar(int line) const { return lines_.at(static_cast<std::size_t>(line)).Bar; }
  // The line of a task, -1 when it has none.
  int LineOfTask(int taskIndex) const;

 private:
  struct TLine {
    int Task = -1;
    QWidget* Row = nullptr;
    QRadioButton* Choice = nullptr;
    QProgressBar* Bar = nullptr;
  };
  TLine MakeLine(int line);
  // Shows line `from`'s task on line `to` (free) and frees `from`.
  void MoveLine(int from, int to);
  void FreeLine(TLine& line);

  QVBoxLayout* layout_ = nullptr;
  QButtonGroup* group_ = nullptr;
  std::vector<TLine> lines_;
  int active_ = 0;
};

}  // namespace app::windows
