#pragma once

// The conversion queue driver: Start turns every checked row of the source
// list into one task of the encoder component; the component's events then
// drive the rows' "Progress" cells, the progress view and the completion
// actions (open the output folder, power off).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/AddFiles.h"
#include "app/ProgressView.h"
#include "app/SourceList.h"
#include "engine/component/ZAravoZER.h"
#include "platform/Bitmap24.h"
#include "profiles/OptionBuilder.h"
#include "profiles/UserPrompts.h"

namespace app {

class TTaskHooks;

inline constexpr const char* kNoCheckedRowText = "Please select a file by clicking the check box!";
inline constexpr const char* kFailedCellText = "Failed";
inline constexpr const char* kCancelledCellText = "Cancelled";

// A checked file that was not queued at Start, and why.
struct TUnqueuedFile {
  int Row = -1;
  std::string Reason;
};

// What became of one task of the run.
enum class TTaskOutcome { Pending, Done, Failed, Cancelled };
struct TTaskResult {
  TTaskOutcome Outcome = TTaskOutcome::Pending;
  std::string Reason;          // Failed: why
  bool OutputRemoved = false;  // Cancelled: the output cut short was deleted
};

// The choices of the front end for the next run, kept in memory: they hold
// for that run whatever the settings file says (another program may write it
// meanwhile, or it may not be writable). Unset values are read from the
// settings file.
struct TRunChoices {
  std::optional<int> ProfileCode;
  std::optional<std::string> OutputFolder;
};

// Whether the encoder must hand the job's frames to the custom hook: the
// watermark renderer's rule (TWatermarkRenderer::NeedsHook) over the job's
// effects and items.
bool NeedsCustomHook(const TlvFilesRecord& record);

// T x 100 div L, truncated, kept within 0..99 while the task runs (100 is
// shown only when it finished); 0 when L is 0 or unknown.
int ProgressPercent(std::int64_t current, std::int64_t total);

// The caption when it is shorter than 51 characters, else its first 44
// characters, "..", and the extension with its point.
std::string ShortFileLabel(const std::string& caption);

class TQueueDriver {
 public:
  TQueueDriver(TSourceList& list, engine::TZAravoZER& encoder, profiles::TProfileFiles& files,
               profiles::UserPrompts& prompts);
  // Detaches the handlers from the encoder, stops it (waiting) and empties QueueRows.
  ~TQueueDriver();
  TQueueDriver(const TQueueDriver&) = delete;
  TQueueDriver& operator=(const TQueueDriver&) = delete;

  void SetProgressView(TProgressView* view) { view_ = view; }
  // How many tasks run at once (the windows: the preference "Convert up to
  // N files at once"; the command line: --jobs).
  void SetThreadCount(int count) { threadCount_ = count < 1 ? 1 : count; }
  int ThreadCount() const { return threadCount_; }

  void SetRunChoices(const TRunChoices& choices) { choices_ = choices; }
  const TRunChoices& RunChoices() const { return choices_; }
  // The current profile's naming values for the next run: the chosen profile
  // code (else the settings file's) with its catalogue and settings values.
  TProfileNaming Naming() const;
  // The output folder of the next run.
  std::string OutputFolder() const;

  // The front end's part: stop the preview player before a run; enable the
  // commands again at its end (called whatever ended the run); power the
  // computer off when the run asked for it (unset: at once).
  std::function<void()> OnStopPreview;
  std::function<void()> OnRunEnded;
  std::function<void()> OnPowerOff;
  // The run's state changed: its tasks were queued, one of them ended, or
  // the run ended (RunOpen is then false). The list keeper follows it.
  std::function<void()> OnRunChanged;

  // The Start command. False when nothing was started (no checked row, or no
  // checked file could be queued).
  bool btnStartClick();
  // Checked files left out of the last Start, with the reason.
  const std::vector<TUnqueuedFile>& Unqueued() const { return unqueued_; }

  // Called by the progress view when it is shown: runs the tasks.
  void StartRun();
  // Called by the progress view when it closes before the end: stops the run and waits.
  void StopRun();
  // Stops the run and returns when its end has been carried out (its rows
  // say what became of them, the outputs cut short are removed).
  void StopRunAndWait();
  void PauseRun() { encoder_.PauseTask(); }
  void ResumeRun() { encoder_.ResumeTask(); }
  bool Running() const { return running_; }
  // True from the queueing of a run's tasks to the end of that run.
  bool RunOpen() const { return runOpen_; }

