#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Synchronous hand-over of work to the program's main thread.
//
// A worker calls invokeSync(fn): fn runs in the main thread while the worker
// waits; called in the main thread, fn runs at once. The GUI installs an
// implementation on its event loop; without one the built-in queue is used,
// and the main thread must pump it with processPending() while it waits for
// workers. An exception thrown by fn reaches the caller of invokeSync.
class MainThread {
 public:
  class Implementation {
   public:
    virtual ~Implementation() = default;
    // Runs fn in the main thread and returns when it has run. Never called
    // from the main thread itself.
    virtual void invokeSync(const std::function<void()>& fn) = 0;
    // Runs, in the main thread, the calls that are waiting for it. The main
    // thread calls this when it waits for workers outside its event loop
    // (processPending), so that a worker waiting in invokeSync is served
    // instead of deadlocking. Returns how many ran.
    virtual int runPending() { return 0; }
  };

  static void invokeSync(const std::function<void()>& fn);

  // Runs every call queued on the built-in queue. Returns how many ran.
  // Only the main thread pumps; elsewhere this does nothing.
  static int processPending();

  // Waits up to timeout for a queued call and runs what is queued.
  static int processPendingFor(std::chrono::milliseconds timeout);

  // Waits until ready() holds or the timeout (none: no limit) has passed,
  // and returns ready(). In the main thread the queued calls run meanwhile.
  // ready is tested again after each queued call and after each wake(), so
  // whatever makes it true must call wake() (ManualResetEvent::set and the
  // thread tracker do).
  static bool waitPumping(const std::function<bool()>& ready,
                          std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Wakes every waitPumping to test its condition again.
  static void wake();

  static bool isMainThread();

  // Declares the calling thread the main thread. The thread that starts the
  // program is the main thread until this is called.
  static void makeCurrentThreadMain();

  // Installs (or with nullptr removes) the implementation used instead of
  // the built-in queue.
  static void install(std::shared_ptr<Implementation> implementation);
};

class ManualResetEvent;

// Waits for the event, running the main thread's queued calls meanwhile when
// called in the main thread. True when the event is set.
bool waitPumping(const ManualResetEvent& event,
                 std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace platform
