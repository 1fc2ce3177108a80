#pragma once

// Threads that their owner can wait for: each runs one function; the tracker
// counts it as live until the function has returned, and joins it (the
// finished ones whenever a new one starts, every one in waitIdle and in the
// destructor). No thread outlives its tracker.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

class ThreadTracker {
 public:
  ThreadTracker() = default;
  ThreadTracker(const ThreadTracker&) = delete;
  ThreadTracker& operator=(const ThreadTracker&) = delete;
  // Waits for every thread (pumping in the main thread) and joins it. Never
  // called on one of the tracker's own threads.
  ~ThreadTracker();

  // Runs fn on a new thread. An exception leaving fn ends the program, as on
  // any thread; callers that expect one catch it inside fn.
  void start(std::function<void()> fn);

  // Live threads (started and not yet returned from their function).
  int count() const;
  // True when the calling thread is one of the tracker's.
  bool ownsCurrentThread() const;

  // Waits until no thread other than the calling one is live (running the
  // main thread's queued calls meanwhile in the main thread) and joins the
  // finished ones. False when the timeout passed first.
  bool waitIdle(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

 private:
  struct Entry {
    std::thread thread;
    std::thread::id id;
    bool finished = false;
  };
  void joinFinished();
  bool idleExceptCaller() const;  // under mutex_

  mutable std::mutex mutex_;
  std::list<Entry> threads_;  // guarded by mutex_
};

}  // namespace platform
