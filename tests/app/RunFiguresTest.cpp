// The figures of a run of several files at once: how many files a run
// converts at once (the stored preference, its bounds and default), and the
// whole run's done / failed / left, share converted, elapsed time and time left.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/FilesAtOnce.h"
#include "app/RunProgress.h"
#include "media/FFmpegLogger.h"
#include "profiles/IniFile.h"
#include "tests/support/TestMedia.h"

namespace {

using app::TRunProgress;
using namespace std::chrono_literals;

constexpr std::int64_t kSecond = 1000000;

TEST(FilesAtOnce, StoredValuesAreKeptWithinOneToTheCores) {
  struct TCase {
    int Stored, Cores, Count;
    bool Clamped;
  };
  const TCase cases[] = {{1, 4, 1, false}, {4, 4, 4, false}, {3, 8, 3, false},
                         {0, 4, 1, true},  {-3, 4, 1, true}, {5, 4, 4, true},
                         {64, 2, 2, true}, {3, 1, 1, true},  {2, 0, 1, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Stored) + " on " + std::to_string(c.Cores) + " cores");
    const app::TFilesAtOnce result = app::ClampFilesAtOnce(c.Stored, c.Cores);
    EXPECT_EQ(result.Count, c.Count);
    EXPECT_EQ(result.Clamped, c.Clamped);
    // A clamped value says what was stored and what is taken instead.
    EXPECT_EQ(result.Problem.find(std::to_string(c.Stored)) != std::string::npos, c.Clamped)
        << result.Problem;
  }
}

TEST(FilesAtOnce, DefaultIsHalfTheCoresButTwoWhereThereAreTwo) {
  const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 2}, {4, 2}, {6, 3}, {8, 4}, {16, 8}};
  for (const auto& [cores, count] : cases)
    EXPECT_EQ(app::DefaultFilesAtOnce(cores), count) << cores << " cores";
}

// Values in a hand-edited settings file: those outside the bounds or no
// number at all are replaced, and the log says so; good ones are taken as
// they are, silently.
TEST(FilesAtOnce, HandEditedSettingsAreClampedWithALogLine) {
  const std::string folder = testsupport::FreshFolder("files-at-once");
  profiles::IniFile settings(folder + "tarvex.ini");
  const int cores = app::ProcessorCores();
  const int fallback = app::DefaultFilesAtOnce(cores);
  struct TCase {
    const char* Stored;  // nullptr: no value
    int Count;
    bool Logged;
  };
  const std::string tooMany = std::to_string(cores + 1);
  const TCase cases[] = {{nullptr, fallback, false},
                         {"1", 1, false},
                         {"0", 1, true},
                         {"-2", 1, true},
                         {tooMany.c_str(), cores, true},
                         {"99999999999", cores, true},
                         {"two", fallback, true},
                         {"2x", fallback, true}};
  media::TFFLogger& logger = media::FFLogger();
  const bool inMainThread = logger.TriggerEventInMainThread();
  logger.SetTriggerEventInMainThread(false);
  std::vector<std::string> lines;
  logger.SetOnLog([&](const void*, std::uint32_t, media::TLogLevel level, const std::string& text) {
    if (level <= media::llWarning && text.find(app::kFilesAtOnceKey) != std::string::npos)
      lines.push_back(text);
  });
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Stored == nullptr ? "no value" : c.Stored);
    std::filesystem::remove(folder + "tarvex.ini");
    if (c.Stored != nullptr) {
      ASSERT_TRUE(settings.WriteString("settings", "filesAtOnce", c.Stored));
    }
    lines.clear();
    EXPECT_EQ(app::ReadFilesAtOnce(settings), c.Count);
    ASSERT_EQ(lines.size(), c.Logged ? 1u : 0u);
    if (c.Logged) {
      EXPECT_NE(lines[0].find(c.Stored), std::string::npos) << lines[0];
    }
  }
  logger.SetOnLog(nullptr);
  logger.SetTriggerEventInMainThread(inMainThread);
}

