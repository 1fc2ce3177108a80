/*
 * Keeps a pool of lines, each a radio button with a progress bar, for the files converting at
 * once. The pool only grows: Reset shows the first `places` lines and frees all of them, and only
 * those active lines take tasks. SetTask gives a new task the first free line and shifts higher
 * task indices down, so the lines stay ordered by task index. The radio buttons share one
 * exclusive group whose ids are line numbers; a click maps the line to its task and calls OnPick.
 */
#include "app/windows/RunningFiles.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace app::windows {

TRunningFiles::TRunningFiles(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("lstRunning"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(2);
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  // The id is the line number; a free line holds task -1, so no pick is made.
  connect(group_, &QButtonGroup::idClicked, this, [this](int line) {
    const int task = TaskOfLine(line);
    if (task >= 0 && OnPick) OnPick(task);
  });
}

TRunningFiles::TLine TRunningFiles::MakeLine(int line) {
  TLine made;
  // Each row is a child of this widget and is also added to the vertical layout.
  made.Row = new QWidget(this);
  auto* row = new QHBoxLayout(made.Row);
  row->setContentsMargins(0, 0, 0, 0);
  made.Choice = new QRadioButton(made.Row);
  // Names carry the line number, for example "rdRunning0" and "progbarRunning0".
  made.Choice->setObjectName(QStringLiteral("rdRunning%1").arg(line));
  made.Choice->setToolTip(QStringLiteral("Show this file's picture"));
  made.Bar = new QProgressBar(made.Row);
  made.Bar->setObjectName(QStringLiteral("progbarRunning%1").arg(line));
  made.Bar->setRange(0, 100);
  made.Bar->setMaximumWidth(140);
  row->addWidget(made.Choice, 1);
  row->addWidget(made.Bar);
  group_->addButton(made.Choice, line);
  layout_->addWidget(made.Row);
  return made;
}

void TRunningFiles::Reset(int places) {
  places = std::max(1, places);
  // Adds lines only when more are needed; existing lines are never deleted.
  while (static_cast<int>(lines_.size()) < places)
    lines_.push_back(MakeLine(static_cast<int>(lines_.size())));
  // Lines of an earlier run with more files at once stay, hidden.
  active_ = places;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    lines_[i].Row->setVisible(static_cast<int>(i) < places);
    FreeLine(lines_[i]);
  }
}

int TRunningFiles::LineOfTask(int taskIndex) const {
  // Only active lines are searched, so LineOfTask(-1) finds the first free active line.
  for (int i = 0; i < active_; ++i)
    if (lines_[static_cast<std::size_t>(i)].Task == taskIndex) return i;
  return -1;
}

void TRunningFiles::SetTask(int taskIndex, const QString& name, int percent) {
  int line = LineOfTask(taskIndex);
  if (line < 0) {
    // A task that starts takes the first free line, and the lines stay in
    // the order of the run.
    line = LineOfTask(-1);
    // With every line taken, the report is ignored.
    if (line < 0) return;
    while (line > 0 && lines_[static_cast<std::size_t>(line - 1)].Task > taskIndex) {
      MoveLine(line - 1, line);
      --line;
    }
  }
  TLine& l = lines_[static_cast<std::size_t>(line)];
  l.Task = taskIndex;
  l.Choice->setEnabled(true);
  l.Choice->setText(name);
  l.Bar->setEnabled(true);
  l.Bar->setValue(std::clamp(percent, 0, 100));
}

void TRunningFiles::MoveLine(int from, int to) {
  TLine& source = lines_[static_cast<std::size_t>(from)];
  TLine& target = lines_[static_cast<std::size_t>(to)];
  target.Task = source.Task;
  target.Choice->setEnabled(source.Choice->isEnabled());
  target.Choice->setText(source.Choice->text());
  target.Bar->setEnabled(source.Bar->isEnabled());
  target.Bar->setValue(source.Bar->value());
  // The radio mark moves with the task.
  if (source.Choice->isChecked()) target.Choice->setChecked(true);
  FreeLine(source);
}

void TRunningFiles::RemoveTask(int taskIndex) {
  for (TLine& line : lines_)
    if (taskIndex >= 0 && line.Task == taskIndex) FreeLine(line);
}

void TRunningFiles::FreeLine(TLine& line) {
  line.Task = -1;
  // A free line is kept, so that the window does not jump while files end.
  const bool exclusive = group_->exclusive();
  group_->setExclusive(false);
  line.Choice->setChecked(false);
  group_->setExclusive(exclusive);
  line.Choice->setText(QStringLiteral("-"));
  line.Choice->setEnabled(false);
  line.Bar->setValue(0);
  line.Bar->setEnabled(false);
}

void TRunningFiles::SetShown(int taskIndex) {
  const int line = LineOfTask(taskIndex);
  // A task with no line leaves the mark where it is.
  if (line >= 0) lines_[static_cast<std::size_t>(line)].Choice->setChecked(true);
}

}  // namespace app::windows
