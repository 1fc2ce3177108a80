/*
 * Implements the encoder component around a list of task slots guarded by listMutex_: each slot
 * holds either a made TEncoderTask or a TKeptTask that becomes a task when it starts. Run state
 * (working_, threaded_ and the counters) sits under stateMutex_. StartTask starts up to
 * threadCount tasks; each ended task reaches TaskEnded, from DoTerminate or from EndWaitingTasks
 * for slots never made, which starts the next task and, after the last, sends the end-of-run
 * event. Termination events take tickets under terminateLock_, and DeliverInTurn serves them
 * strictly in ticket order, whatever thread delivers them.
 */
#include "engine/component/ZAravoZER.h"

#include <chrono>
#include <climits>
#include <utility>

#include "engine/FFmpegUtils.h"
#include "engine/component/ConvertThread.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "platform/MainThread.h"

namespace engine {
namespace {

// Depth of event handlers running on this thread for a worker that waits
// for them.
thread_local int handlersForWaitingWorker = 0;

// On a task's worker thread: how many next tasks the ended task has to
// start once the thread has let go of it. The next task starts after the
// memory of the ended one went back, so that a run never holds more than
// the tasks it runs at once, whatever the moment a task ends.
thread_local int startsOwedByThisWorker = 0;

// Runs fn in the main thread (the caller waits) when asked to and not
// already there, else directly.
void deliver(bool inMainThread, const std::function<void()>& fn) {
  if (inMainThread && !platform::MainThread::isMainThread()) {
    // The counter marks a handler that a worker thread is blocked on; StopTasks reads it so the
    // handler does not wait for that same worker.
    platform::MainThread::invokeSync([&fn] {
      ++handlersForWaitingWorker;
      struct TLeave {
        ~TLeave() { --handlersForWaitingWorker; }
      } leave;
      fn();
    });
  } else {
    fn();
  }
}

}  // namespace

EComponentWorking::EComponentWorking(const std::string& operation)
    : std::runtime_error(Format("Cannot %s while working.", operation.c_str())) {}

TZAravoZER::TZAravoZER() = default;

TZAravoZER::~TZAravoZER() {
  // The workers are stopped and waited for first: a worker may hold an event
  // lock while it waits for the main thread.
  try {
    // terminateUnstarted is false: while the component goes, unstarted tasks get no termination
    // events; running ones are stopped and waited for.
    StopTasks(true, false);
  } catch (...) {
  }
  // Waits for every tracked thread, delivery threads included, before any member is destroyed.
  threads_.waitIdle();
  // No delivery is in progress once each lock has been taken once.
  { std::lock_guard lock(hookLock_); }
  { std::lock_guard lock(previewLock_); }
  { std::lock_guard lock(progressLock_); }
  { std::lock_guard lock(terminateLock_); }
  std::lock_guard lock(listMutex_);
  tasks_.clear();
}

// ---- properties ---------------------------------------------------------------------

std::uint8_t TZAravoZER::FlagBits() const {
  return static_cast<std::uint8_t>((preview_ ? kPreviewFlag : 0) |
                                   (previewBitmap_ ? kPreviewBitmapFlag : 0));
}

void TZAravoZER::ApplyFlags() {
  const std::uint8_t flags = FlagBits();
  for (auto& task : Snapshot())
    task->Hooks().SetFlags(flags);
}

void TZAravoZER::SetPreview(bool value) {
  preview_ = value;
  ApplyFlags();
}

void TZAravoZER::SetPreviewBitmap(bool value) {
  previewBitmap_ = value;
  ApplyFlags();
}

void TZAravoZER::SetProgressInterval(int milliseconds) {
  // Values at or below 100 become 100: 50 gives 100, 250 stays 250. StartNext converts it to
  // microseconds.
  progressInterval_ = milliseconds <= 100 ? 100 : milliseconds;
}

// ---- task list ------------------------------------------------------------------------

void TZAravoZER::Guard(const char* operation) const {
  std::lock_guard lock(stateMutex_);
  // Throws while a run is in progress; only ClearTasks also accepts a run whose tasks have all
  // ended.
  if (working_) throw EComponentWorking(operation);
}

int TZAravoZER::TasksCount() const {
  std::lock_guard lock(listMutex_);
  return static_cast<int>(tasks_.size());
}

std::shared_ptr<TEncoderTask> TZAravoZER::Task(int taskIndex) const {
  std::lock_guard lock(listMutex_);
  // Out of range gives null, as does a slot still waiting to be made or one let go after ending.
  if (taskIndex < 0 || taskIndex >= static_cast<int>(tasks_.size())) return nullptr;
  return tasks_[taskIndex].Task;
}

std::optional<TTaskFiles> TZAravoZER::WaitingFiles(int taskIndex) const {
  std::lock_guard lock(listMutex_);
  if (taskIndex < 0 || taskIndex >= static_cast<int>(tasks_.size())) return std::nullopt;
  const TTaskSlot& slot = tasks_[taskIndex];
  if (!slot.Waiting) return std::nullopt;
  // Only a slot still waiting to be made has kept files; a made task gives nullopt.
  return slot.Waiting->Unpacked();
}

media::TAVProbe* TZAravoZER::AVProbe(int taskIndex, int fileIndex) const {
  std::shared_ptr<TEncoderTask> task = Task(taskIndex);
  // Probes exist only for tasks whose input was opened when added; a waiting slot has no task and
  // gives null.
  if (!task || fileIndex < 0 || fileIndex >= static_cast<int>(task->Probes.size())) return nullptr;
  return task->Probes[fileIndex].get();
}

int TZAravoZER::IndexOf(const TEncoderTask* task) const {
  std::lock_guard lock(listMutex_);
  for (std::size_t i = 0; i < tasks_.size(); ++i)
    if (tasks_[i].Task.get() == task) return static_cast<int>(i);
  return -1;
}

std::vector<std::shared_ptr<TEncoderTask>> TZAravoZER::Snapshot() const {
  std::lock_guard lock(listMutex_);
  std::vector<std::shared_ptr<TEncoderTask>> made;
  made.reserve(tasks_.size());
  for (const TTaskSlot& slot : tasks_)
    if (slot.Task) made.push_back(slot.Task);
  return made;
}

bool TZAravoZER::LoadCodecLibraries(const std::string& folder) {
  return media::LoadCodecLibraries(folder, media::EncoderLibraries, lastErrorMessage_);
}

std::shared_ptr<TEncoderTask> TZAravoZER::NewTask() {
  auto task = std::make_shared<TEncoderTask>();
  // The callbacks capture the raw pointer: a shared_ptr captured in the task's own callbacks would
  // keep the task alive through itself.
  TEncoderTask* raw = task.get();
  task->Settings().Verbose = 1;
  task->Hooks().SetFlags(FlagBits());
  task->Hooks().PreviewCallback = [this, raw](const platform::Bitmap24& bitmap, std::int64_t pts,
                                              std::int32_t frame) {
    DoPreviewBitmap(raw, bitmap, pts, frame);
  };
  task->Hooks().WorkHook = [this, raw](platform::BitmapWork& work, platform::Bitmap24& bitmap,
                                       bool& stopHook, bool& update, std::int64_t pts,
                                       std::int32_t frame) {
    return DoCustomHookWork(raw, work, bitmap, stopHook, update, pts, frame);
  };
  task->Hooks().CustomHook = [this, raw](platform::Bitmap24& bitmap, bool& stopHook, bool& update,
                                         std::int64_t pts, std::int32_t frame) {
    DoCustomHook(raw, bitmap, stopHook, update, pts, frame);
  };
  task->OnProgress = [this, raw](const TProgressFigures& figures) { DoProgress(raw, figures); };
  task->TerminateCallback = [this, raw] { DoTerminate(raw); };
  return task;
}

std::shared_ptr<TEncoderTask> TZAravoZER::MadeTask(TTaskSlot& slot) {
  // Already made, or nothing waiting (a slot let go after ending): returns what the slot holds,
  // possibly null.
  if (slot.Task || !slot.Waiting) return slot.Task;
  std::shared_ptr<TEncoderTask> task = NewTask();
  task->FilesToOpen = std::move(*slot.Waiting);
  slot.Waiting.reset();
  slot.Task = task;
  // DoTerminate drops tasks made at start from their slot once they end, so memory grows only with
  // the tasks running.
  slot.LetGoWhenEnded = true;
  return task;
}

int TZAravoZER::AddTask(const std::string& fileName, const TInputOptions* inputOptions) {
  Guard("AddTask");
  if (!media::FFLoader().LibsLoaded(media::EncoderLibraries)) {
    lastErrorMessage_ = "The codec libraries are not loaded";
    return -1;
  }
  try {
    TTaskSlot slot;
    if (openOnStart_) {
      // The input must open now; it is opened again when the task starts.
      if (checkInputOnAdd_) {
        // The probe only checks that the input opens; it is closed at once, and the task opens the
        // file again when it starts.
        media::TCustomAVProbe check;
        if (!check.LoadFile(fileName)) {
          lastErrorMessage_ = check.LastErrorMessage();
          return -1;
        }
        check.Close();
      }
      slot.Waiting = std::make_unique<TKeptTask>();
      TKeptTask::TInput& input = slot.Waiting->Input;
      input.FileName = fileName;
      if (inputOptions != nullptr) {
        // The input's options name the input itself when they name nothing.
        TInputOptions options = *inputOptions;
        if (options.FileName.empty()) options.FileName = fileName;
        std::string packed = PackOptions(options, fileName);
        // inputShare_ is shared by all slots, so it is used only under listMutex_, as outputShare_
        // is in SetOutputFile.
        std::lock_guard lock(listMutex_);
        input.Options = inputShare_.Share(std::move(packed));
      }
    } else {
      std::shared_ptr<TEncoderTask> task = NewTask();
      if (inputOptions != nullptr) {
        TInputOptions options = *inputOptions;
        if (options.FileName.empty()) options.FileName = fileName;
        task->ApplyInputOptions(options);
      }
      if (!task->OpenInputFile(fileName)) {
        lastErrorMessage_ = task->LastErrorText();
        return -1;
      }
      // The input just opened is the last one; its probe goes at the same index, so AVProbe's
      // fileIndex matches the task's inputs.
      const int index = task->InputFileCount() - 1;
      task->Probes.resize(static_cast<std::size_t>(index) + 1);
      task->Probes[index] = std::make_unique<media::TAVProbe>();
      task->Probes[index]->AttachContext(task->InputFile(index));
      slot.Task = std::move(task);
    }
    std::lock_guard lock(listMutex_);
    tasks_.push_back(std::move(slot));
    return static_cast<int>(tasks_.size()) - 1;
  } catch (const std::exception& e) {
    lastErrorMessage_ = e.what();
    return -1;
  }
}

bool TZAravoZER::SetOutputFile(int taskIndex, const std::string& fileName,
                               const TOutputOptions* outputOptions) {
  Guard("SetOutputFile");
  std::unique_lock lock(listMutex_);
  if (taskIndex < 0 || taskIndex >= static_cast<int>(tasks_.size())) {
    lastErrorMessage_ = Format("Invalid task index %d", taskIndex);
    return false;
  }
  TTaskSlot& slot = tasks_[taskIndex];
  try {
    if (slot.Waiting) {
      // The task opens its files when it starts.
      if (static_cast<int>(slot.Waiting->Outputs.size()) >= kMaxFiles) {
        lastErrorMessage_ = Format("max output files %d reached", kMaxFiles);
        return false;
      }
      TKeptTask::TOutput output;
      output.FileName = fileName;
      if (outputOptions != nullptr) {
        output.Options = outputShare_.Share(PackOptions(*outputOptions, fileName));
        // NextFreeName cannot be packed, so it is kept beside the packed record.
        output.NextFreeName = outputOptions->NextFreeName;
      }
      slot.Waiting->Outputs.push_back(std::move(output));
      return true;
    }
    std::shared_ptr<TEncoderTask> task = slot.Task;
    // The list is released before the output is opened; the copied shared_ptr keeps the task alive
    // meanwhile.
    lock.unlock();
    if (!task) {
      lastErrorMessage_ = Format("Invalid task index %d", taskIndex);
      return false;
    }
    if (task->OutputFileCount() >= kMaxFiles) {
      lastErrorMessage_ = Format("max output files %d reached", kMaxFiles);
      return false;
    }
    if (task->SetOutputFile(fileName, outputOptions) < 0) {
      lastErrorMessage_ = task->LastErrorText();
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    lastErrorMessage_ = e.what();
    return false;
  }
}

void TZAravoZER::RemoveTask(int taskIndex) {
  Guard("RemoveTask");
  // Declared before the lock, so the removed slot and its task are destroyed after listMutex_ is
  // released.
  TTaskSlot removed;
  std::lock_guard lock(listMutex_);
  if (taskIndex < 0 || taskIndex >= static_cast<int>(tasks_.size())) return;
  removed = std::move(tasks_[taskIndex]);
  tasks_.erase(tasks_.begin() + taskIndex);
}

void TZAravoZER::ClearTasks() {
  {
    std::lock_guard lock(stateMutex_);
    // A run whose tasks have all ended may be cleared; its state is reset to idle.
    if (working_ && !allTerminated_) throw EComponentWorking("ClearTasks");
    working_ = false;
    allTerminated_ = false;
    threaded_ = false;
    finishedCount_ = 0;
    nextIndex_ = 0;
    stillToStart_ = 0;
    runTaskCount_ = 0;
  }
  std::vector<TTaskSlot> removed;
  {
    std::lock_guard lock(listMutex_);
    // The slots are swapped out under the lock and destroyed after it is released.
    removed.swap(tasks_);
    inputShare_.Clear();
    outputShare_.Clear();
  }
  lastErrorMessage_.clear();
  // A task whose thread is still ending stays alive until that thread lets go.
}

// ---- running --------------------------------------------------------------------------

void TZAravoZER::StartTask(int threadCount) {
  Guard("StartTask");
  int count = 0;
  {
    std::lock_guard lock(stateMutex_);
    // TasksCount takes listMutex_ inside stateMutex_, the same order StartNext uses.
    count = TasksCount();
    finishedCount_ = 0;
    nextIndex_ = 0;
    stillToStart_ = count;
    runTaskCount_ = count;
    allTerminated_ = false;
    threaded_ = threadCount > 0;
    working_ = true;
  }
  if (count == 0) {
    // Nothing to run: the run ends at once.
    std::uint64_t ticket = 0;
    {
      std::lock_guard lock(terminateLock_);
      // Even an empty run takes a ticket, so its end-of-run event waits its turn behind earlier
      // deliveries.
      ticket = nextTicket_++;
      std::lock_guard state(stateMutex_);
      allTerminated_ = true;
    }
    Deliver(ticket, TTerminateInfo::EndOfRun(), threadCount > 0);
    return;
  }
  // threadCount at or below 0 runs synchronously: each StartNext runs its task on this thread, and
  // the loop goes on until none is left. With threadCount 2 and 5 tasks, two threads start here
  // and each end starts one more.
  const int limit = threadCount > 0 ? std::max(1, threadCount) : INT_MAX;
  for (int started = 0; started < limit; ++started)
    if (!StartNext()) break;
}

bool TZAravoZER::StartNext() {
  std::shared_ptr<TEncoderTask> task;
  bool threaded = false;
  {
    std::lock_guard lock(stateMutex_);
    // StopTasks sets this to 0, so no further task starts after a stop.
    if (stillToStart_ <= 0) return false;
    --stillToStart_;
    threaded = threaded_;
    {
      std::lock_guard list(listMutex_);
      // A slot already let go gives no task; the start is still counted and nextIndex_ moves past
      // it.
      if (nextIndex_ < static_cast<int>(tasks_.size())) task = MadeTask(tasks_[nextIndex_]);
    }
    ++nextIndex_;
    if (task) {
      task->Started = true;
      task->WorkerDone.reset();
      // Milliseconds to microseconds: 500 gives 500000.
      task->ProgressInterval = static_cast<std::int64_t>(progressInterval_) * 1000;
    }
  }
  if (!task) return true;
  if (threaded) {
    // released runs once the thread has let go of the ended task; it pays the starts TaskEnded
    // owed this worker, so the next task starts after the ended one's memory has gone back.
    TConvertThread::Start(threads_, task, threadPriority_, [this] {
      const int owed = std::exchange(startsOwedByThisWorker, 0);
      for (int start = 0; start < owed; ++start)
        StartNext();
    });
  } else {
    // WorkerDone is set even when Execute throws, so StopTasks' wait ends.
    struct TDone {
      TEncoderTask& Task;
      ~TDone() { Task.WorkerDone.set(); }
    } done{*task};
    task->Execute();
  }
  return true;
}

void TZAravoZER::PauseTask() {
  for (auto& task : Snapshot())
    if (task->Started && !task->Finished()) task->Pause();
}

void TZAravoZER::ResumeTask() {
  for (auto& task : Snapshot())
    task->Resume();
}

void TZAravoZER::StopTask(bool waitForStop) {
  StopTasks(waitForStop, true);
}

void TZAravoZER::StopTasks(bool waitForStop, bool terminateUnstarted) {
  // A handler that a worker waits for cannot wait for that worker.
  if (handlersForWaitingWorker > 0) waitForStop = false;
  {
    std::lock_guard lock(stateMutex_);
    stillToStart_ = 0;
  }
  for (auto& task : Snapshot()) {
    if (task->Started) {
      if (task->Finished()) continue;
      task->Stop();
      // A task running on this very thread (a handler of a synchronous run)
      // ends after the handler has returned.
      if (waitForStop && !task->OnItsThread()) platform::waitPumping(task->WorkerDone);
    } else {
      if (task->Finished() || !terminateUnstarted) continue;
      // The exchange lets a single termination thread start per task, even when StopTasks runs
      // twice.
      if (!task->TerminationClaimed.exchange(true)) {
        task->TerminatorDone.reset();
        TDoTerminateThread::Start(threads_, [task] {
          struct TDone {
            TEncoderTask& Task;
            ~TDone() { Task.TerminatorDone.set(); }
          } done{*task};
          task->FinishWithoutRun({});
        });
      }
      // Waits while pumping, so main-thread deliveries the termination needs can still run.
      if (waitForStop) platform::waitPumping(task->TerminatorDone);
    }
  }
  // Slots never made get their termination events here, in list order.
  if (terminateUnstarted) EndWaitingTasks();
}

void TZAravoZER::EndWaitingTasks() {
  // A task that was never made ends without ever running: it is told as
  // such, in list order, and nothing is made for it.
  for (int index = 0;; ++index) {
    {
      std::lock_guard lock(listMutex_);
      if (index >= static_cast<int>(tasks_.size())) return;
      TTaskSlot& slot = tasks_[static_cast<std::size_t>(index)];
      if (!slot.Waiting) continue;
      // TaskEnded runs outside the lock because its delivery calls the owner's handler; the list
      // size is checked again each step since the lock is dropped in between.
      slot.Waiting.reset();
    }
    TTerminateInfo info;
    info.TaskIndex = index;
    TaskEnded(info);
  }
}

// ---- events -----------------------------------------------------------------------------

void TZAravoZER::DoTerminate(TEncoderTask* task) {
  // TaskIndex stays -1 unless the task is still found in the list.
  TTerminateInfo info{-1,
                      task->Completed() && !task->Failed(),
                      task->Failed(),
                      task->ErrorMessage(),
                      task->Started.load(),
                      task->CommittedOutputNames()};
  {
    std::lock_guard lock(listMutex_);
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
      TTaskSlot& slot = tasks_[i];
      if (slot.Task.get() != task) continue;
      info.TaskIndex = static_cast<int>(i);
      // A task made when it started is let go once it ended. Whoever runs or
      // ends it holds it until it has returned from here.
      if (slot.LetGoWhenEnded) slot.Task.reset();
      break;
    }
  }
  TaskEnded(info);
}

void TZAravoZER::TaskEnded(const TTerminateInfo& info) {
  bool threaded = false;
  bool startNext = false;
  bool endOfRun = false;
  std::uint64_t ticket = 0;
  std::uint64_t endTicket = 0;
  {
    std::lock_guard lock(terminateLock_);
    // The ticket is taken before the counts change, so events are served in the order tasks were
    // counted as ended.
    ticket = nextTicket_++;
    std::lock_guard state(stateMutex_);
    threaded = threaded_;
    ++finishedCount_;
    if (stillToStart_ <= 0) {
      // Tasks stopped outside a run end without an end-of-run event.
      if (working_ && finishedCount_ >= runTaskCount_ && !allTerminated_) {
        allTerminated_ = true;
        endOfRun = true;
        endTicket = nextTicket_++;
      }
    } else if (threaded_) {
      // Threaded runs start their next task here; a synchronous run is driven by StartTask's loop.
      startNext = true;
    }
  }
  Deliver(ticket, info, threaded);
  if (startNext) {
    // On a worker the start is owed and paid by its released callback after it lets go of the
    // task; on any other thread the next task starts now.
    if (TConvertThread::OnThisThread())
      ++startsOwedByThisWorker;
    else
      StartNext();
  }
  // The end-of-run event holds the later ticket, so it always follows this task's event.
  if (endOfRun) Deliver(endTicket, TTerminateInfo::EndOfRun(), threaded);
}

void TZAravoZER::Deliver(std::uint64_t ticket, const TTerminateInfo& info, bool ownThread) {
  // A delivery on its own thread keeps a worker from blocking on the owner's handler.
  if (ownThread)
    TDoTerminateThread::Start(threads_, [this, ticket, info] { DeliverInTurn(ticket, info); });
  else
    DeliverInTurn(ticket, info);
}

void TZAravoZER::DeliverInTurn(std::uint64_t ticket, const TTerminateInfo& info) {
  {
    std::unique_lock lock(turnMutex_);
    turnChanged_.wait(lock, [&] { return servedTicket_ == ticket; });
  }
  // Its destructor passes the turn on even when no handler is set or the handler throws, so later
  // tickets never stall.
  struct TNextTurn {
    TZAravoZER& Owner;
    ~TNextTurn() {
      {
        std::lock_guard lock(Owner.turnMutex_);
        ++Owner.servedTicket_;
      }
      Owner.turnChanged_.notify_all();
    }
  } next{*this};
  if (!OnTerminate) return;
  try {
    OnTerminate(this, info);
  } catch (const std::exception& e) {
    media::FFLogger().Log(this, media::llError, e.what());
  }
}

void TZAravoZER::DoProgress(TEncoderTask* task, const TProgressFigures& f) {
  if (!OnProgress) return;
  // One record serves every task; the lock is held until the handler returns, so another task's
  // progress waits instead of overwriting it.
  std::lock_guard lock(progressLock_);
  // -1 when the task is no longer in the list.
  progressRecord_.TaskIndex = IndexOf(task);
  progressRecord_.FileIndex = f.InputIndex;
  progressRecord_.FrameNumber = f.FrameNumber;
  // Truncated toward zero: 29.97 frames per second gives 29.
  progressRecord_.FPS = static_cast<std::int32_t>(f.FramesPerSecond);
  progressRecord_.Quality = static_cast<float>(f.Quality);
  progressRecord_.BitRate = static_cast<float>(f.BitRate);
  progressRecord_.TotalSize = f.TotalSize;
  progressRecord_.CurrentDuration = f.CurrentTime;
  progressRecord_.TotalDuration = f.TotalDuration;
  deliver(triggerInMainThread_, [this] { OnProgress(this, &progressRecord_); });
}

void TZAravoZER::DoPreviewBitmap(TEncoderTask* task, const platform::Bitmap24& bitmap,
                                 std::int64_t pts, std::int32_t frameNumber) {
  if (!OnPreviewBitmap) return;
  std::lock_guard lock(previewLock_);
  previewRecord_.TaskIndex = IndexOf(task);
  // The bitmap pointer is valid only while the handler runs.
  previewRecord_.Bitmap = &bitmap;
  previewRecord_.FrameNumber = frameNumber;
  previewRecord_.PTS = pts;
  deliver(triggerInMainThread_, [this] { OnPreviewBitmap(this, previewRecord_); });
}

bool TZAravoZER::DoCustomHookWork(TEncoderTask* task, platform::BitmapWork& work,
                                  platform::Bitmap24& bitmap, bool& stopHook, bool& update,
                                  std::int64_t pts, std::int32_t frameNumber) {
  // The result tells the caller whether a work handler was called.
  if (!OnCustomHookWork) return false;
  CallHookHandler(task, bitmap, stopHook, update, pts, frameNumber,
                  [&](PHookInfo info) { OnCustomHookWork(this, info, work); });
  return true;
}

void TZAravoZER::DoCustomHook(TEncoderTask* task, platform::Bitmap24& bitmap, bool& stopHook,
                              bool& update, std::int64_t pts, std::int32_t frameNumber) {
  if (!OnCustomHook) return;
  CallHookHandler(task, bitmap, stopHook, update, pts, frameNumber,
                  [&](PHookInfo info) { OnCustomHook(this, info); });
}

void TZAravoZER::CallHookHandler(TEncoderTask* task, platform::Bitmap24& bitmap, bool& stopHook,
                                 bool& update, std::int64_t pts, std::int32_t frameNumber,
                                 const std::function<void(PHookInfo)>& handler) {
  std::lock_guard lock(hookLock_);
  hookRecord_.TaskIndex = IndexOf(task);
  hookRecord_.Bitmap = &bitmap;
  hookRecord_.FrameNumber = frameNumber;
  hookRecord_.PTS = pts;
  hookRecord_.Update = update;
  hookRecord_.StopHook = stopHook;
  {
    // The bitmap is locked while the handler works on it.
    std::lock_guard canvas(bitmap);
    handler(&hookRecord_);
  }
  // Flags the handler changed in the record go back to the caller.
  update = hookRecord_.Update;
  stopHook = hookRecord_.StopHook;
}

}  // namespace engine
