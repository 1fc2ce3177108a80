#include "platform/ThreadTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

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
  EXPECT_EQ(held.use_count(), 1);  // the functions (and what they held) are gone
}

TEST(ThreadTracker, MainThreadWaitRunsTheCallsItsThreadsHandOver) {
  ASSERT_TRUE(MainThread::isMainThread());
  ThreadTracker tracker;
  std::thread::id ranOn;
  tracker.start([&] { MainThread::invokeSync([&] { ranOn = std::this_thread::get_id(); }); });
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
  EXPECT_FALSE(platform::waitPumping(never, 10ms));
}

TEST(MainThreadWait, ConditionWaitIsWokenByWake) {
  std::atomic<bool> ready{false};
  std::thread worker([&] {
    ready = true;
    MainThread::wake();
  });
  EXPECT_TRUE(MainThread::waitPumping([&] { return ready.load(); }));
  worker.join();
}

}  // namespace
