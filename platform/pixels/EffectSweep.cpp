/*
 * Applies colour tables in place to rows of 24-bit pixels and chooses a kernel. SweepPlain handles
 * both table forms: per-channel look-ups, or the saturation step read from the laid-out rows,
 * worked out from Tone and Saturation when those rows are absent. SweepKernels lists the kernels
 * fastest first, and Sweep fixes on the first one at its first call.
 */
#include "platform/pixels/EffectSweep.h"

#include <algorithm>

#include "platform/pixels/EffectSweepX86.h"
#include "platform/pixels/ProcessorFeatures.h"

namespace platform::pixels {
namespace {

// The saturation shape worked out from Tone and Saturation, for tables
// without their rows laid out.
bool SweepSaturationByDefinition(const TSweepTables& tables, const TSweepRows& rows) {
  const auto weight = [&](int v) { return (tables.Saturation * (v + 1)) >> 8; };
  unsigned changes = 0;
  for (int y = 0; y < rows.Count; ++y) {
    std::uint8_t* p = rows.First + y * rows.Stride;
    for (int x = 0; x < rows.Width; ++x, p += 3) {
      // Integer division: pixel (10, 20, 31) has sum 61 and third 20. With Saturation 256, W(v) is
      // v + 1, so grey is -1 and each index is -1 + c + 1 = c, leaving only the tone.
      const int third = (p[0] + p[1] + p[2]) / 3;
      const int grey = third - weight(third);
      const unsigned b = p[0];
      const unsigned g = p[1];
      const unsigned r = p[2];
      // The clamp keeps indices in the table when a saturation above 256 pushes them below 0 or
      // past 255.
      const unsigned nb = tables.Tone[std::clamp(grey + weight(p[0]), 0, 255)];
      const unsigned ng = tables.Tone[std::clamp(grey + weight(p[1]), 0, 255)];
      const unsigned nr = tables.Tone[std::clamp(grey + weight(p[2]), 0, 255)];
      // Each xor is zero only when the byte kept its value, so any set bit means something
      // changed.
      changes |= (nb ^ b) | (ng ^ g) | (nr ^ r);
      p[0] = static_cast<std::uint8_t>(nb);
      p[1] = static_cast<std::uint8_t>(ng);
      p[2] = static_cast<std::uint8_t>(nr);
    }
  }
  return changes != 0;
}

}  // namespace

bool SweepPlain(const TSweepTables& tables, const TSweepRows& rows) {
  const int width = rows.Width;
  // Every new value is xor-ed with its old one into `changes`: not zero when
  // any byte changed.
  unsigned changes = 0;
  if (tables.PerChannel) {
    const std::uint8_t* table = tables.Channel;
    // One table serves all three channels, so each row is swept as a flat run of width * 3 bytes.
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
  // Without the laid-out rows, the results are computed per pixel instead of read.
  if (tables.Rows == nullptr || tables.RowStart == nullptr)
    return SweepSaturationByDefinition(tables, rows);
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
      // The sum b + g + r runs from 0 to 765, one RowStart entry each. row[c] is then the finished
      // value for channel value c.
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

const std::vector<Kernel<SweepFunction>>& SweepKernels() {
  // The order sets the choice: Sweep takes the first entry, and plain comes last as the one that
  // runs everywhere.
  static const std::vector<Kernel<SweepFunction>> kernels = RunnableKernels<SweepFunction>({
#if TARVEX_X86_SWEEP
    {"avx512", &hasAvx512BytePermutes, &SweepAvx512}, {"avx2", &hasAvx2, &SweepAvx2},
#endif
        {"plain", &RunsEverywhere, &SweepPlain},
  });
  return kernels;
}

bool Sweep(const TSweepTables& tables, const TSweepRows& rows) {
  // Resolved once, on the first call; later calls skip the kernel list.
  static SweepFunction* const best = SweepKernels().front().Call;
  return best(tables, rows);
}

}  // namespace platform::pixels
