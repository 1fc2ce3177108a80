#pragma once

// What the processor (and the operating system, which must save the wider
// registers) offers the program's hand-written vector code. Each answer is
// asked once and kept; on other processors and compilers every answer is no.

namespace platform {

// AVX-512 F, BW and VBMI: 512-bit registers, 16-bit lanes and byte permutes.
bool hasAvx512BytePermutes();
// AVX2.
bool hasAvx2();

}  // namespace platform
