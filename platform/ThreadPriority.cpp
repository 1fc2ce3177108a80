/*
 * Applies a ThreadPriority to the calling thread as a scheduling policy plus a nice value. niceFor
 * maps the level, and setCurrentThreadPriority sets both and reports any refusal.
 */
#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

int niceFor(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::Idle:
    case ThreadPriority::Normal:
      return 0;
    case ThreadPriority::Lowest:
      return 10;
    case ThreadPriority::Lower:
      return 5;
    case ThreadPriority::Higher:
      return -5;
    case ThreadPriority::Highest:
      return -10;
    case ThreadPriority::TimeCritical:
      return -15;
  }
  // Reached only for values outside the listed enumerators, which are treated as Normal.
  return 0;
}

}  // namespace

bool setCurrentThreadPriority(ThreadPriority priority) {
  sched_param param{};
  // Only Idle switches to SCHED_IDLE. param stays zero, the only static priority either policy
  // takes.
  const int policy = priority == ThreadPriority::Idle ? SCHED_IDLE : SCHED_OTHER;
  bool ok = ::pthread_setschedparam(::pthread_self(), policy, &param) == 0;
  // On Linux the nice value of a thread id applies to that thread alone.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  // Negative values need privilege. On refusal the thread goes back to nice 0; this or a failed
  // policy change makes the result false.
  if (::setpriority(PRIO_PROCESS, tid, niceFor(priority)) != 0) {
    ok = false;
    ::setpriority(PRIO_PROCESS, tid, 0);
  }
  return ok;
}

}  // namespace platform
