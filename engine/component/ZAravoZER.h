// TZAravoZER, the encoder component: a task list run on worker threads, with events.
#pragma once

// The encoder component: a list of conversion tasks that it runs one after
// another or several at once on worker threads, with pause, resume and stop,
// and four events: progress, preview bitmaps, the per-frame custom hook and
// termination.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/component/EncoderTask.h"
#include "engine/component/ZAravoZERTypes.h"
#include "engine/options/OptionSettings.h"
#include "engine/options/PackedOptions.h"
#include "media/AVProbe.h"
#include "platform/ThreadPriority.h"
#include "platform/ThreadTracker.h"

namespace engine {

class TZAravoZER;

// Raised by the task-list operations while a run is in progress:
// "Cannot %s while working.".
class EComponentWorking : public std::runtime_error {
 public:
  explicit EComponentWorking(const std::string& operation);
};

using TCustomHookEvent = std::function<void(TZAravoZER* sender, PHookInfo info)>;
// The custom hook with the work described in advance: called in place of
// OnCustomHook when assigned, before the picture is converted. info.Bitmap
// has the picture's size but not yet its pixels; the handler fills work (see
// platform::BitmapWork), which the task then runs band by band while it fills
// the bitmap and writes the changed bands back, after the handler returned.
// info.Update false or an empty work leaves the picture as it is.
using TCustomHookWorkEvent =
    std::function<void(TZAravoZER* sender, PHookInfo info, platform::BitmapWork& work)>;
using TPreviewBitmapEvent = std::function<void(TZAravoZER* sender, const TPreviewInfo& info)>;
using TProgressEvent = std::function<void(TZAravoZER* sender, PProgressInfo info)>;
using TTerminateEvent = std::function<void(TZAravoZER* sender, const TTerminateInfo& info)>;

class TZAravoZER {
 public:
  TZAravoZER();
  // Stops the running tasks, waiting for them (tasks never started are freed
  // without a termination event), and waits until every thread of the
  // component has ended, running pending main-thread calls meanwhile.
  ~TZAravoZER();
  TZAravoZER(const TZAravoZER&) = delete;
  TZAravoZER& operator=(const TZAravoZER&) = delete;

  // ---- properties ---------------------------------------------------------------
  bool Preview() const { return preview_; }
  void SetPreview(bool value);
  bool PreviewBitmap() const { return previewBitmap_; }
  void SetPreviewBitmap(bool value);
  // Milliseconds between progress reports; 100 or less is stored as 100.
  int ProgressInterval() const { return progressInterval_; }
  void SetProgressInterval(int milliseconds);
  platform::ThreadPriority ThreadPriority() const { return threadPriority_; }
  void SetThreadPriority(platform::ThreadPriority value) { threadPriority_ = value; }
  // Deliver OnPreviewBitmap and OnProgress in the main thread (default).
  bool TriggerEventInMainThread() const { return triggerInMainThread_; }
  void SetTriggerEventInMainThread(bool value) { triggerInMainThread_ = value; }
  // Tasks added while this is on are kept as their files and options only:
  // AddTask checks that the input opens and closes it again, SetOutputFile
  // keeps the output's name and options, and the task is made when its run
  // begins, opening both then (a failure ends the task with its reason).
  // Once such a task has ended and its termination was handed over, the
  // component lets it go. A batch of any length then needs the files and
  // memory of the tasks running at once. AVProbe gives no probe for such
  // tasks, and Task gives one only while it runs.
  void SetOpenOnStart(bool value) { openOnStart_ = value; }
  bool OpenOnStart() const { return openOnStart_; }
  // With OpenOnStart: whether AddTask opens the input once to check it (the
  // default). A caller that has just probed the file itself turns it off, so
  // that a long list is not opened twice before its run.
  void SetCheckInputOnAdd(bool value) { checkInputOnAdd_ = value; }
  bool CheckInputOnAdd() const { return checkInputOnAdd_; }

  // Events; assign them before StartTask.
  TCustomHookEvent OnCustomHook;          // on the worker thread
  TCustomHookWorkEvent OnCustomHookWork;  // on the worker thread, in place of OnCustomHook
  TPreviewBitmapEvent OnPreviewBitmap;    // main thread (TriggerEventInMainThread)
  TProgressEvent OnProgress;              // main thread (TriggerEventInMainThread)
  TTerminateEvent OnTerminate;            // own thread in threaded runs

