/*
 * Tests ThreadTracker, which starts threads and waits for them, together with the main thread's
 * pumping waits. While the main thread waits on the tracker or on an event, it keeps running the
 * calls workers hand over through MainThread::invokeSync, so a worker blocked on such a call can
 * still finish. The tests also check that waitIdle waits until each function has been released,
 * and that a tracked thread waiting for the others leaves itself out. The last test swaps in a
 * queue as the main thread's implementation to check that a call queued right after a serve is
 * still run.
 */
#include "platform/ThreadTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/MainThread.h"
#include "platform/ManualResetEvent.h"

namespace {

using namespace std::chrono_literals;
using platform::MainThread;
using platform::ManualResetEvent;
using platform::ThreadTracker;

TEST(ThreadTracker, WaitIdleReturnsOnceEveryThreadHasEndedAndReleasedItsFunction) {
  ThreadTracker tracker;
  ManualResetEvent go;
  // Each thread's function holds a copy of this pointer, so the use count shows when the functions
  // have been destroyed.
  auto held = std::make_shared<int>(0);
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i)
    tracker.start([&, held] {
      go.wait();
      ++ran;
    });
  EXPECT_EQ(tracker.count(), 3);
  EXPECT_FALSE(tracker.waitIdle(20ms));  // they wait for go
  go.set();
  EXPECT_TRUE(tracker.waitIdle());
  EXPECT_EQ(ran, 3);
  EXPECT_EQ(tracker.count(), 0);
  // A count of 1 means only this local is left.
  EXPECT_EQ(held.use_count(), 1);  // the functions (and what they held) are gone
}

TEST(ThreadTracker, MainThreadWaitRunsTheCallsItsThreadsHandOver) {
  ASSERT_TRUE(MainThread::isMainThread());
  ThreadTracker tracker;
  std::thread::id ranOn;
  tracker.start([&] { MainThread::invokeSync([&] { ranOn = std::this_thread::get_id(); }); });
  // The worker blocks in invokeSync until the main thread runs the call, so waitIdle has to serve
  // it while waiting; ranOn shows where it ran.
  EXPECT_TRUE(tracker.waitIdle(10000ms));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(ThreadTracker, AThreadWaitingForTheOthersDoesNotWaitForItself) {
  ThreadTracker tracker;
  ManualResetEvent otherMayEnd;
  std::atomic<bool> waited{false};
  tracker.start([&] { otherMayEnd.wait(); });
  tracker.start([&] {
    EXPECT_TRUE(tracker.ownsCurrentThread());
    otherMayEnd.set();
    // Called from a tracked thread, waitIdle waits only for the other thread and returns true once
    // that one ends.
    waited = tracker.waitIdle(10000ms);
  });
  EXPECT_FALSE(tracker.ownsCurrentThread());
  EXPECT_TRUE(tracker.waitIdle());
  EXPECT_TRUE(waited);
}

TEST(ThreadTracker, DestructionWaitsForTheThreads) {
  std::atomic<bool> finished{false};
  {
    ThreadTracker tracker;
    tracker.start([&] {
      MainThread::invokeSync([] {});  // needs the main thread to pump
      finished = true;
    });
  }
  // The destructor waited for the thread, and served its invokeSync call while doing so, since the
  // thread could not finish otherwise.
  EXPECT_TRUE(finished);
}

TEST(MainThreadWait, PumpingWaitEndsWhenTheEventIsSetFromAnotherThread) {
  ManualResetEvent event;
  int calls = 0;
  std::thread worker([&] {
    MainThread::invokeSync([&] { ++calls; });
    event.set();
  });
  EXPECT_TRUE(platform::waitPumping(event));
  worker.join();
  EXPECT_EQ(calls, 1);
  ManualResetEvent never;
  // An event that is never set makes the wait return false after the timeout.
  EXPECT_FALSE(platform::waitPumping(never, 10ms));
}

TEST(MainThreadWait, ConditionWaitIsWokenByWake) {
  std::atomic<bool> ready{false};
  std::thread worker([&] {
    ready = true;
    // wake makes the waiting main thread check its condition again.
    MainThread::wake();
  });
  EXPECT_TRUE(MainThread::waitPumping([&] { return ready.load(); }));
  worker.join();
}

// The windows' queue of worker calls: a worker queues its call, then wakes
// the main thread. Here the call arrives at the worst moment, right after a
// waiting main thread has found the queue empty; the wait must still serve it.
TEST(MainThreadWait, ACallQueuedWhileTheWaitServesTheQueueIsServed) {
  struct Queue : MainThread::Implementation {
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
    std::function<void()> afterFirstServe;
    void invokeSync(const std::function<void()>&) override {}
    // All queued calls are taken under the lock and run outside it; the return value is how many
    // ran.
    int runPending() override {
      std::deque<std::function<void()>> now;
      {
        std::lock_guard lock(mutex);
        now.swap(calls);
      }
      for (auto& call : now)
        call();
      // std::exchange clears the hook before calling it, so it runs after the first serve only.
      if (afterFirstServe) std::exchange(afterFirstServe, nullptr)();
      return static_cast<int>(now.size());
    }
  };
  auto queue = std::make_shared<Queue>();
  std::atomic<bool> ran{false};
  queue->afterFirstServe = [&] {
    std::thread worker([&] {
      {
        std::lock_guard lock(queue->mutex);
        queue->calls.push_back([&] { ran = true; });
      }
      MainThread::wake();
    });
    // Joining here means the call is queued and wake is sent before this serve returns, after it
    // has already taken the queue.
    worker.join();
  };
  MainThread::install(queue);
  const bool served = MainThread::waitPumping([&] { return ran.load(); }, 10000ms);
  // The queue is removed before the expectations are checked.
  MainThread::install(nullptr);
  EXPECT_TRUE(served);
  EXPECT_TRUE(ran);
}

}  // namespace
