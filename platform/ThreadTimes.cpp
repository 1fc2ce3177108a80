/*
 * Reads the calling thread's CPU clock in seconds, 0 when it cannot be read.
 */
#include "platform/ThreadTimes.h"

#include <time.h>

namespace platform {

double currentThreadCpuSeconds() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
  // For example, 2 s and 500000000 ns give 2.5.
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace platform
