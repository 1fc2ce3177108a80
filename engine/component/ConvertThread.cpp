#include "engine/component/ConvertThread.h"

#include "media/FFmpegLogger.h"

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

void TDoTerminateThread::Start(platform::ThreadTracker& tracker, std::function<void()> fn) {
  StartTrackedThread(tracker, std::move(fn));
}

}  // namespace engine
