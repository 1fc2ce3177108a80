// A conversion started from the windows against the same conversion through
// tarvex-cli convert: the same 720p source, the same settings folder and
// profile (604, MPEG-4 320x240 with MP3 in AVI). The windows' road runs in a
// child process that shows the main window, adds the file and presses Start:
// the progress window is open with its live picture on. Rounds alternate the
// two roads; the medians are compared. For the windows' road it also reports
// the longest gap between two repaints of the progress window and between
// two turns of the event loop during the run.
//
// Usage: run_bench [SECONDS]   (the source's length, default 60)
// Runs on the platform Qt takes (offscreen when QT_QPA_PLATFORM says so, else
// the X server of $DISPLAY).

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/windows/MainWindow.h"
#include "app/windows/PreviewWindow.h"
#include "app/windows/ProgressWindow.h"
#include "app/windows/TarvexApplication.h"
#include "bench/BenchSource.h"
#include "bench/ChildProcess.h"
#include "profiles/IniFile.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"
#include "ui/Skin.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Longest step between consecutive times, in ms.
double LongestGap(const std::vector<Clock::time_point>& times) {
  double longest = 0;
  for (size_t i = 1; i < times.size(); ++i)
    longest = std::max(longest, Seconds(times[i] - times[i - 1]) * 1000);
  return longest;
}

// Notes the time of every paint of a widget of the progress window.
class TProgressPaints : public QObject {
 public:
  std::vector<Clock::time_point> Times;         // any widget of the window
  std::vector<Clock::time_point> PictureTimes;  // the live picture

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      auto* progress = qobject_cast<app::windows::TfrmProgress*>(widget->window());
      if (progress != nullptr) {
        Times.push_back(Clock::now());
        if (widget == progress->imgPreview()) PictureTimes.push_back(Times.back());
      }
    }
    return false;
  }
};

