#pragma once

// What the processor (and the operating system, which must save the wider
// registers) offers the pixel kernels' vector code. Each answer is asked once
// and kept; on other processors and compilers every answer is no.

namespace platform::pixels {

// AVX-512 F, BW and VBMI: 512-bit registers, 16-bit lanes and byte permutes.
bool hasAvx512BytePermutes();
// What x86-64-v4 adds for the compiler's own vector code: AVX-512 F, BW, CD,
// DQ and VL, over AVX2, FMA and BMI.
bool hasX86_64v4();
// AVX2.
bool hasAvx2();
// SSSE3 (byte shuffles).
bool hasSsse3();

}  // namespace platform::pixels
