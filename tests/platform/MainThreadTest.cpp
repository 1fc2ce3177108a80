/*
 * Tests for MainThread. A call that a worker passes to invokeSync runs on the main thread while
 * the worker waits, and the main thread must pump the queue with processPendingFor for it to run.
 * A call made on the main thread runs at once, an exception thrown by the call reaches the worker
 * that made it, and an installed Implementation takes over from the built-in queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/MainThread.h"

namespace {

using namespace std::chrono_literals;
using platform::MainThread;

// Pumps the built-in queue until done is true.
void pumpUntil(const std::atomic<bool>& done) {
  // Pumps in 10 ms slices so that done is checked again between slices.
  while (!done)
    MainThread::processPendingFor(10ms);
}

TEST(MainThread, WorkerCallRunsInMainThreadWhileWorkerWaits) {
  ASSERT_TRUE(MainThread::isMainThread());
  const auto mainId = std::this_thread::get_id();
  std::atomic<bool> done{false};
  std::thread::id ranOn;
  bool workerWasWaiting = false;
  std::atomic<bool> returned{false};

  std::thread worker([&] {
    EXPECT_FALSE(MainThread::isMainThread());
    MainThread::invokeSync([&] {
      ranOn = std::this_thread::get_id();
      // returned is set only after invokeSync comes back, so false here proves the worker was
      // still blocked inside it.
      workerWasWaiting = !returned;
    });
    returned = true;
    done = true;
  });
  pumpUntil(done);
  worker.join();
  EXPECT_EQ(ranOn, mainId);
  EXPECT_TRUE(workerWasWaiting);
}

TEST(MainThread, CallInMainThreadRunsAtOnce) {
  int calls = 0;
  MainThread::invokeSync([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  // The direct call queued nothing, so there is nothing left to process.
  EXPECT_EQ(MainThread::processPending(), 0);
}

TEST(MainThread, ExceptionReachesTheCaller) {
  std::atomic<bool> done{false};
  std::string caught;
  std::thread worker([&] {
    try {
      // The exception is thrown on the main thread while it pumps, and is caught here on the
      // worker.
      MainThread::invokeSync([] { throw std::runtime_error("handler failed"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    done = true;
  });
  pumpUntil(done);
  worker.join();
  EXPECT_EQ(caught, "handler failed");
}

TEST(MainThread, CallsFromSeveralWorkersAllRunOnce) {
  std::atomic<int> finished{0};
  int sum = 0;  // touched only in the main thread
  std::vector<std::thread> workers;
  for (int i = 1; i <= 4; ++i) {
    workers.emplace_back([&, i] {
      for (int k = 0; k < 25; ++k)
        MainThread::invokeSync([&] { sum += i; });
      ++finished;
    });
  }
  while (finished < 4)
    MainThread::processPendingFor(5ms);
  for (auto& w : workers)
    w.join();
  // 25 calls each from workers 1 to 4 give 25 × 10 = 250.
  EXPECT_EQ(sum, 25 * (1 + 2 + 3 + 4));
}

TEST(MainThread, InstalledImplementationReplacesTheQueue) {
  struct Inline : MainThread::Implementation {
    std::atomic<int> calls{0};
    void invokeSync(const std::function<void()>& fn) override {
      ++calls;
      fn();
    }
  };
  auto implementation = std::make_shared<Inline>();
  MainThread::install(implementation);
  bool ran = false;
  std::thread worker([&] { MainThread::invokeSync([&] { ran = true; }); });
  worker.join();  // no pumping needed
  // The implementation is removed before the checks so that later tests in the process do not run
  // with Inline installed.
  MainThread::install(nullptr);
  EXPECT_TRUE(ran);
  EXPECT_EQ(implementation->calls, 1);
}

}  // namespace
