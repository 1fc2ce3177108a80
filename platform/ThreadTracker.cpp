#include "platform/ThreadTracker.h"

#include <vector>

#include "platform/MainThread.h"

namespace platform {

ThreadTracker::~ThreadTracker() {
  waitIdle();
}

void ThreadTracker::start(std::function<void()> fn) {
  joinFinished();
  std::lock_guard lock(mutex_);
  Entry& entry = threads_.emplace_back();
  try {
    // The new thread waits for mutex_ before it touches its entry, so the
    // entry is complete when it does.
    entry.thread = std::thread([this, &entry, fn = std::move(fn)]() mutable {
      fn();
      fn = nullptr;  // whatever fn holds is released before the thread counts as ended
      {
        std::lock_guard lock(mutex_);
        entry.finished = true;
      }
      MainThread::wake();
    });
    entry.id = entry.thread.get_id();
  } catch (...) {
    threads_.pop_back();
    throw;
  }
}

int ThreadTracker::count() const {
  std::lock_guard lock(mutex_);
  int live = 0;
  for (const Entry& entry : threads_)
    if (!entry.finished) ++live;
  return live;
}

bool ThreadTracker::ownsCurrentThread() const {
  std::lock_guard lock(mutex_);
  const auto self = std::this_thread::get_id();
  for (const Entry& entry : threads_)
    if (entry.id == self) return true;
  return false;
}

bool ThreadTracker::idleExceptCaller() const {
  const auto self = std::this_thread::get_id();
  for (const Entry& entry : threads_)
    if (!entry.finished && entry.id != self) return false;
  return true;
}

bool ThreadTracker::waitIdle(std::optional<std::chrono::milliseconds> timeout) {
  const bool idle = MainThread::waitPumping(
      [this] {
        std::lock_guard lock(mutex_);
        return idleExceptCaller();
      },
      timeout);
  joinFinished();
  return idle;
}

void ThreadTracker::joinFinished() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mutex_);
    const auto self = std::this_thread::get_id();
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->finished && it->id != self) {
        done.push_back(std::move(it->thread));
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // A finished thread has only its return left to do.
  for (std::thread& thread : done)
    thread.join();
}

}  // namespace platform
