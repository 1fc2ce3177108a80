#pragma once

// The figures of a whole conversion run, for a view that follows several
// files at once: files done, failed and left, the run's elapsed time without
// its pauses, its share converted and the time left. The time left comes
// from the lengths of the files and the speeds measured so far: each running
// file goes on at its own pace, and the files still waiting take the free
// places one after another at the pace of the files measured so far.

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
  struct TTask {
    std::int64_t Length = 0;
    TState State = TState::Waiting;
    double FirstClock = 0;  // run clock at the first report
    std::int64_t FirstReached = 0;
    double LastClock = 0;
    std::int64_t Reached = 0;
  };
  // Seconds of the run without its pauses.
  double RunClock(Clock::time_point now) const;
  std::int64_t LengthOf(const TTask& task) const;
  // Media microseconds per second of one task, measured over the tasks so
  // far; 0 when nothing was measured yet.
  double MeanTaskSpeed() const;

  std::vector<TTask> tasks_;
  int places_ = 1;
  Clock::time_point start_{};
  Clock::duration paused_{};
  std::optional<Clock::time_point> pausedAt_;
};

}  // namespace app
