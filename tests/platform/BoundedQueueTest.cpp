#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/BoundedQueue.h"
#include "platform/MainThread.h"

namespace {

using namespace std::chrono_literals;
using platform::BoundedQueue;

// Waits (without a fixed sleep deciding the outcome) until condition holds.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(BoundedQueue, PushWaitsForRoomAndItemsComeOutInOrder) {
  BoundedQueue<int> queue(2);
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(queue.Push(i));
      ++pushed;
    }
  });
  ASSERT_TRUE(eventually([&] { return pushed == 2; }));
  // The third push waits: nothing has been taken yet.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pushed, 2);
  std::vector<int> received;
  for (int i = 0; i < 5; ++i) {
    int item = -1;
    ASSERT_TRUE(queue.Pop(item));
    received.push_back(item);
  }
  producer.join();
  EXPECT_EQ(received, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(BoundedQueue, CloseDrainsWhatIsQueuedAbortDropsItAndWakesWaiters) {
  BoundedQueue<std::unique_ptr<int>> closed(4);
  ASSERT_TRUE(closed.Push(std::make_unique<int>(7)));
  closed.Close();
  EXPECT_FALSE(closed.Push(std::make_unique<int>(8)));
  std::unique_ptr<int> item;
  ASSERT_TRUE(closed.Pop(item));
  EXPECT_EQ(*item, 7);
  EXPECT_FALSE(closed.Pop(item));

  BoundedQueue<int> aborted(1);
  ASSERT_TRUE(aborted.Push(1));
  std::atomic<int> blockedPush{-1};
  std::thread producer([&] { blockedPush = aborted.Push(2) ? 1 : 0; });
  std::this_thread::sleep_for(20ms);
  aborted.Abort();
  producer.join();
  EXPECT_EQ(blockedPush, 0);
  int dropped = 0;
  EXPECT_FALSE(aborted.Pop(dropped));

  BoundedQueue<int> empty(1);
  std::atomic<int> blockedPop{-1};
  std::thread consumer([&] {
    int value = 0;
    blockedPop = empty.Pop(value) ? 1 : 0;
  });
  std::this_thread::sleep_for(20ms);
  empty.Abort();
  consumer.join();
  EXPECT_EQ(blockedPop, 0);
}

// The consumer hands a call to the main thread before it takes each item;
// the main thread, waiting for room, must serve it or both wait forever.
TEST(BoundedQueue, TheMainThreadServesCallsWhileItWaitsForRoom) {
  ASSERT_TRUE(platform::MainThread::isMainThread());
  BoundedQueue<int> queue(1);
  std::atomic<int> served{0};
  std::atomic<int> count{0};
  std::vector<int> received;  // the consumer's until it is joined
  std::thread consumer([&] {
    for (;;) {
      platform::MainThread::invokeSync([&] { ++served; });
      int item = 0;
      if (!queue.Pop(item)) return;
      received.push_back(item);
      ++count;
    }
  });
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(queue.Push(i));
  queue.Close();
  // The consumer's last call comes after the queue is closed.
  while (!platform::MainThread::waitPumping([&] { return count == 20 && served >= 21; }, 10ms)) {
  }
  consumer.join();
  EXPECT_EQ(received.size(), 20u);
  EXPECT_EQ(received.front(), 0);
  EXPECT_EQ(received.back(), 19);
}

}  // namespace
