/*
 * Reports which vector instruction sets the processor offers, each asked once and kept in a
 * function-local static. Builds other than x86-64 with GCC or Clang answer false.
 */
#include "platform/ProcessorFeatures.h"

namespace platform {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

bool hasAvx512BytePermutes() {
  static const bool has = [] {
    // Initialises the data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
  }();
  return has;
}

bool hasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

#else

bool hasAvx512BytePermutes() {
  return false;
}

bool hasAvx2() {
  return false;
}

#endif

}  // namespace platform
