#pragma once

// The figures of a whole conversion run, for a view that follows several
// files at once: files done, failed and left, the run's elapsed time without
// its pauses, its share converted and the time left. The time left comes
// from the lengths of the files and the speeds measured lately: each running
// file goes on at its own pace of its last few seconds, and the files still
// waiting take the free places one after another at the mean of those paces.
// A pace is taken over the last seconds only, not since the file's start: a
// conversion is slower while it starts (codecs opened, the decoder's threads
// filling) and follows the load of the machine, and the time left should
// follow it too. A running file's time left counts from its last report on:
// the time since then is already spent.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace app {

class TRunProgress {
 public:
  using Clock = std::chrono::steady_clock;

  struct TFigures {
    int Done = 0;
    int Failed = 0;  // failed or cancelled
    int Left = 0;    // running or waiting
    int Running = 0;
    int Percent = 0;            // of the run's media time, 0..100
    double ElapsedSeconds = 0;  // wall time without pauses
    std::optional<double> SecondsLeft;
  };

  // A new run of tasks with these lengths (microseconds; 0 or less when
  // unknown), `places` of them at once.
  void Begin(const std::vector<std::int64_t>& lengths, int places, Clock::time_point now);
  // A task's report: output time reached and the length it expects.
  void Progress(int task, std::int64_t reached, std::int64_t length, Clock::time_point now);
  void Ended(int task, bool finished, Clock::time_point now);
  void Pause(Clock::time_point now);
  void Resume(Clock::time_point now);

  TFigures Figures(Clock::time_point now) const;

 private:
  enum class TState { Waiting, Running, Done, Failed };
  // A report: run clock and output time reached.
  struct TMark {
    double Clock = 0;
    std::int64_t Reached = 0;
  };
  struct TTask {
    std::int64_t Length = 0;
    TState State = TState::Waiting;
    // The reports of the last seconds, oldest first: the pace is measured
    // from the first to the last of them.
    std::vector<TMark> Marks;
    std::int64_t Reached = 0;
  };
  // Appends a report and drops those that fell out of the measured stretch.
  static void Mark(TTask& task, double clock, std::int64_t reached);
  // The media and wall seconds a task's pace is measured over.
  static double MeasuredMedia(const TTask& task);
  static double MeasuredSeconds(const TTask& task);
  // Seconds of the run without its pauses.
  double RunClock(Clock::time_point now) const;
  std::int64_t LengthOf(const TTask& task) const;
  // Media microseconds per second of one task, measured over the last
  // seconds of the tasks so far; 0 when nothing was measured yet.
  double MeanTaskSpeed() const;

  std::vector<TTask> tasks_;
  int places_ = 1;
  Clock::time_point start_{};
  Clock::duration paused_{};
  std::optional<Clock::time_point> pausedAt_;
};

}  // namespace app
