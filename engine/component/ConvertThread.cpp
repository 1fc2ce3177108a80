#include "engine/component/ConvertThread.h"

#include "media/FFmpegLogger.h"
#include "platform/FreeMemory.h"

namespace engine {
namespace {

thread_local bool onConvertThread = false;

}  // namespace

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
                           platform::ThreadPriority priority, std::function<void()> released) {
  StartTrackedThread(tracker,
                     [task = std::move(task), priority, released = std::move(released)]() mutable {
                       onConvertThread = true;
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
                       task.reset();
                       onConvertThread = false;
                       if (released) released();
                     });
}

bool TConvertThread::OnThisThread() {
  return onConvertThread;
}

void TDoTerminateThread::Start(platform::ThreadTracker& tracker, std::function<void()> fn) {
  StartTrackedThread(tracker, std::move(fn));
}

}  // namespace engine
