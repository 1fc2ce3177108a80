#pragma once

// The inner loop of the effects pass: rows of 24-bit pixels through the
// pass's look-up tables. One kernel in plain C++ that runs everywhere, and
// vector kernels for processors with AVX-512 byte permutes or with AVX2; the
// fastest one the processor runs is chosen once per process.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ColourTables.h"

namespace editors {

// The tables a sweep reads; the effects pass owns them. The AVX-512 kernel
// works the saturation shape out from Tone and Saturation (0..512; outside
// that range it hands the rows to the plain one).
using TSweepTables = platform::ColourTables;

// Count rows of Width pixels (3 bytes each, blue first), the first at First,
// each Stride bytes after the one before. Bytes past a row's pixels are not
// touched.
struct TSweepRows {
  std::uint8_t* First = nullptr;
  std::ptrdiff_t Stride = 0;
  int Width = 0;
  int Count = 0;
};

// Replaces the pixels of rows through tables; true when any byte changed.
using TSweepKernel = bool (*)(const TSweepTables& tables, const TSweepRows& rows);

// Plain C++, for every processor.
bool SweepPlain(const TSweepTables& tables, const TSweepRows& rows);

struct TNamedSweepKernel {
  const char* Name;
  TSweepKernel Kernel;
};

// The vector kernels this processor runs, fastest first; empty when it has
// none of their instructions or this build has none. Their results equal
// SweepPlain's byte for byte.
const std::vector<TNamedSweepKernel>& VectorSweepKernels();

// The fastest kernel this processor runs: the first vector kernel when there
// is one, else the plain one.
TSweepKernel BestSweepKernel();

}  // namespace editors
