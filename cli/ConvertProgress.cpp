/*
 * Displays the progress of a queue run on stderr and lets an atomic flag stop it. ShowRun starts
 * the run and pumps the main thread until CloseRun sets closed_. Meanwhile TaskProgress and
 * TaskEnded keep one TBar per running row in bars_. On a terminal, every report erases the drawn
 * bars and redraws them all, with drawnLines_ counting what ClearBars must erase. Otherwise each
 * file prints a plain line at most once a second.
 */
#include "cli/ConvertProgress.h"

#include <unistd.h>

#include <algorithm>

#include "app/QueueDriver.h"
#include "platform/MainThread.h"

namespace cli {
namespace {

// Negative times count as zero. For example, 3725000000 µs prints as "1:02:05".
std::string Clock(std::int64_t microseconds) {
  const std::int64_t seconds = std::max<std::int64_t>(0, microseconds) / 1000000;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TConvertProgress::TConvertProgress(const app::TSourceList& list, const std::atomic<bool>& stop)
    : list_(list), stop_(stop), terminal_(::isatty(STDERR_FILENO) != 0) {}

void TConvertProgress::ShowRun(app::TQueueDriver& driver) {
  closed_ = false;
  driver.StartRun();
  while (!closed_) {
    // The loop runs in 50 ms steps, so a raised stop flag is noticed within about that time.
    // StopRun is sent only once.
    platform::MainThread::processPendingFor(std::chrono::milliseconds(50));
    if (stop_ && !stopRequested_) {
      stopRequested_ = true;
      ClearBars();
      std::fputs("Stopping...\n", stderr);
      driver.StopRun();
    }
  }
  ClearBars();
}

std::string TConvertProgress::Describe(int row, const TBar& bar) const {
  const int percent = app::ProgressPercent(bar.Current, bar.Total);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - bar.First).count();
  // Speed is media seconds advanced since the first report per wall second. It stays 0 for the
  // first 0.2 s, which leaves the ETA at "--:--:--". With 300 s still to go at 2.0x, the ETA is
  // 150 s, printed as "0:02:30".
  const double speed = wall > 0.2 ? (bar.Current - bar.FirstTime) / 1e6 / wall : 0.0;
  std::string eta = "--:--:--";
  if (speed > 0.0 && bar.Total > 0)
    eta = Clock(static_cast<std::int64_t>((bar.Total - bar.Current) / speed));
  char figures[128];
  std::snprintf(figures, sizeof figures, "%3d%%  %s / %s  %.1fx  ETA %s", percent,
                Clock(bar.Current).c_str(), bar.Total > 0 ? Clock(bar.Total).c_str() : "?", speed,
                eta.c_str());
  if (!terminal_) return BaseName(list_.Caption(row)) + ": " + figures;
  constexpr int kWidth = 24;
  // At 50%, this fills 12 of the 24 cells with '#'.
  const int filled = percent * kWidth / 100;
  std::string name = BaseName(list_.Caption(row));
  if (name.size() > 28) name = name.substr(0, 25) + "...";
  return "[" + std::string(filled, '#') + std::string(kWidth - filled, '-') + "] " + figures +
         "  " + name;
}

void TConvertProgress::TaskProgress(int row, const engine::TProgressInfo& info) {
  const auto now = std::chrono::steady_clock::now();
  auto [it, added] = bars_.try_emplace(row);
  TBar& bar = it->second;
  // The first report fixes the baseline wall time and media position for this file's speed.
  if (added) {
    bar.First = now;
    bar.FirstTime = info.CurrentDuration;
  }
  bar.Current = info.CurrentDuration;
  bar.Total = info.TotalDuration;
  if (info.FileIndex < 0) return;  // the final report: the end line follows
  if (terminal_) {
    ClearBars();
    DrawBars();
  } else if (!bar.LinePrinted || now - bar.LastLine >= std::chrono::seconds(1)) {
    bar.LinePrinted = true;
    bar.LastLine = now;
    std::fprintf(stderr, "%s\n", Describe(row, bar).c_str());
  }
}

void TConvertProgress::TaskEnded(int row, const engine::TTerminateInfo& info) {
  // The bars are cleared while the row is still counted, so the whole drawn block is erased. The
  // end line from OnFileEnded then prints above the bars that are redrawn.
  ClearBars();
  bars_.erase(row);
  if (OnFileEnded) OnFileEnded(row, info);
  DrawBars();
}

void TConvertProgress::ClearBars() {
  if (!terminal_ || drawnLines_ == 0) return;
  // Up to the first bar, then clear to the end of the screen.
  std::fprintf(stderr, "\x1b[%dA\r\x1b[J", drawnLines_);
  drawnLines_ = 0;
  std::fflush(stderr);
}

// Drawing nothing after CloseRun leaves the screen clear once ShowRun returns.
void TConvertProgress::DrawBars() {
  if (!terminal_ || closed_) return;
  for (const auto& [row, bar] : bars_) {
    std::fprintf(stderr, "%s\n", Describe(row, bar).c_str());
    ++drawnLines_;
  }
  std::fflush(stderr);
}

}  // namespace cli