// Two places, four files of 10, 10, 20 and 10 s. After two seconds the first
// file reached 4 s (2x), the second 2 s (1x): the first ends in 3 s, the
// second in 8 s; the waiting files go at the mean pace of 1.5x, the 20 s file
// in the place freed at 3 s (ends at 16.33 s), the last in the one freed at 8 s.
TEST(RunProgress, TimeLeftPlacesTheWaitingFilesAtTheMeasuredPace) {
  TRunProgress run;
  const auto t0 = TRunProgress::Clock::time_point{} + 1h;
  run.Begin({10 * kSecond, 10 * kSecond, 20 * kSecond, 10 * kSecond}, 2, t0);
  TRunProgress::TFigures figures = run.Figures(t0);
  EXPECT_FALSE(figures.SecondsLeft) << "nothing measured yet";
  EXPECT_EQ(figures.Left, 4);

  run.Progress(0, 0, 10 * kSecond, t0);
  run.Progress(1, 0, 10 * kSecond, t0);
  run.Progress(0, 4 * kSecond, 10 * kSecond, t0 + 2s);
  run.Progress(1, 2 * kSecond, 10 * kSecond, t0 + 2s);
  figures = run.Figures(t0 + 2s);
  ASSERT_TRUE(figures.SecondsLeft);
  EXPECT_NEAR(*figures.SecondsLeft, 3 + 20 / 1.5, 1e-6);
  EXPECT_EQ(figures.Percent, 12);  // 6 of 50 s
  EXPECT_EQ(figures.Done, 0);
  EXPECT_EQ(figures.Running, 2);
  EXPECT_EQ(figures.Left, 4);
  EXPECT_DOUBLE_EQ(figures.ElapsedSeconds, 2.0);

  // The second file fails: its place goes to the 20 s file at once.
  run.Ended(1, false, t0 + 2s);
  figures = run.Figures(t0 + 2s);
  EXPECT_EQ(figures.Failed, 1);
  EXPECT_EQ(figures.Left, 3);
  EXPECT_EQ(figures.Percent, 28);  // 4 + 10 of 50 s
  // The mean pace is still 1.5x (measured on both files); the 20 s file
  // ends at 13.33 s, the last file follows the first at 3 s: 9.67 s.
  ASSERT_TRUE(figures.SecondsLeft);
  EXPECT_NEAR(*figures.SecondsLeft, 20 / 1.5, 1e-6);
}

// A file that starts slowly (its first 2 s at 0.5x) and then goes at 4x:
// the time left follows the pace of its last five seconds, not the mean
// since its start. Two places, the second file waits: it goes at the same
// recent pace.
TEST(RunProgress, TimeLeftFollowsThePaceOfTheLastSeconds) {
  TRunProgress run;
  const auto t0 = TRunProgress::Clock::time_point{} + 1h;
  run.Begin({100 * kSecond, 40 * kSecond}, 1, t0);
  std::int64_t reached = 0;
  for (int second = 0; second <= 8; ++second) {
    if (second > 0) reached += second <= 2 ? kSecond / 2 : 4 * kSecond;
    run.Progress(0, reached, 100 * kSecond, t0 + std::chrono::seconds(second));
  }
  ASSERT_EQ(reached, 25 * kSecond);
  TRunProgress::TFigures figures = run.Figures(t0 + 8s);
  ASSERT_TRUE(figures.SecondsLeft);
  // 75 s of the first file and 40 s of the second at 4x. Measured since the
  // start (25 s in 8 s) it would be 36.8 s.
  EXPECT_NEAR(*figures.SecondsLeft, (75.0 + 40.0) / 4, 1e-6);

  // The pace drops to 2x: five seconds later the time left has followed it.
  for (int second = 9; second <= 13; ++second) {
    reached += 2 * kSecond;
    run.Progress(0, reached, 100 * kSecond, t0 + std::chrono::seconds(second));
  }
  figures = run.Figures(t0 + 13s);
  ASSERT_TRUE(figures.SecondsLeft);
  EXPECT_NEAR(*figures.SecondsLeft, (65.0 + 40.0) / 2, 1e-6);

  // Between two reports the time left goes down with the clock: the file
  // converts on meanwhile.
  figures = run.Figures(t0 + 13s + 400ms);
  ASSERT_TRUE(figures.SecondsLeft);
  EXPECT_NEAR(*figures.SecondsLeft, (65.0 + 40.0) / 2 - 0.4, 1e-6);
}

