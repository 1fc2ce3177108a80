#include "platform/MainThread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/ManualResetEvent.h"

namespace platform {
namespace {

struct QueuedCall {
  const std::function<void()>* fn = nullptr;
  std::exception_ptr error;
  bool done = false;
};

struct State {
  std::mutex mutex;
  std::condition_variable queued;    // signalled when a call is queued
  std::condition_variable finished;  // signalled when a call has run
  std::uint64_t wakes = 0;           // counts wake() calls; queued is signalled with it
  std::deque<QueuedCall*> calls;
  std::thread::id mainThread = std::this_thread::get_id();
  std::shared_ptr<MainThread::Implementation> implementation;
};

State& state() {
  static State s;
  return s;
}

// Initialised during static initialisation, which runs in the main thread.
[[maybe_unused]] const bool kMainThreadRecorded = (state(), true);

int runQueued(std::unique_lock<std::mutex>& lock) {
  State& s = state();
  int count = 0;
  while (!s.calls.empty()) {
    QueuedCall* call = s.calls.front();
    s.calls.pop_front();
    lock.unlock();
    try {
      (*call->fn)();
    } catch (...) {
      call->error = std::current_exception();
    }
    lock.lock();
    call->done = true;
    ++count;
    s.finished.notify_all();
  }
  return count;
}

}  // namespace

bool MainThread::isMainThread() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.mainThread == std::this_thread::get_id();
}

void MainThread::makeCurrentThreadMain() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.mainThread = std::this_thread::get_id();
}

void MainThread::install(std::shared_ptr<Implementation> implementation) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.implementation = std::move(implementation);
}

void MainThread::invokeSync(const std::function<void()>& fn) {
  if (isMainThread()) {
    fn();
    return;
  }
  State& s = state();
  std::unique_lock lock(s.mutex);
  if (auto implementation = s.implementation) {
    lock.unlock();
    implementation->invokeSync(fn);
    return;
  }
  QueuedCall call;
  call.fn = &fn;
  s.calls.push_back(&call);
  s.queued.notify_all();
  s.finished.wait(lock, [&] { return call.done; });
  if (call.error) std::rethrow_exception(call.error);
}

namespace {

// The calls waiting in the installed implementation.
int runImplementationPending() {
  std::shared_ptr<MainThread::Implementation> implementation;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    implementation = s.implementation;
  }
  return implementation ? implementation->runPending() : 0;
}

}  // namespace

int MainThread::processPending() {
  if (!isMainThread()) return 0;
  int count = runImplementationPending();
  State& s = state();
  std::unique_lock lock(s.mutex);
  return count + runQueued(lock);
}

int MainThread::processPendingFor(std::chrono::milliseconds timeout) {
  if (!isMainThread()) return 0;
  if (const int count = runImplementationPending(); count > 0) return count;
  State& s = state();
  {
    std::unique_lock lock(s.mutex);
    s.queued.wait_for(lock, timeout, [&] { return !s.calls.empty(); });
    if (!s.calls.empty()) return runQueued(lock);
  }
  return runImplementationPending();
}

void MainThread::wake() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ++s.wakes;
  s.queued.notify_all();
}

bool MainThread::waitPumping(const std::function<bool()>& ready,
                             std::optional<std::chrono::milliseconds> timeout) {
  const bool pump = isMainThread();
  const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::hours(0));
  State& s = state();
  std::unique_lock lock(s.mutex);
  for (;;) {
    // Taken before the calls are served: a call queued (and its wake given)
    // while they are served, or while ready() is asked, ends the wait below
    // and is served in the next turn; a wake taken after serving would hide it.
    const std::uint64_t seen = s.wakes;
    if (pump) {
      // Calls waiting in an installed implementation (the windows' queue) are
      // served too: their workers may be what this wait waits for.
      lock.unlock();
      runImplementationPending();
      lock.lock();
      runQueued(lock);
    }
    lock.unlock();
    if (ready()) return true;
    lock.lock();
    auto woken = [&] { return s.wakes != seen || (pump && !s.calls.empty()); };
    if (!timeout) {
      s.queued.wait(lock, woken);
    } else if (!s.queued.wait_until(lock, deadline, woken)) {
      lock.unlock();
      return ready();
    }
  }
}

bool waitPumping(const ManualResetEvent& event, std::optional<std::chrono::milliseconds> timeout) {
  return MainThread::waitPumping([&] { return event.isSet(); }, timeout);
}

}  // namespace platform
