// The desktop program's responsiveness: start-up to the main window shown,
// and adding 100 short files (total time and the longest gap between two
// turns of the event loop while adding).
//
// Usage: window_bench [start|add]   (both when no argument)
// Runs on the platform Qt takes (offscreen when QT_QPA_PLATFORM says so, else
// the X server of $DISPLAY).

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/windows/MainWindow.h"
#include "app/windows/SourceListView.h"
#include "app/windows/TarvexApplication.h"
#include "profiles/GlobalObject.h"
#include "tests/support/TestMedia.h"
#include "ui/Skin.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The time since this process was started, from the kernel's start time of
// the process (ticks since boot) and the time since boot.
double SecondsSinceProcessStart() {
  FILE* stat = std::fopen("/proc/self/stat", "r");
  if (!stat) return -1;
  char buffer[2048];
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
  std::fclose(stat);
  buffer[n] = 0;
  const char* p = std::strrchr(buffer, ')');
  if (!p) return -1;
  unsigned long long start = 0;
  int field = 2;
  for (const char* q = p + 1; *q; ++q)
    if (*q == ' ' && ++field == 22) {
      start = std::strtoull(q + 1, nullptr, 10);
      break;
    }
  FILE* uptime = std::fopen("/proc/uptime", "r");
  double up = 0;
  if (uptime) {
    if (std::fscanf(uptime, "%lf", &up) != 1) up = 0;
    std::fclose(uptime);
  }
  return up - double(start) / double(::sysconf(_SC_CLK_TCK));
}

std::string FreshConfig(const std::string& name) {
  const std::string folder = testsupport::TempFolder() + name;
  fs::remove_all(folder);
  fs::create_directories(folder + "/home");
  ::setenv("TARVEX_CONFIG_DIR", (folder + "/config").c_str(), 1);
  ::setenv("HOME", (folder + "/home").c_str(), 1);
  return folder;
}

// In a fresh child process: from the process's start to the main window
// exposed, as the program does it (application, skin, window, show).
int StartUp(int argc, char** argv) {
  FreshConfig("window-bench-start");
  app::windows::TTarvexApplication application(argc, argv);
  ui::ApplySkin(application);
  app::windows::TfrmMain main;
  main.show();
  if (!QTest::qWaitForWindowExposed(&main)) return 1;
  QCoreApplication::processEvents();
  std::printf("%.3f\n", SecondsSinceProcessStart());
  return 0;
}

int AddHundred(int argc, char** argv) {
  const std::string folder = FreshConfig("window-bench-add");
  testsupport::MediaRecipe recipe;
  recipe.seconds = 3;
  const std::string clip = testsupport::MakeMedia(recipe, "window-bench-3s.mp4");
  QStringList paths;
  for (int i = 0; i < 100; ++i) {
    const std::string copy = folder + "/clip-" + std::to_string(i) + ".mp4";
    fs::copy_file(clip, copy, fs::copy_options::overwrite_existing);
    paths << QString::fromStdString(copy);
  }
  app::windows::TTarvexApplication application(argc, argv);
  ui::ApplySkin(application);
  app::windows::TfrmMain main;
  main.show();
  if (!QTest::qWaitForWindowExposed(&main)) return 1;

  // Turns of the event loop: a 5 ms timer notes when it runs; repaints of the
  // list are counted.
  std::vector<Clock::time_point> ticks;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(Clock::now()); });
  int paints = 0;
  struct PaintCounter : QObject {
    int* count;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*count;
      return false;
    }
  } counter;
  counter.count = &paints;
  main.lvFIles()->viewport()->installEventFilter(&counter);

  bool done = false;
  main.OnAddFinished = [&] { done = true; };
  QElapsedTimer elapsed;
  timer.start();
  elapsed.start();
  main.AddPaths(paths);
  while (!done)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const double total = elapsed.elapsed() / 1000.0;
  timer.stop();
  double longest = 0;
  for (size_t i = 1; i < ticks.size(); ++i)
    longest = std::max(longest,
                       std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
  std::printf("added %d of 100 files in %.2f s; longest event-loop gap %.0f ms; %d list repaints\n",
              main.SourceList().RowCount(), total, longest, paints);
  main.SetPrompts(nullptr);
  return main.SourceList().RowCount() == 100 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "start-child") return StartUp(argc, argv);
  if (what == "add") return AddHundred(argc, argv);
  if (what.empty() || what == "start") {
    // Five cold starts, each in a process of its own.
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
      const std::string command = std::string("'") + argv[0] + "' start-child";
      FILE* child = ::popen(command.c_str(), "r");
      double seconds = -1;
      if (!child || std::fscanf(child, "%lf", &seconds) != 1) seconds = -1;
      if (child) ::pclose(child);
      times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    std::printf("start-up to the main window shown: median %.3f s (min %.3f, max %.3f)\n", times[2],
                times[0], times[4]);
    if (what.empty()) return AddHundred(argc, argv);
    return 0;
  }
  std::fprintf(stderr, "usage: window_bench [start|add]\n");
  return 2;
}
