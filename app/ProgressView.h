#pragma once

// What the queue driver needs of the window (or the terminal) that follows a
// conversion run: showing and closing it, its bar and labels, and its two
// completion choices.

#include <string>

#include "engine/component/ZAravoZERTypes.h"

namespace app {

class TQueueDriver;

// The label texts of the running task.
struct TProgressLabels {
  std::string Time;      // e.g. "12 Second"
  std::string Length;    // e.g. "95 Second"
  std::string Size;      // e.g. "1480 kb"
  std::string Progress;  // e.g. "[2/5]"
  std::string File;      // the source path, shortened
};

class TProgressView {
 public:
  virtual ~TProgressView() = default;

  // Shows the prepared run and starts it with driver.StartRun(). The windows
  // show a modal window and return when it has closed; the command line
  // returns when the run has ended.
  virtual void ShowRun(TQueueDriver& driver) = 0;
  // The run has ended: close the view (its closing stops nothing any more).
  virtual void CloseRun() = 0;

  virtual void SetBarPosition(int percent) = 0;
  virtual void SetLabels(const TProgressLabels& labels) = 0;

  // "Open the output folder after conversion", "Shut down computer after conversion".
  virtual bool OpenFolderAfterConversion() const = 0;
  virtual bool ShutDownAfterConversion() const = 0;

  // Every progress report and the end of every task, with the task's row;
  // for views that follow several files at once.
  virtual void TaskProgress(int row, const engine::TProgressInfo& info) {
    (void)row;
    (void)info;
  }
  virtual void TaskEnded(int row, const engine::TTerminateInfo& info) {
    (void)row;
    (void)info;
  }
};

}  // namespace app