// The windows' road, in a child process: main window, add, Start. Prints
// "START_TO_END_S WINDOW_GAP_MS PICTURE_GAP_MS FIRST_PICTURE_MS LOOP_GAP_MS PAINTS": the
// longest gap between repaints of any part of the progress window and of its
// live picture (from its first drawing), when the first picture was drawn
// after Start, the longest gap between two turns of the event loop, and the
// number of repaints of the progress window.
int WindowChild(int argc, char** argv, const std::string& source) {
  ::setenv("TARVEX_OPEN_COMMAND", "true", 1);
  ::setenv("TARVEX_POWEROFF_COMMAND", "true", 1);
  app::windows::TTarvexApplication application(argc, argv);
  app::windows::InstallQtMainThread();
  app::windows::InstallPreviewer();
  ui::ApplySkin(application);
  app::windows::TfrmMain main;
  main.show();
  if (!QTest::qWaitForWindowExposed(&main)) return 1;
  main.AddPaths({QString::fromStdString(source)});
  while (main.Adding())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  if (main.SourceList().RowCount() != 1) return 1;

  TProgressPaints paints;
  application.installEventFilter(&paints);
  std::vector<Clock::time_point> ticks;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(Clock::now()); });
  timer.start();
  const Clock::time_point start = Clock::now();
  main.btnStartClick();  // returns when the progress window has closed
  const double wall = Seconds(Clock::now() - start);
  timer.stop();
  application.removeEventFilter(&paints);
  if (main.SourceList().Cell(0, app::colProgress) != "100%") return 1;
  const double firstPicture =
      paints.PictureTimes.empty() ? -1 : Seconds(paints.PictureTimes.front() - start) * 1000;
  std::printf("%.3f %.1f %.1f %.1f %.1f %zu\n", wall, LongestGap(paints.Times),
              LongestGap(paints.PictureTimes), firstPicture, LongestGap(ticks),
              paints.Times.size());
  return 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Worst(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

int Measure(const char* self, double seconds) {
  const std::string source = PrepareBenchSource(seconds, "run_bench_source.mp4");
  if (source.empty()) return 1;
  const std::string folder = testsupport::TempFolder() + "run-bench/";
  fs::remove_all(folder);
  fs::create_directories(folder + "config");
  const std::string cli = TARVEX_CLI;
  const std::string shipped = fs::path(cli).parent_path().string() + "/";
  for (const char* name : {"tarvex.ini", "tarvexformat.ini"})
    fs::copy_file(shipped + name, folder + "config/" + name);
  profiles::IniFile settings(folder + "config/tarvex.ini");
  settings.WriteString("formatInfo604", "paraVideoSize", "320x240");
  settings.WriteString("settings", "FormatCode", "604");
  const std::string out = folder + "out";
  settings.WriteString("settings", "OutPutDir", out);
  ::setenv("TARVEX_CONFIG_DIR", (folder + "config").c_str(), 1);
  ::setenv("HOME", folder.c_str(), 1);

  // The command line's own start (libraries, settings), for reading the figures.
  bool ok = false;
  std::vector<double> cliStart;
  for (int i = 0; i < 3; ++i)
    cliStart.push_back(MeasureProgram({cli, "version"}).wall);

  std::printf("%.0f s 1280x720 source into MPEG-4 320x240 AVI (profile 604)\n", seconds);
  std::printf("%-8s %7s %10s %11s %13s %9s %7s\n", "road", "wall s", "window gap", "picture gap",
              "first drawing", "loop gap", "paints");
  // Rounds alternate the two roads so that a change in the machine's load
  // touches both.
  constexpr int kRounds = 5;
  std::vector<double> cliWall, windowWall, windowGaps, pictureGaps, loopGaps;
  const std::string figures = folder + "window-figures.txt";
  for (int round = 0; round < kRounds; ++round) {
    fs::remove_all(out);
    fs::create_directories(out);
    const Figures cliRun = MeasureProgram({cli, "convert", "--config-dir", folder + "config",
                                           "--profile", "604", "--output-dir", out, source});
    const double wall = cliRun.wall;
    ok = cliRun.ok;
    cliWall.push_back(wall);
    std::printf("%-8s %7.2f%s\n", "cli", wall, ok ? "" : "  (failed)");
    std::fflush(stdout);

    fs::remove_all(out);
    fs::create_directories(out);
    ok = MeasureProgram({self, "--window-child", source}, figures).ok;
    double windowSeconds = 0, windowGap = 0, pictureGap = 0, firstPicture = 0, loopGap = 0;
    int paintCount = 0;
    if (FILE* f = std::fopen(figures.c_str(), "r")) {
      if (std::fscanf(f, "%lf %lf %lf %lf %lf %d", &windowSeconds, &windowGap, &pictureGap,
                      &firstPicture, &loopGap, &paintCount) != 6)
        ok = false;
      std::fclose(f);
    } else {
      ok = false;
    }
    windowWall.push_back(windowSeconds);
    windowGaps.push_back(windowGap);
    pictureGaps.push_back(pictureGap);
    loopGaps.push_back(loopGap);
    std::printf("%-8s %7.2f %7.0f ms %8.0f ms %10.0f ms %6.0f ms %7d%s\n", "windows", windowSeconds,
                windowGap, pictureGap, firstPicture, loopGap, paintCount, ok ? "" : "  (failed)");
    std::fflush(stdout);
  }

  // The windows' output of the last round holds the whole source.
  for (const auto& entry : fs::directory_iterator(out)) {
    const testsupport::WrittenFile file = testsupport::ReadBack(entry.path().string());
    std::printf("windows output %s: %s, last picture at %.2f s\n", entry.path().filename().c_str(),
                file.opened ? "read back" : "UNREADABLE", file.lastVideo);
  }
  std::printf("tarvex-cli version (its start alone): median %.3f s\n", Median(cliStart));
  std::printf("medians: cli %.2f s (whole process), windows %.2f s (Start to the end of the run)\n",
              Median(cliWall), Median(windowWall));
  std::printf("windows / cli: %.3f (goal at most 1.05)\n", Median(windowWall) / Median(cliWall));
  std::printf(
      "longest gap between repaints of the progress window: median %.0f ms, worst %.0f ms;"
      " of its live picture: median %.0f ms, worst %.0f ms; event loop: worst %.0f ms\n",
      Median(windowGaps), Worst(windowGaps), Median(pictureGaps), Worst(pictureGaps),
      Worst(loopGaps));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--window-child") return WindowChild(argc, argv, argv[2]);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  return Measure(argv[0], seconds);
}
