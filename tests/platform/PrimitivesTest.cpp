/*
 * Tests small platform primitives: a manual-reset event, the padded rows of a 24-bit bitmap,
 * per-thread priority changes, floating-point exception masking inside a scope, and a scope guard.
 * Each test checks both the effect and where it stops: the event stays set until reset, copies of
 * a bitmap don't share pixels, priority changes touch only the worker thread, and the exception
 * mask comes back once the setup object ends.
 */
#include <gtest/gtest.h>

#include <fenv.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>
#include <thread>

#include "platform/Bitmap24.h"
#include "platform/FloatingPoint.h"
#include "platform/ManualResetEvent.h"
#include "platform/ScopeGuard.h"
#include "platform/ThreadPriority.h"

namespace {

using namespace std::chrono_literals;

TEST(ManualResetEvent, TimesOutUnsetStaysSetUntilReset) {
  platform::ManualResetEvent event;
  // The event is not set yet, so the timed wait gives up after 20 ms and returns false.
  EXPECT_FALSE(event.waitFor(20ms));
  std::thread setter([&] { event.set(); });
  event.wait();
  setter.join();
  EXPECT_TRUE(event.waitFor(0ms));
  EXPECT_TRUE(event.waitFor(0ms));  // manual reset: still set
  event.reset();
  EXPECT_FALSE(event.isSet());
  EXPECT_FALSE(event.waitFor(5ms));
}

TEST(Bitmap24, RowsArePaddedToFourBytes) {
  struct Case {
    int width;
    int stride;
  };
  // The stride is three bytes per pixel, rounded up to a multiple of four: width 5 needs 15 bytes
  // and is padded to 16, while width 4 needs exactly 12.
  for (Case c : {Case{1, 4}, Case{2, 8}, Case{3, 12}, Case{4, 12}, Case{5, 16}, Case{320, 960}}) {
    platform::Bitmap24 bitmap(c.width, 3);
    EXPECT_EQ(bitmap.stride(), c.stride) << "width " << c.width;
    EXPECT_EQ(bitmap.byteSize(), static_cast<size_t>(c.stride) * 3);
    EXPECT_EQ(bitmap.scanLine(2) - bitmap.scanLine(0), 2 * c.stride);
  }
}

TEST(Bitmap24, FillWritesBlueGreenRedAndCopiesAreIndependent) {
  platform::Bitmap24 bitmap(3, 2);
  bitmap.fill(10, 20, 30);
  // This points at the third pixel of the second row, 2 * 3 bytes into it; the bytes follow the
  // blue, green, red order passed to fill.
  const std::uint8_t* last = bitmap.scanLine(1) + 2 * 3;
  EXPECT_EQ(last[0], 10);
  EXPECT_EQ(last[1], 20);
  EXPECT_EQ(last[2], 30);
  platform::Bitmap24 copy = bitmap;
  copy.scanLine(0)[0] = 99;
  EXPECT_EQ(bitmap.scanLine(0)[0], 10);
  platform::Bitmap24 moved = std::move(copy);
  EXPECT_EQ(moved.scanLine(0)[0], 99);
  // The moved-from bitmap is left empty.
  EXPECT_TRUE(copy.empty());
}

TEST(ThreadPriority, LowerAndIdleApplyToTheCallingThreadOnly) {
  // With PRIO_PROCESS and a thread id from gettid, getpriority reads that one thread's nice value.
  const int mainNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  // Setting nice 5 from a higher nice value would raise the priority, which an unprivileged thread
  // may not do.
  if (mainNice > 5 && ::geteuid() != 0) GTEST_SKIP() << "runs niced above 5 without privileges";
  std::thread worker([] {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    EXPECT_TRUE(platform::setCurrentThreadPriority(platform::ThreadPriority::Lower));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), 5);
    EXPECT_TRUE(platform::setCurrentThreadPriority(platform::ThreadPriority::Lowest));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), 10);
    EXPECT_TRUE(platform::setCurrentThreadPriority(platform::ThreadPriority::Idle));
    // Idle changes the scheduling policy rather than the nice value.
    EXPECT_EQ(::sched_getscheduler(0), SCHED_IDLE);
  });
  worker.join();
  // The main thread keeps both its policy and its nice value.
  EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))), mainNice);
}

TEST(FloatingPoint, ExceptionsMaskedInsideAndRestoredAfter) {
  ::feenableexcept(FE_DIVBYZERO);
  {
    platform::FloatingPointSetup setup;
    // Zero means no floating-point exception traps while the setup object lives.
    EXPECT_EQ(::fegetexcept(), 0);
    volatile double zero = 0.0;
    EXPECT_TRUE(std::isinf(1.0 / zero));  // would trap with the exception enabled
    EXPECT_TRUE(std::isnan(zero / zero));
  }
  // Leaving the scope enables the divide-by-zero trap again, as before.
  EXPECT_EQ(::fegetexcept(), FE_DIVBYZERO);
  ::fedisableexcept(FE_ALL_EXCEPT);
}

}  // namespace

TEST(ScopeGuardTest, RunsAtScopeEndUnlessDismissed) {
  int runs = 0;
  {
    auto guard = platform::ScopeGuard([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
  {
    auto guard = platform::ScopeGuard([&] { ++runs; });
    guard.Dismiss();
  }
  EXPECT_EQ(runs, 1);
  // The guard also runs during unwinding when an exception leaves its scope.
  try {
    auto guard = platform::ScopeGuard([&] { ++runs; });
    throw std::runtime_error("failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 2);
}
