#include "engine/component/ConvertThread.h"

#include "media/FFmpegLogger.h"
#include "platform/FreeMemory.h"

namespace engine {

void StartTrackedThread(platform::ThreadTracker& tracker, std::function<void()> fn) {
  tracker.start([fn = std::move(fn)]() mutable {
    try {
      fn();
    } catch (const std::exception& e) {
      media::FFLogger().Log(nullptr, media::llError, e.what());
    } catch (...) {
    }
  });
}

void TConvertThread::Start(platform::ThreadTracker& tracker, std::shared_ptr<TEncoderTask> task,
                           platform::ThreadPriority priority) {
  StartTrackedThread(tracker, [task = std::move(task), priority]() mutable {
    platform::setCurrentThreadPriority(priority);
    {
      struct TDone {
        TEncoderTask& Task;
        ~TDone() { Task.WorkerDone.set(); }
      } done{*task};
      try {
        task->Execute();
      } catch (const std::exception& e) {
        task->Log(media::llError, e.what());
      }
    }
    // A task that the component let go at its end goes with this last
    // reference; what its run used goes back to the system, so that a long
    // batch keeps the size of the tasks running at once.
    if (task.use_count() == 1) {
      task.reset();
      platform::ReturnFreeMemory();
    }
  });
}

void TDoTerminateThread::Start(platform::ThreadTracker& tracker, std::function<void()> fn) {
  StartTrackedThread(tracker, std::move(fn));
}

}  // namespace engine
