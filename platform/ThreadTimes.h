#pragma once

namespace platform {

// CPU time the calling thread has used so far, user and system, in seconds.
double currentThreadCpuSeconds();

}  // namespace platform
