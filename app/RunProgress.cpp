#include "app/RunProgress.h"

#include <algorithm>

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
  running_ = 0;
  epoch_ = 0;
  levels_.assign(static_cast<std::size_t>(places_) + 1, TLevel{});
  start_ = now;
  paused_ = {};
  pausedAt_.reset();
}

double TRunProgress::RunClock(Clock::time_point now) const {
  const Clock::time_point until = pausedAt_ ? *pausedAt_ : now;
  return std::max(0.0, std::chrono::duration<double>(until - start_ - paused_).count());
}

void TRunProgress::Mark(TTask& task, double clock, std::int64_t reached) {
  const int level = CurrentLevel();
  if (!task.Marks.empty() && task.Marks.back().Epoch == epoch_ && clock > task.Marks.back().Clock) {
    // A level keeps the stretches of its last few seconds, and at least its
    // last half second measured however long ago (a level comes and goes:
    // one file alone at the end of a run is seen in the gaps while the next
    // file opens).
    TLevel& at = levels_[static_cast<std::size_t>(level)];
    const TStretch stretch{clock, clock - task.Marks.back().Clock,
                           static_cast<double>(reached - task.Marks.back().Reached)};
    at.Stretches.push_back(stretch);
    at.Seconds += stretch.Seconds;
    at.Media += stretch.Media;
    std::size_t drop = 0;
    while (drop + 1 < at.Stretches.size() && at.Stretches[drop].End <= clock - kPaceWindowSeconds &&
           at.Seconds - at.Stretches[drop].Seconds >= kLeastMeasuredSeconds) {
      at.Seconds -= at.Stretches[drop].Seconds;
      at.Media -= at.Stretches[drop].Media;
      ++drop;
    }
    at.Stretches.erase(at.Stretches.begin(), at.Stretches.begin() + static_cast<long>(drop));
  }
  task.Marks.push_back({clock, reached, level, epoch_});
  // The oldest report kept is the last one at least the window's length
  // before this one, so that the stretch measured is never shorter.
  while (task.Marks.size() > 2 && clock - task.Marks[1].Clock >= kPaceWindowSeconds)
    task.Marks.erase(task.Marks.begin());
}

void TRunProgress::LevelChanged(double clock) {
  ++epoch_;
  // A report taken at this very moment starts a stretch at the new level.
  for (TTask& task : tasks_)
    if (task.State == TState::Running && !task.Marks.empty() && task.Marks.back().Clock == clock) {
      task.Marks.back().Level = CurrentLevel();
      task.Marks.back().Epoch = epoch_;
    }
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
    ++running_;
    LevelChanged(clock);
  }
  t.Reached = std::max(t.Reached, std::max<std::int64_t>(0, reached));
  Mark(t, clock, t.Reached);
}

