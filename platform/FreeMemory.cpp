#include "platform/FreeMemory.h"

#include <malloc.h>

namespace platform {

void ReturnFreeMemory() {
  // Keeps no pad at the top of the heap; also releases whole free pages in
  // the middle of each heap.
  ::malloc_trim(0);
}

}  // namespace platform
