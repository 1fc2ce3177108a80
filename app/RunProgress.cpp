#include "app/RunProgress.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace app {
namespace {

// A task's pace is taken once it has been measured for this long.
constexpr double kLeastMeasuredSeconds = 0.5;
// ... and measured over its last stretch of this long.
constexpr double kPaceWindowSeconds = 5.0;

}  // namespace

void TRunProgress::Begin(const std::vector<std::int64_t>& lengths, int places,
                         Clock::time_point now) {
  tasks_.assign(lengths.size(), TTask{});
  for (std::size_t i = 0; i < lengths.size(); ++i)
    tasks_[i].Length = std::max<std::int64_t>(0, lengths[i]);
  places_ = std::max(1, places);
  start_ = now;
  paused_ = {};
  pausedAt_.reset();
}

double TRunProgress::RunClock(Clock::time_point now) const {
  const Clock::time_point until = pausedAt_ ? *pausedAt_ : now;
  return std::max(0.0, std::chrono::duration<double>(until - start_ - paused_).count());
}

void TRunProgress::Mark(TTask& task, double clock, std::int64_t reached) {
  task.Marks.push_back({clock, reached});
  // The oldest report kept is the last one at least the window's length
  // before this one, so that the stretch measured is never shorter.
  while (task.Marks.size() > 2 && clock - task.Marks[1].Clock >= kPaceWindowSeconds)
    task.Marks.erase(task.Marks.begin());
}

double TRunProgress::MeasuredMedia(const TTask& task) {
  return task.Marks.empty()
             ? 0.0
             : static_cast<double>(task.Marks.back().Reached - task.Marks.front().Reached);
}

double TRunProgress::MeasuredSeconds(const TTask& task) {
  return task.Marks.empty() ? 0.0 : task.Marks.back().Clock - task.Marks.front().Clock;
}

void TRunProgress::Progress(int task, std::int64_t reached, std::int64_t length,
                            Clock::time_point now) {
  if (task < 0 || task >= static_cast<int>(tasks_.size())) return;
  TTask& t = tasks_[static_cast<std::size_t>(task)];
  if (t.State == TState::Done || t.State == TState::Failed) return;
  const double clock = RunClock(now);
  if (length > 0) t.Length = length;
  if (t.State == TState::Waiting) {
    t.State = TState::Running;
    t.Marks.clear();
  }
  t.Reached = std::max(t.Reached, std::max<std::int64_t>(0, reached));
  Mark(t, clock, t.Reached);
}

void TRunProgress::Ended(int task, bool finished, Clock::time_point now) {
  if (task < 0 || task >= static_cast<int>(tasks_.size())) return;
  TTask& t = tasks_[static_cast<std::size_t>(task)];
  if (finished) {
    // The last stretch since the last report counts towards the pace.
    t.Reached = std::max(t.Reached, LengthOf(t));
    Mark(t, RunClock(now), t.Reached);
  }
  t.State = finished ? TState::Done : TState::Failed;
  // An ended task's pace counts from its first to its last report kept: the
  // reports between them are no longer needed (a run of thousands of files
  // keeps two for each).
  if (t.Marks.size() > 2) {
    t.Marks = {t.Marks.front(), t.Marks.back()};
    t.Marks.shrink_to_fit();
  }
}

void TRunProgress::Pause(Clock::time_point now) {
  if (!pausedAt_) pausedAt_ = now;
}

void TRunProgress::Resume(Clock::time_point now) {
  if (!pausedAt_) return;
  paused_ += now - *pausedAt_;
  pausedAt_.reset();
}

std::int64_t TRunProgress::LengthOf(const TTask& task) const {
  if (task.Length > 0) return task.Length;
  // Unknown: as long as the files whose length is known, on average.
  std::int64_t sum = 0;
  int known = 0;
  for (const TTask& other : tasks_)
    if (other.Length > 0) {
      sum += other.Length;
      ++known;
    }
  return known > 0 ? sum / known : 0;
}

double TRunProgress::MeanTaskSpeed() const {
  double media = 0;
  double seconds = 0;
  for (const TTask& task : tasks_) {
    if (task.State == TState::Waiting) continue;
    media += MeasuredMedia(task);
    seconds += MeasuredSeconds(task);
  }
  return seconds >= kLeastMeasuredSeconds && media > 0 ? media / seconds : 0.0;
}

TRunProgress::TFigures TRunProgress::Figures(Clock::time_point now) const {
  TFigures figures;
  figures.ElapsedSeconds = RunClock(now);
  double total = 0;
  double converted = 0;
  for (const TTask& task : tasks_) {
    const auto length = static_cast<double>(LengthOf(task));
    total += length;
    switch (task.State) {
      case TState::Done:
        ++figures.Done;
        converted += length;
        break;
      case TState::Failed:
        // A file that failed leaves nothing to convert.
        ++figures.Failed;
        converted += length;
        break;
      case TState::Running:
        ++figures.Running;
        ++figures.Left;
        converted += std::min(length, static_cast<double>(task.Reached));
        break;
      case TState::Waiting:
        ++figures.Left;
        break;
    }
  }
  figures.Percent = total > 0 ? std::clamp(static_cast<int>(converted * 100 / total), 0, 100) : 0;
  if (figures.Left == 0) {
    figures.SecondsLeft = 0.0;
    return figures;
  }
  const double mean = MeanTaskSpeed();
  if (mean <= 0) return figures;

  // Each place is free at the time its running file ends; the waiting files
  // take the first free place in their order.
  std::priority_queue<double, std::vector<double>, std::greater<>> places;
  int running = 0;
  for (const TTask& task : tasks_) {
    if (task.State != TState::Running) continue;
    ++running;
    const double measured = MeasuredSeconds(task);
    const double own = measured >= kLeastMeasuredSeconds ? MeasuredMedia(task) / measured : 0.0;
    const double speed = own > 0 ? own : mean;
    const double left =
        std::max(0.0, static_cast<double>(LengthOf(task)) - static_cast<double>(task.Reached));
    // The file went on converting since its last report (they come every
    // half second or so): that time is already spent.
    const double sinceReport =
        task.Marks.empty() ? 0.0 : std::max(0.0, figures.ElapsedSeconds - task.Marks.back().Clock);
    places.push(std::max(0.0, left / speed - sinceReport));
  }
  for (int i = running; i < places_; ++i)
    places.push(0.0);
  double end = 0.0;
  for (const TTask& task : tasks_) {
    if (task.State != TState::Waiting) continue;
    const double free = places.top();
    places.pop();
    places.push(free + static_cast<double>(LengthOf(task)) / mean);
  }
  while (!places.empty()) {
    end = std::max(end, places.top());
    places.pop();
  }
  figures.SecondsLeft = end;
  return figures;
}

}  // namespace app
