// The encoder component's threads (TConvertThread, TDoTerminateThread) and their tracker.
#pragma once

// The component's threads: TConvertThread runs one task; TDoTerminateThread
// delivers one termination. Both free themselves when they end; a tracker
// counts the live ones so that their owner can wait until none is left.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/component/EncoderTask.h"
#include "platform/ThreadPriority.h"

namespace engine {

class TThreadTracker {
 public:
  void Enter();
  void Leave();
  int Count() const;
  // True when no tracked thread is left within the timeout.
  bool WaitIdleFor(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  int count_ = 0;
};

// Runs fn on a new detached thread counted by the tracker.
void StartTrackedThread(const std::shared_ptr<TThreadTracker>& tracker, std::function<void()> fn);

class TConvertThread {
 public:
  // Runs the task on its own thread with the priority: the task's worker
  // done event is set when the run has ended, also after an exception.
  static void Start(const std::shared_ptr<TThreadTracker>& tracker,
                    std::shared_ptr<TEncoderTask> task, platform::ThreadPriority priority);
};

class TDoTerminateThread {
 public:
  // Runs fn on its own thread.
  static void Start(const std::shared_ptr<TThreadTracker>& tracker, std::function<void()> fn);
};

}  // namespace engine
