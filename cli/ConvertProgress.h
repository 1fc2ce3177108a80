#pragma once

// How tarvex-cli convert shows a run: on a terminal one progress bar per
// running file, otherwise plain lines at most once a second per file; one
// line per file when it ends.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "app/ProgressView.h"
#include "app/SourceList.h"

namespace cli {

class TConvertProgress : public app::TProgressView {
 public:
  // stop is polled while the run goes on; when it turns true the run is
  // stopped (the outputs of unfinished files are removed by the caller).
  TConvertProgress(const app::TSourceList& list, const std::atomic<bool>& stop);

  // Called with the row of every file that ended (done or not).
  std::function<void(int row, const engine::TTerminateInfo& info)> OnFileEnded;

  void ShowRun(app::TQueueDriver& driver) override;
  void CloseRun() override { closed_ = true; }
  void SetBarPosition(int) override {}
  void SetLabels(const app::TProgressLabels&) override {}
  bool OpenFolderAfterConversion() const override { return false; }
  bool ShutDownAfterConversion() const override { return false; }
  void TaskProgress(int row, const engine::TProgressInfo& info) override;
  void TaskEnded(int row, const engine::TTerminateInfo& info) override;

  bool Stopped() const { return stopRequested_; }

 private:
  struct TBar {
    std::chrono::steady_clock::time_point First;
    std::chrono::steady_clock::time_point LastLine;
    std::int64_t FirstTime = 0;  // µs reached at the first report
    std::int64_t Current = 0;
    std::int64_t Total = -1;
    bool LinePrinted = false;
  };
  std::string Describe(int row, const TBar& bar) const;
  void ClearBars();
  void DrawBars();

  const app::TSourceList& list_;
  const std::atomic<bool>& stop_;
  const bool terminal_;
  bool closed_ = false;
  bool stopRequested_ = false;
  std::map<int, TBar> bars_;  // running files by row
  int drawnLines_ = 0;
};

}  // namespace cli