// The pace of a file depends on how many convert at once. A machine where a
// file goes at 1x beside another and at 1.5x alone; two places; files A
// (60 s), B (10 s), C (30 s), D (40 s), each opening for half a second (no
// conversion, no report) before it converts and reports every half second.
// A is alone while C and D open: those moments give the alone pace, and the
// stretches beside another file stay at 1x. From 12 s on the time left is
// within half a second of the real one all the way (the model does not know
// of the openings to come); a pace taken from each file's last five seconds
// whatever ran beside it would take A at 1.05x after C's opening, let D's
// waiting time follow that, and put D's last stretch alone at 1x: more than
// five seconds off at 12 s and about six at the start of D's time alone.
TEST(RunProgress, TimeLeftFollowsTheNumberOfFilesAtOnce) {
  const std::vector<double> lengths = {60, 10, 30, 40};
  const int files = static_cast<int>(lengths.size());
  std::vector<std::int64_t> micro;
  for (const double length : lengths)
    micro.push_back(static_cast<std::int64_t>(length * kSecond));
  TRunProgress run;
  const auto t0 = TRunProgress::Clock::time_point{} + 1h;
  run.Begin(micro, 2, t0);

  constexpr double kNone = -1;
  std::vector<double> start(files, kNone), reached(files, 0.0);
  std::vector<bool> ended(files, false);
  start[0] = start[1] = 0;
  int nextWaiting = 2;
  std::vector<std::pair<double, double>> shown;  // run time, time left shown
  double end = 0;
  for (int half = 1; half <= 2 * 200 && end == 0; ++half) {
    const double at = half / 2.0;
    const auto now = t0 + std::chrono::milliseconds(half * 500);
    // The half second before `at`: files past their opening convert.
    const auto converting = [&](int i) {
      return start[i] != kNone && !ended[i] && at - 0.5 >= start[i] + 0.5;
    };
    int count = 0;
    for (int i = 0; i < files; ++i)
      count += converting(i) ? 1 : 0;
    for (int i = 0; i < files; ++i)
      if (converting(i))
        reached[i] = std::min(lengths[i], reached[i] + 0.5 * (count == 1 ? 1.5 : 1));
    for (int i = 0; i < files; ++i) {
      if (start[i] == kNone || ended[i] || at < start[i] + 0.5) continue;
      if (reached[i] >= lengths[i]) {
        run.Ended(i, true, now);
        ended[i] = true;
        if (nextWaiting < files) start[nextWaiting++] = at;
        continue;
      }
      run.Progress(i, static_cast<std::int64_t>(reached[i] * kSecond), micro[i], now);
    }
    if (std::all_of(ended.begin(), ended.end(), [](bool e) { return e; })) end = at;
    const TRunProgress::TFigures figures = run.Figures(now);
    if (figures.SecondsLeft) shown.emplace_back(at, *figures.SecondsLeft);
  }
  ASSERT_GT(end, 70.0) << "the run as the machine converts it";
  ASSERT_LT(end, 76.0);
  int compared = 0;
  for (const auto& [at, left] : shown) {
    if (at < 12 || at >= end) continue;
    EXPECT_NEAR(left, end - at, 0.5) << "at " << at << " s of " << end;
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

TEST(RunProgress, PausesDoNotCountAndAnEndedRunHasNothingLeft) {
  TRunProgress run;
  const auto t0 = TRunProgress::Clock::time_point{} + 1h;
  // The second file's length is unknown: it counts as long as the known ones.
  run.Begin({4 * kSecond, 0}, 1, t0);
  run.Progress(0, 0, 4 * kSecond, t0);
  run.Progress(0, 1 * kSecond, 4 * kSecond, t0 + 1s);
  run.Pause(t0 + 1s);
  TRunProgress::TFigures figures = run.Figures(t0 + 11s);
  EXPECT_DOUBLE_EQ(figures.ElapsedSeconds, 1.0);
  run.Resume(t0 + 11s);
  figures = run.Figures(t0 + 12s);
  EXPECT_DOUBLE_EQ(figures.ElapsedSeconds, 2.0);
  EXPECT_EQ(figures.Percent, 12);  // 1 of 8 s
  ASSERT_TRUE(figures.SecondsLeft);
  // 1x: 3 s of the first file from its last report, a second ago (the
  // pause not counted), then 4 s.
  EXPECT_NEAR(*figures.SecondsLeft, 3 - 1 + 4, 1e-6);

  run.Ended(0, true, t0 + 14s);
  run.Progress(1, 0, -1, t0 + 14s);
  run.Ended(1, true, t0 + 16s);
  figures = run.Figures(t0 + 16s);
  EXPECT_EQ(figures.Done, 2);
  EXPECT_EQ(figures.Left, 0);
  EXPECT_EQ(figures.Percent, 100);
  ASSERT_TRUE(figures.SecondsLeft);
  EXPECT_EQ(*figures.SecondsLeft, 0.0);
}

}  // namespace
