#pragma once

// A change of colours in which each pixel's new colour depends on that pixel
// alone, given as look-up tables: what the picture effects make of their
// settings, in a form that any code converting pixels can apply.

#include <cstdint>

namespace platform::pixels {

// PerChannel: every channel value c (blue, green and red alike) becomes
// Channel[c].
// Otherwise a pixel (b, g, r) with sum s = b + g + r has each channel value c
// replaced by Tone[clamp(s/3 - W(s/3) + W(c), 0, 255)] with the saturation
// weight W(v) = (Saturation * (v + 1)) >> 8. The same results may also be
// laid out ready to read: Rows holds 256 results per grey offset, the row of
// sum s starting at Rows + RowStart[s]; without them (null) the kernels work
// the results out from Tone and Saturation.
struct ColourTables {
  bool PerChannel = true;
  const std::uint8_t* Channel = nullptr;  // 256 entries
  int Saturation = 256;
  const std::uint8_t* Tone = nullptr;      // 256 entries
  const std::uint8_t* Rows = nullptr;      // 256 per grey offset
  const std::int32_t* RowStart = nullptr;  // 766 entries, one per channel sum
};

}  // namespace platform::pixels
