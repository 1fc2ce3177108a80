#pragma once

// The vector kernels of the effects sweep for x86-64: AVX-512 (byte permutes
// of AVX512-VBMI over AVX512-BW) and AVX2. Built only by GCC-compatible
// compilers for x86-64, where each function carries its own instruction set,
// so the rest of the program keeps running on processors without them; a
// kernel is used only when its ...Usable() says the processor has the
// instructions.

#include "editors/EffectSweep.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARVEX_X86_SWEEP 1
#else
#define TARVEX_X86_SWEEP 0
#endif

namespace editors {

#if TARVEX_X86_SWEEP
// True when the processor (and the operating system) run AVX-512 F, BW and VBMI.
bool Avx512SweepUsable();
// Both shapes of the pass.
bool SweepAvx512(const TSweepTables& tables, const TSweepRows& rows);

// True when the processor (and the operating system) run AVX2.
bool Avx2SweepUsable();
// The per-channel shape; the saturation shape goes to the plain kernel.
bool SweepAvx2(const TSweepTables& tables, const TSweepRows& rows);
#endif

}  // namespace editors
