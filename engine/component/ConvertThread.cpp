#include "engine/component/ConvertThread.h"

#include <thread>

#include "media/FFmpegLogger.h"

namespace engine {

void TThreadTracker::Enter() {
  std::lock_guard lock(mutex_);
  ++count_;
}

void TThreadTracker::Leave() {
  std::lock_guard lock(mutex_);
  if (--count_ == 0) idle_.notify_all();
}

int TThreadTracker::Count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

bool TThreadTracker::WaitIdleFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return count_ == 0; });
}

void StartTrackedThread(const std::shared_ptr<TThreadTracker>& tracker, std::function<void()> fn) {
  tracker->Enter();
  try {
    std::thread([tracker, fn = std::move(fn)]() mutable {
      try {
        fn();
      } catch (const std::exception& e) {
        media::FFLogger().Log(nullptr, media::llError, e.what());
      } catch (...) {
      }
      fn = nullptr;  // whatever fn holds is released before the thread counts as ended
      tracker->Leave();
    }).detach();
  } catch (...) {
    tracker->Leave();
    throw;
  }
}

void TConvertThread::Start(const std::shared_ptr<TThreadTracker>& tracker,
                           std::shared_ptr<TEncoderTask> task, platform::ThreadPriority priority) {
  StartTrackedThread(tracker, [task = std::move(task), priority]() mutable {
    platform::setCurrentThreadPriority(priority);
    struct TDone {
      TEncoderTask& Task;
      ~TDone() { Task.WorkerDone.set(); }
    } done{*task};
    try {
      task->Execute();
    } catch (const std::exception& e) {
      task->Log(media::llError, e.what());
    }
  });
}

void TDoTerminateThread::Start(const std::shared_ptr<TThreadTracker>& tracker,
                               std::function<void()> fn) {
  StartTrackedThread(tracker, std::move(fn));
}

}  // namespace engine
