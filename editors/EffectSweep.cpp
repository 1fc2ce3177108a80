#include "editors/EffectSweep.h"

#include "editors/EffectSweepX86.h"

namespace editors {

bool SweepPlain(const TSweepTables& tables, const TSweepRows& rows) {
  const int width = rows.Width;
  // Every new value is xor-ed with its old one into `changes`: not zero when
  // any byte changed.
  unsigned changes = 0;
  if (tables.PerChannel) {
    const std::uint8_t* table = tables.Channel;
    const int bytes = width * 3;
    for (int y = 0; y < rows.Count; ++y) {
      std::uint8_t* p = rows.First + y * rows.Stride;
      for (int i = 0; i < bytes; ++i) {
        const std::uint8_t value = table[p[i]];
        changes |= value ^ p[i];
        p[i] = value;
      }
    }
    return changes != 0;
  }
  const std::uint8_t* results = tables.Rows;
  const std::int32_t* rowStart = tables.RowStart;
  for (int y = 0; y < rows.Count; ++y) {
    std::uint8_t* p = rows.First + y * rows.Stride;
    for (int x = 0; x < width; ++x, p += 3) {
      // The channels are read before any is written, so that the stores need
      // not be followed by loads of what they may have changed.
      const unsigned b = p[0];
      const unsigned g = p[1];
      const unsigned r = p[2];
      const std::uint8_t* row = results + rowStart[b + g + r];
      const unsigned nb = row[b];
      const unsigned ng = row[g];
      const unsigned nr = row[r];
      changes |= (nb ^ b) | (ng ^ g) | (nr ^ r);
      p[0] = static_cast<std::uint8_t>(nb);
      p[1] = static_cast<std::uint8_t>(ng);
      p[2] = static_cast<std::uint8_t>(nr);
    }
  }
  return changes != 0;
}

const std::vector<TNamedSweepKernel>& VectorSweepKernels() {
  // Asked once: the answer cannot change while the program runs.
  static const std::vector<TNamedSweepKernel> kernels = [] {
    std::vector<TNamedSweepKernel> usable;
#if TARVEX_X86_SWEEP
    if (Avx512SweepUsable()) usable.push_back({"avx512", &SweepAvx512});
    if (Avx2SweepUsable()) usable.push_back({"avx2", &SweepAvx2});
#endif
    return usable;
  }();
  return kernels;
}

TSweepKernel BestSweepKernel() {
  static const TSweepKernel kernel =
      VectorSweepKernels().empty() ? &SweepPlain : VectorSweepKernels().front().Kernel;
  return kernel;
}

}  // namespace editors
