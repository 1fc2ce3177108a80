/*
 * Guards a flag with a mutex and a condition variable; waits use the flag as their predicate, so
 * spurious wakeups and a set that comes before the wait are both handled.
 */
#include "platform/ManualResetEvent.h"

#include "platform/MainThread.h"

namespace platform {

void ManualResetEvent::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  // A pumping wait on this event tests it again.
  MainThread::wake();
}

void ManualResetEvent::reset() {
  std::lock_guard lock(mutex_);
  // Wakes nobody; waiters only ever wait for the set state.
  set_ = false;
}

bool ManualResetEvent::isSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

void ManualResetEvent::wait() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return set_; });
}

bool ManualResetEvent::waitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return set_; });
}

}  // namespace platform