  // Opens the output folder in the file manager.
  void btnOpenClick();
  // Powers the computer off ($TARVEX_POWEROFF_COMMAND when set).
  void ShutDownComputer();

  // The encoder's event handlers.
  void EncoderProgress(engine::TZAravoZER* sender, engine::PProgressInfo info);
  void EncoderPreviewBitmap(engine::TZAravoZER* sender, const engine::TPreviewInfo& info);
  void EncoderTerminate(engine::TZAravoZER* sender, const engine::TTerminateInfo& info);
  void EncoderCustomHookWork(engine::TZAravoZER* sender, engine::PHookInfo info,
                             platform::BitmapWork& work);

  // Task index -> list row of the run.
  const std::vector<int>& QueueRows() const { return queueRows_; }
  // Task index -> the file the task writes; once it ended, the name it got.
  const std::vector<std::string>& QueueDestinations() const { return *destinations_; }
  // The source path of a task of the run (empty for no task).
  std::string TaskCaption(int taskIndex) const;
  // Task index -> what became of it.
  const std::vector<TTaskResult>& Results() const { return results_; }
  // Task index -> the media time it is expected to convert (microseconds,
  // from the probe and the trim at Start; 0 when unknown).
  const std::vector<std::int64_t>& TaskLengths() const { return lengths_; }
  // True when the last run converted every checked file: nothing was left
  // out, failed or stopped.
  bool AllConverted() const;

  // The task whose figures, bar and picture the view shows: the running task
  // that comes first in the run, or the one the user picked while it runs.
  // -1 while no task runs.
  int ShownTask() const { return shownTask_; }
  // The user picks a running task to show; false when it is not running.
  bool ShowTask(int taskIndex);
  // The tasks of the run that are running now, in task order.
  const std::set<int>& RunningTasks() const { return runningTasks_; }
  // True when the last run was stopped before its end.
  bool StopRequested() const { return stopRequested_; }
  // The last picture of the shown task (empty before its first one).
  const platform::Bitmap24& LastPreviewBitmap() const;

 private:
  void SetPriority();
  bool QueueRow(int row, const TProfileNaming& naming, std::string& folder);
  bool TryQueueRow(int row, const TProfileNaming& naming, std::string& folder);
  void TerminateInMainThread(const engine::TTerminateInfo& info);
  void TaskEndedInMainThread(const engine::TTerminateInfo& info);
  void RunEndedInMainThread();
  int RowOfTask(int taskIndex) const;
  // A task's first report: it runs now.
  void TaskStarted(int taskIndex);

  TSourceList& list_;
  engine::TZAravoZER& encoder_;
  profiles::TProfileFiles& files_;
  profiles::UserPrompts& prompts_;
  TProgressView* view_ = nullptr;
  int threadCount_ = 1;
  bool running_ = false;
  bool runOpen_ = false;
  bool stopRequested_ = false;
  TRunChoices choices_;

  // The folder and extension the outputs of a run are named with.
  struct TOutputNaming {
    std::string Folder;
    std::string Extension;  // with its point
  };

  std::vector<int> queueRows_;
  // Task index -> the file it writes. The tasks of the run read the names
  // given at Start when another program took an output's name meanwhile
  // (NextFreeName, on their threads): while they hold the list, a name that
  // changes goes into a copy of it, so the list is not held twice otherwise.
  std::shared_ptr<std::vector<std::string>> destinations_ =
      std::make_shared<std::vector<std::string>>();
  // Shared by the naming callbacks of the run's tasks.
  std::shared_ptr<const TOutputNaming> outputNaming_;
  std::vector<TTaskResult> results_;
  std::vector<std::int64_t> lengths_;
  std::vector<TUnqueuedFile> unqueued_;
  std::set<int> runningTasks_;
  int shownTask_ = -1;
  bool userPicked_ = false;
  // The last picture of every running task, so that picking another one
  // shows its picture at once.
  std::map<int, platform::Bitmap24> previews_;
  // The last picture of a shown task that ended, shown until the next one's.
  platform::Bitmap24 endedPicture_;
  std::unique_ptr<TTaskHooks> hooks_;
};

}  // namespace app
