#pragma once

// The fixed-point details shared by the 4:2:0 <-> BGR row loops
// (platform/pixels/Yuv420Bgr.cpp) and the 4:2:0 colour-change pass
// (platform/pixels/Yuv420Colours.cpp), so that both compute the same bytes.

#include <cstdint>

#include "platform/pixels/Yuv420Bgr.h"

namespace platform::pixels::yuv420 {

constexpr int kToBgrShift = 16;  // fraction bits of the YUV -> BGR coefficients
constexpr int kToYuvShift = 15;  // fraction bits of the BGR -> YUV coefficients

// The to-BGR arithmetic runs on 16-bit lanes with kBgrFraction fraction
// bits: luma up to 239 * 1.164 and a chroma term up to 128 * 2.018 add up to
// well below 32768 at that precision.
constexpr int kBgrFraction = 5;

// Chroma terms on 16-bit lanes: the sample minus 128, shifted left by 8, is
// multiplied by the factor times 2^13 and the high 16 bits kept, which leaves
// kBgrFraction bits of fraction.
struct TChromaFactors {
  std::int16_t UBlue, UGreen, VGreen, VRed;
};

inline TChromaFactors ChromaFactorsOf(const TYuvMatrix& m) {
  constexpr int kShift = kToBgrShift - 13;
  const auto factor = [](std::int32_t v) {
    return static_cast<std::int16_t>((v + (1 << (kShift - 1))) >> kShift);
  };
  return {factor(m.UBlue), factor(m.UGreen), factor(m.VGreen), factor(m.VRed)};
}

// The luma factor times 2^14 (the luma, shifted left by 7, is multiplied and
// the high 16 bits kept: kBgrFraction bits of fraction).
inline std::int16_t LumaScaleOf(const TYuvMatrix& m) {
  return static_cast<std::int16_t>(m.YScale >> 2);  // 2^16 -> 2^14
}

// The coefficient pair (first word, second word) of a 16-bit multiply-add.
inline std::int32_t WordPair(std::int32_t first, std::int32_t second) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(second) << 16) |
                                   (static_cast<std::uint32_t>(first) & 0xFFFF));
}

}  // namespace platform::pixels::yuv420
