#pragma once

// The AVX-512 kernel of the effects sweep (byte permutes of AVX512-VBMI over
// AVX512-BW). Built only by GCC-compatible compilers for x86-64, where each
// function carries its own instruction set, so the rest of the program keeps
// running on processors without it; the kernel is used only when
// Avx512SweepUsable() says the processor has the instructions.

#include "editors/EffectSweep.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARVEX_AVX512_SWEEP 1
#else
#define TARVEX_AVX512_SWEEP 0
#endif

namespace editors {

#if TARVEX_AVX512_SWEEP
// True when the processor (and the operating system) run AVX-512 F, BW and VBMI.
bool Avx512SweepUsable();
bool SweepAvx512(const TSweepTables& tables, const TSweepRows& rows);
#endif

}  // namespace editors