void TRunProgress::Ended(int task, bool finished, Clock::time_point now) {
  if (task < 0 || task >= static_cast<int>(tasks_.size())) return;
  TTask& t = tasks_[static_cast<std::size_t>(task)];
  if (t.State == TState::Done || t.State == TState::Failed) return;
  if (finished && t.State == TState::Running) {
    // The last stretch since the last report counts towards the pace.
    t.Reached = std::max(t.Reached, LengthOf(t));
    Mark(t, RunClock(now), t.Reached);
  }
  if (t.State == TState::Running) {
    --running_;
    LevelChanged(RunClock(now));
  }
  t.State = finished ? TState::Done : TState::Failed;
  // An ended file's reports are no longer needed (a run of thousands of
  // files keeps none of them); what they measured stays in the levels.
  t.Marks.clear();
  t.Marks.shrink_to_fit();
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

int TRunProgress::CurrentLevel() const {
  return std::clamp(running_, 1, places_);
}

double TRunProgress::LevelSpeed(int level) const {
  const auto measured = [&](int at) {
    const TLevel& l = levels_[static_cast<std::size_t>(at)];
    return l.Seconds >= kLeastMeasuredSeconds && l.Media > 0 ? l.Media / l.Seconds : 0.0;
  };
  level = std::clamp(level, 1, places_);
  if (const double speed = measured(level); speed > 0) return speed;
  // The nearest level measured: with fewer files at once than there, a file
  // is taken to go no faster (a file alone may not use the whole machine);
  // with more, the files share what that level converted in all.
  for (int distance = 1; distance < places_; ++distance) {
    if (level - distance >= 1)
      if (const double speed = measured(level - distance); speed > 0)
        return speed * (level - distance) / level;
    if (level + distance <= places_)
      if (const double speed = measured(level + distance); speed > 0) return speed;
  }
  // Levels changed too often for any to be measured on its own: the mean of
  // everything measured.
  double media = 0;
  double seconds = 0;
  for (const TLevel& l : levels_) {
    media += l.Media;
    seconds += l.Seconds;
  }
  return seconds >= kLeastMeasuredSeconds && media > 0 ? media / seconds : 0.0;
}

double TRunProgress::OwnFactor(const TTask& task) const {
  double media = 0;
  double seconds = 0;
  double meanMedia = 0;  // what the mean file converted at the same levels
  for (std::size_t i = 1; i < task.Marks.size(); ++i) {
    const TMark& from = task.Marks[i - 1];
    const TMark& to = task.Marks[i];
    if (from.Epoch != to.Epoch) continue;
    const double stretch = to.Clock - from.Clock;
    media += static_cast<double>(to.Reached - from.Reached);
    seconds += stretch;
    meanMedia += LevelSpeed(to.Level) * stretch;
  }
  if (seconds < kLeastMeasuredSeconds || media <= 0 || meanMedia <= 0) return 1.0;
  return media / meanMedia;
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
  if (LevelSpeed(1) <= 0) return figures;

  // The future played through: the running files, then the waiting ones in
  // their order as places free up, each at its own factor times the pace of
  // the level of the moment.
  struct TActive {
    double Left = 0;  // media microseconds
    double Factor = 1;
    double Spent = 0;  // seconds converted since the file's last report
  };
  std::vector<TActive> active;
  for (const TTask& task : tasks_) {
    if (task.State != TState::Running) continue;
    const double factor = OwnFactor(task);
    double left =
        std::max(0.0, static_cast<double>(LengthOf(task)) - static_cast<double>(task.Reached));
    // The file went on converting since its last report (they come every
    // half second or so): that time is already spent.
    const double sinceReport =
        task.Marks.empty() ? 0.0 : std::max(0.0, figures.ElapsedSeconds - task.Marks.back().Clock);
    active.push_back({left, factor, sinceReport});
  }
  std::size_t next = 0;  // the next task that may be waiting
  const auto takeWaiting = [&] {
    while (static_cast<int>(active.size()) < places_) {
      while (next < tasks_.size() && tasks_[next].State != TState::Waiting)
        ++next;
      if (next == tasks_.size()) return;
      active.push_back({static_cast<double>(LengthOf(tasks_[next])), 1.0});
      ++next;
    }
  };
  double end = 0.0;
  takeWaiting();
  const double firstSpeed = LevelSpeed(static_cast<int>(active.size()));
  for (TActive& a : active)
    a.Left = std::max(0.0, a.Left - a.Spent * a.Factor * firstSpeed);
  while (!active.empty()) {
    const double speed = LevelSpeed(static_cast<int>(active.size()));
    std::size_t first = 0;  // the file that ends first
    for (std::size_t i = 1; i < active.size(); ++i)
      if (active[i].Left / active[i].Factor < active[first].Left / active[first].Factor) first = i;
    const double step = active[first].Left / (active[first].Factor * speed);
    end += step;
    for (TActive& a : active)
      a.Left -= step * a.Factor * speed;
    active[first].Left = 0;
    // Those within a microsecond of their end end with it.
    active.erase(
        std::remove_if(active.begin(), active.end(), [](const TActive& a) { return a.Left < 1.0; }),
        active.end());
    takeWaiting();
  }
  figures.SecondsLeft = end;
  return figures;
}

}  // namespace app
