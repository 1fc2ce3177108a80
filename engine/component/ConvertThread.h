// The encoder component's threads (TConvertThread, TDoTerminateThread) and their tracker.
#pragma once

// The component's threads: TConvertThread runs one task; TDoTerminateThread
// delivers one termination. Both run on the component's thread tracker, which
// its owner waits for before it goes.

#include <functional>
#include <memory>

#include "engine/component/EncoderTask.h"
#include "platform/ThreadPriority.h"
#include "platform/ThreadTracker.h"

namespace engine {

// Runs fn on a new thread of the tracker; an exception leaving fn is logged.
void StartTrackedThread(platform::ThreadTracker& tracker, std::function<void()> fn);

class TConvertThread {
 public:
  // Runs the task on its own thread with the priority: the task's worker
  // done event is set when the run has ended, also after an exception.
  // `released` is called on that thread at its very end, once the thread
  // has let go of the task (and given back the memory of a task that went
  // with it).
  static void Start(platform::ThreadTracker& tracker, std::shared_ptr<TEncoderTask> task,
                    platform::ThreadPriority priority, std::function<void()> released);
  // True on a TConvertThread until it calls `released`.
  static bool OnThisThread();
};

class TDoTerminateThread {
 public:
  // Runs fn on its own thread.
  static void Start(platform::ThreadTracker& tracker, std::function<void()> fn);
};

}  // namespace engine
