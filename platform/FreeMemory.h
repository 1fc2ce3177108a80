#pragma once

// Giving the memory that a finished piece of work freed back to the system.

namespace platform {

// Returns the free memory of every heap of the process to the system, so
// that the resident size after a finished task is what the next one needs,
// not the high-water mark of everything done so far. The heaps of a process
// whose threads come and go keep freed blocks scattered among live ones; a
// long batch otherwise grows with the number of tasks it ran.
void ReturnFreeMemory();

}  // namespace platform
