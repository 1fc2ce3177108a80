#pragma once

// platform::pixels::ColourTables applied to BGR pixels straight from their
// definition, and tables of each shape to apply: the reference that the
// converters' own ways of applying them are compared with.

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/pixels/ColourTables.h"

namespace mediatest {

enum class TTone { kIdentity, kCurve, kNoise };

// Owns the tables that Tables() points into.
struct TColourCase {
  const char* Name;
  bool PerChannel;
  int Saturation;  // 0..512 for the saturation shape
  TTone Tone;      // the per-channel table or the tone
  bool ChangesPixels;
  std::array<std::uint8_t, 256> Table{};

  void Make() {
    std::uint32_t state = 5;
    for (int i = 0; i < 256; ++i) {
      switch (Tone) {
        case TTone::kIdentity:
          Table[i] = static_cast<std::uint8_t>(i);
          break;
        case TTone::kCurve:  // brighter, more contrast, clipped at both ends
          Table[i] = static_cast<std::uint8_t>(std::clamp((i - 40) * 3 / 2 + 10, 0, 255));
          break;
        case TTone::kNoise:
          state = state * 1103515245u + 12345u;
          Table[i] = static_cast<std::uint8_t>(state >> 16);
          break;
      }
    }
  }
  platform::pixels::ColourTables Tables() const {
    platform::pixels::ColourTables t;
    t.PerChannel = PerChannel;
    t.Channel = Table.data();
    t.Tone = Table.data();
    t.Saturation = Saturation;
    return t;
  }
};

// Rows of count pixels (blue, green, red) through the tables; true when any
// byte changed.
inline bool ApplyColours(const platform::pixels::ColourTables& t, std::uint8_t* pixels, int count) {
  bool changed = false;
  const auto weight = [&](int v) { return (t.Saturation * (v + 1)) >> 8; };
  for (int i = 0; i < count; ++i) {
    std::uint8_t* p = pixels + 3 * i;
    std::uint8_t next[3];
    if (t.PerChannel) {
      for (int c = 0; c < 3; ++c)
        next[c] = t.Channel[p[c]];
    } else {
      const int third = (p[0] + p[1] + p[2]) / 3;
      const int grey = third - weight(third);
      for (int c = 0; c < 3; ++c)
        next[c] = t.Tone[std::clamp(grey + weight(p[c]), 0, 255)];
    }
    for (int c = 0; c < 3; ++c) {
      changed = changed || next[c] != p[c];
      p[c] = next[c];
    }
  }
  return changed;
}

}  // namespace mediatest
