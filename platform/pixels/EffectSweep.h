#pragma once

// The effects sweep: rows of 24-bit pixels through colour tables, in place.
// One kernel in plain C++ that runs everywhere, and vector kernels for
// processors with AVX-512 byte permutes or with AVX2; the fastest one the
// processor runs is chosen once per process (platform/pixels/Kernels.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pixels/ColourTables.h"
#include "platform/pixels/Kernels.h"

namespace platform::pixels {

// The tables a sweep reads; whoever sweeps owns them. The AVX-512 kernel
// works the saturation shape out from Tone and Saturation (0..512; outside
// that range it hands the rows to the plain one).
using TSweepTables = ColourTables;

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
using SweepFunction = bool(const TSweepTables& tables, const TSweepRows& rows);
bool Sweep(const TSweepTables& tables, const TSweepRows& rows);

// Plain C++, for every processor: the last of SweepKernels().
bool SweepPlain(const TSweepTables& tables, const TSweepRows& rows);

// The kernels this processor runs, fastest first, the plain one last; their
// results equal SweepPlain's byte for byte. Sweep calls the first.
const std::vector<Kernel<SweepFunction>>& SweepKernels();

}  // namespace platform::pixels
