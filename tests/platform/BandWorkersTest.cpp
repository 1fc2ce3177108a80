#include "platform/BandWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/ManualResetEvent.h"

namespace {

using namespace std::chrono_literals;
using platform::BandWorkers;
using platform::ManualResetEvent;

// Every band runs exactly once per run, whatever the number of extra threads and
// bands, and run returns only when all of them have.
TEST(BandWorkers, EveryBandRunsOnceBeforeRunReturns) {
  for (const int extraThreads : {0, 1, 3}) {
    BandWorkers workers(extraThreads);
    for (const int bands : {1, 2, 5, 64}) {
      for (int repeat = 0; repeat < 20; ++repeat) {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(bands));
        workers.run(bands, [&](int band) {
          std::this_thread::yield();
          ++runs[static_cast<std::size_t>(band)];
        });
        for (int band = 0; band < bands; ++band)
          ASSERT_EQ(runs[static_cast<std::size_t>(band)].load(), 1)
              << extraThreads << " extra threads, band " << band << " of " << bands;
      }
    }
    EXPECT_EQ(workers.runningExtraThreads(), extraThreads);
  }
}

// An extra thread takes bands while the caller is busy with one: the first band
// taken waits until another thread has run a band.
TEST(BandWorkers, ExtraThreadsShareTheWork) {
  BandWorkers workers(1);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  ManualResetEvent otherThreadRan;
  std::atomic<bool> first{true};
  workers.run(4, [&](int) {
    const bool isFirst = first.exchange(false);
    {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    if (isFirst) {
      EXPECT_TRUE(otherThreadRan.waitFor(30s));
    } else {
      otherThreadRan.set();
    }
  });
  EXPECT_EQ(threads.size(), 2u);
}

}  // namespace
