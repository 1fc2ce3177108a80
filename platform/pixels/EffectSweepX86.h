#pragma once

// The vector kernels of the effects sweep for x86-64: AVX-512 (byte permutes
// of AVX512-VBMI over AVX512-BW) and AVX2. Built only by GCC-compatible
// compilers for x86-64, where each function carries its own instruction set,
// so the rest of the program keeps running on processors without them; a
// kernel is called only where platform/pixels/ProcessorFeatures.h says the
// processor has its instructions.

#include "platform/pixels/EffectSweep.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARVEX_X86_SWEEP 1
#else
#define TARVEX_X86_SWEEP 0
#endif

namespace platform::pixels {

#if TARVEX_X86_SWEEP
// Both shapes of the pass; needs hasAvx512BytePermutes().
bool SweepAvx512(const TSweepTables& tables, const TSweepRows& rows);
// The per-channel shape; the saturation shape goes to the plain kernel.
// Needs hasAvx2().
bool SweepAvx2(const TSweepTables& tables, const TSweepRows& rows);
#endif

}  // namespace platform::pixels
