/*
 * Answers, once per process, which x86 vector instruction sets the pixel kernels may use: each
 * question runs the compiler's processor check in a function-local static on its first call and
 * keeps the result. Other processors and compilers answer no to all four.
 */
#include "platform/pixels/ProcessorFeatures.h"

namespace platform::pixels {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

bool hasAvx512BytePermutes() {
  static const bool has = [] {
    // Fills the data __builtin_cpu_supports reads, in case this runs before the runtime's own
    // initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
  }();
  return has;
}

// Every feature named in the clang list of TARVEX_X86_64_V4 must be present.
bool hasX86_64v4() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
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

bool hasSsse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}

#else

// Every answer no leaves only kernels whose question is RunsEverywhere.
bool hasAvx512BytePermutes() {
  return false;
}

bool hasX86_64v4() {
  return false;
}

bool hasAvx2() {
  return false;
}

bool hasSsse3() {
  return false;
}

#endif

}  // namespace platform::pixels
