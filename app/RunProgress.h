#pragma once

// The figures of a whole conversion run, for a view that follows several
// files at once: files done, failed and left, the run's elapsed time without
// its pauses, its share converted and the time left.
//
// The time left comes from the lengths of the files and the speeds measured
// lately. A file's speed depends on how many files convert beside it: two
// files at once share the processor, and a file left alone at the end of a
// run, or beside a file that is still opening, goes faster. So the speeds
// are measured for each number of files converting at once (a level: the
// files that reported and did not end yet): a file's pace over a stretch
// between two of its reports counts for its level when the level did not
// change in between. The future is then played through: the running files go on
// at the pace of the level of the moment, the waiting files take the free
// places in their order, and each file's pace follows the level as files end
// and start. A file that has shown itself faster or slower than the others
// keeps that factor.
//
// Paces are taken over the last seconds only, not since the run's start: a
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
  // A report: run clock, output time reached, and the level from then on
  // with the count of level changes so far (a stretch to the next report
  // counts only when no change came between).
  struct TMark {
    double Clock = 0;
    std::int64_t Reached = 0;
    int Level = 0;
    int Epoch = 0;
  };
  struct TTask {
    std::int64_t Length = 0;
    TState State = TState::Waiting;
    // The reports of the last seconds, oldest first: the pace is measured
    // over the stretches between them.
    std::vector<TMark> Marks;
    std::int64_t Reached = 0;
  };
  // One file's stretch between two reports at one level.
  struct TStretch {
    double End = 0;  // run clock
    double Seconds = 0;
    double Media = 0;
  };
  // The stretches of the last seconds spent at one level, of every file.
  struct TLevel {
    std::vector<TStretch> Stretches;
    double Seconds = 0;
    double Media = 0;
  };
  // Appends a report, counts the stretch before it for its level, and drops
  // the reports that fell out of the measured stretch.
  void Mark(TTask& task, double clock, std::int64_t reached);
  // Seconds of the run without its pauses.
  double RunClock(Clock::time_point now) const;
  std::int64_t LengthOf(const TTask& task) const;
  // Media microseconds per second of one file while `level` files run,
  // measured or, for a level not measured yet, taken from the nearest one
  // that was; 0 when nothing was measured yet.
  double LevelSpeed(int level) const;
  // How much faster a file went than the mean file at the same levels, over
  // its last seconds; 1 while it has not been measured long enough.
  double OwnFactor(const TTask& task) const;

  // Files converting at once: those that reported and did not end yet.
  int CurrentLevel() const;
  void LevelChanged(double clock);

  int running_ = 0;
  int epoch_ = 0;               // level changes so far
  std::vector<TLevel> levels_;  // index: files running at once
  std::vector<TTask> tasks_;
  int places_ = 1;
  Clock::time_point start_{};
  Clock::duration paused_{};
  std::optional<Clock::time_point> pausedAt_;
};

}  // namespace app
