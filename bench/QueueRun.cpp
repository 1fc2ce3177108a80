/*
 * Runs one queue run in the calling process and prints its figures for the bench. It builds the
 * application and main window, adds the given files and waits until adding is over, then presses
 * Start. While Start runs, a half-second timer samples the progress window's whole-run figures,
 * and an optional 20 ms tracer prints the rows' Progress cells to stderr whenever they change. The
 * end time comes from OnRunFinished or, if that never ran, from the moment Start returned. The
 * wall line and the sample lines are printed only when every row reads "100%".
 */
#include "bench/QueueRun.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/windows/MainWindow.h"
#include "app/windows/PreviewWindow.h"
#include "app/windows/ProgressWindow.h"
#include "app/windows/TarvexApplication.h"
#include "ui/Skin.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TSample {
  double At = 0;     // seconds after Start
  double Left = -1;  // the run's time left as the window has it; -1: none yet
  int Percent = 0;
};

// Turns a steady-clock duration into floating seconds, for example 1500 ms into 1.5.
double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int QueueRun(int argc, char** argv, const std::vector<std::string>& files) {
  ::setenv("TARVEX_OPEN_COMMAND", "true", 1);
  ::setenv("TARVEX_POWEROFF_COMMAND", "true", 1);
  app::windows::TTarvexApplication application(argc, argv);
  app::windows::InstallQtMainThread();
  app::windows::InstallPreviewer();
  ui::ApplySkin(application);
  app::windows::TfrmMain main;
  // As the program does: the list is kept in the settings folder, written at
  // every task's end.
  main.SetKeepsList(true);
  main.show();
  if (!QTest::qWaitForWindowExposed(&main)) return 1;
  QStringList paths;
  for (const std::string& file : files)
    paths << QString::fromStdString(file);
  main.AddPaths(paths);
  // Adding can go on after AddPaths returns, so events are processed in steps of at most 50 ms
  // until the window reports it is done.
  while (main.Adding())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  // If the list holds a different number of rows than files were given, the run ends with 1 before
  // any timing starts.
  if (main.SourceList().RowCount() != static_cast<int>(files.size())) return 1;

  std::vector<TSample> samples;
  // Every sample time and the wall figure are measured from this moment.
  const Clock::time_point start = Clock::now();
  Clock::time_point end{};
  // The end stays at the zero time point unless the window reports that the run finished.
  main.OnRunFinished = [&end] { end = Clock::now(); };
  QTimer sampler;
  sampler.setInterval(500);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const app::windows::TfrmProgress* progress = main.Progress();
    // No sample is taken while there is no visible progress window, so the first sample may come
    // later than half a second after Start.
    if (progress == nullptr || !progress->isVisible()) return;
    const Clock::time_point now = Clock::now();
    const app::TRunProgress::TFigures figures = progress->RunProgress().Figures(now);
    // A missing time left becomes -1, the value the header promises for "no time left yet".
    samples.push_back({Seconds(now - start), figures.SecondsLeft.value_or(-1.0), figures.Percent});
  });
  sampler.start();
  // QUEUE_BENCH_TRACE set: every 20 ms, the rows' "Progress" cells on stderr
  // (where a run's time goes: the start, each file's start and end).
  QTimer tracer;
  if (std::getenv("QUEUE_BENCH_TRACE") != nullptr) {
    tracer.setInterval(20);
    std::string last;
    // The lambda takes last by copy and is mutable, so it keeps its own previous line and prints
    // only when the cells change.
    QObject::connect(&tracer, &QTimer::timeout, [&main, start, last]() mutable {
      std::string cells;
      for (int row = 0; row < main.SourceList().RowCount(); ++row)
        cells += " " + main.SourceList().Cell(row, app::colProgress);
      if (cells == last) return;
      last = cells;
      std::fprintf(stderr, "%7.3f%s\n", Seconds(Clock::now() - start), cells.c_str());
    });
    tracer.start();
  }
  main.btnStartClick();  // returns when the progress window has closed
  sampler.stop();
  tracer.stop();
  // If OnRunFinished never ran, the run is taken to end where Start returned.
  if (end == Clock::time_point{}) end = Clock::now();

  // Any row not at "100%" prints its cell and returns 1 before the wall line is written, so the
  // caller finds no wall figure and marks the run failed.
  for (int row = 0; row < main.SourceList().RowCount(); ++row)
    if (main.SourceList().Cell(row, app::colProgress) != "100%") {
      std::fprintf(stderr, "row %d: %s\n", row,
                   main.SourceList().Cell(row, app::colProgress).c_str());
      return 1;
    }
  std::printf("wall %.3f\n", Seconds(end - start));
  for (const TSample& sample : samples)
    std::printf("sample %.3f %.3f %d\n", sample.At, sample.Left, sample.Percent);
  return 0;
}