  // ---- operations -------------------------------------------------------------------
  // Loads the encoder's libraries; false leaves the loader's text in LastErrorMessage.
  bool LoadCodecLibraries(const std::string& folder);
  // The calls below never throw FFmpegException: an engine failure becomes
  // their result and LastErrorMessage. The task-list operations throw
  // EComponentWorking while a run is in progress.
  // A task reading fileName; its index, or -1 with LastErrorMessage.
  int AddTask(const std::string& fileName, const TInputOptions* inputOptions = nullptr);
  // Adds an output to a task; false with LastErrorMessage.
  bool SetOutputFile(int taskIndex, const std::string& fileName,
                     const TOutputOptions* outputOptions = nullptr);
  void RemoveTask(int taskIndex);
  void ClearTasks();
  // 0: runs every task in the calling thread and returns after the end of
  // the run; N > 0: at most N tasks at a time on worker threads.
  void StartTask(int threadCount);
  void PauseTask();
  void ResumeTask();
  void StopTask(bool waitForStop);
  int TasksCount() const;
  const std::string& LastErrorMessage() const { return lastErrorMessage_; }
  // The component's own probe, for the application's use.
  media::TAVProbe& Probe() { return probe_; }
  // The probe of an input of a task, holding the opened input's stream
  // information until the task starts; null when there is no such input.
  media::TAVProbe* AVProbe(int taskIndex, int fileIndex) const;
  // The task at that index, for reading its state; null when out of range
  // and, for tasks added with OpenOnStart, before it started and after it
  // was let go.
  std::shared_ptr<TEncoderTask> Task(int taskIndex) const;
  // The files and options of a task added with OpenOnStart that has not
  // started yet; empty for any other task.
  std::optional<TTaskFiles> WaitingFiles(int taskIndex) const;

 private:
  // A place of the task list: the task, or only its files while it waits
  // to be made (OpenOnStart); neither once an OpenOnStart task was let go.
  struct TTaskSlot {
    std::shared_ptr<TEncoderTask> Task;
    std::unique_ptr<TKeptTask> Waiting;
    bool LetGoWhenEnded = false;  // made from Waiting when it started
  };

  void Guard(const char* operation) const;
  // A task with the component's hooks and events attached.
  std::shared_ptr<TEncoderTask> NewTask();
  // The slot's task, made from its files when it was waiting; call with
  // listMutex_ held.
  std::shared_ptr<TEncoderTask> MadeTask(TTaskSlot& slot);
  int IndexOf(const TEncoderTask* task) const;
  std::vector<std::shared_ptr<TEncoderTask>> Snapshot() const;
  bool StartNext();
  // Stops the running tasks; never-started ones get their termination when
  // terminateUnstarted is true (not while the component is destroyed).
  void StopTasks(bool waitForStop, bool terminateUnstarted);
  // Ends the tasks that wait to be made, without making them.
  void EndWaitingTasks();
  void DoTerminate(TEncoderTask* task);
  // The run's bookkeeping for a task that ended, and its termination event.
  void TaskEnded(const TTerminateInfo& info);
  void Deliver(std::uint64_t ticket, const TTerminateInfo& info, bool ownThread);
  void DeliverInTurn(std::uint64_t ticket, const TTerminateInfo& info);
  void DoProgress(TEncoderTask* task, const TProgressFigures& figures);
  void DoPreviewBitmap(TEncoderTask* task, const platform::Bitmap24& bitmap, std::int64_t pts,
                       std::int32_t frameNumber);
  bool DoCustomHookWork(TEncoderTask* task, platform::BitmapWork& work, platform::Bitmap24& bitmap,
                        bool& stopHook, bool& update, std::int64_t pts, std::int32_t frameNumber);
  void DoCustomHook(TEncoderTask* task, platform::Bitmap24& bitmap, bool& stopHook, bool& update,
                    std::int64_t pts, std::int32_t frameNumber);
  // The hook record filled for one handler call, under the hook lock and the bitmap's canvas lock.
  void CallHookHandler(TEncoderTask* task, platform::Bitmap24& bitmap, bool& stopHook, bool& update,
                       std::int64_t pts, std::int32_t frameNumber,
                       const std::function<void(PHookInfo)>& handler);
  void ApplyFlags();
  std::uint8_t FlagBits() const;

  std::atomic<bool> preview_{false};
  std::atomic<bool> previewBitmap_{false};
  std::atomic<int> progressInterval_{500};
  std::atomic<platform::ThreadPriority> threadPriority_{platform::ThreadPriority::Normal};
  std::atomic<bool> triggerInMainThread_{true};

  mutable std::mutex listMutex_;
  std::vector<TTaskSlot> tasks_;
  // The packed options of the tasks kept until they start, shared between
  // neighbours alike (guarded by listMutex_).
  TPackedOptionsShare inputShare_;
  TPackedOptionsShare outputShare_;

  // Run state.
  mutable std::mutex stateMutex_;
  int finishedCount_ = 0;
  int nextIndex_ = 0;
  int stillToStart_ = 0;
  bool working_ = false;
  bool openOnStart_ = false;
  bool checkInputOnAdd_ = true;
  bool allTerminated_ = false;
  bool threaded_ = false;
  int runTaskCount_ = 0;

  std::string lastErrorMessage_;
  media::TAVProbe probe_;

  // One lock per event kind; the records of the events that hand a pointer
  // or reference to the handler (a termination's record travels by copy).
  std::mutex hookLock_, previewLock_, progressLock_, terminateLock_;
  THookInfo hookRecord_;
  TPreviewInfo previewRecord_;
  TProgressInfo progressRecord_;

  // Terminations are handed to the application in the order they happened.
  std::mutex turnMutex_;
  std::condition_variable turnChanged_;
  std::uint64_t nextTicket_ = 0;  // guarded by terminateLock_
  std::uint64_t servedTicket_ = 0;

  platform::ThreadTracker threads_;
};

}  // namespace engine
