#pragma once

namespace platform {

enum class ThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };

// Applies the priority to the calling thread: Idle runs under SCHED_IDLE,
// Lowest and Lower with nice 10 and 5, Normal with nice 0. Higher levels ask
// for nice -5, -10 and -15 and fall back to 0 when the process may not raise
// its priority. Returns false when the system refused the request.
bool setCurrentThreadPriority(ThreadPriority priority);

}  // namespace platform
