#pragma once

// The arithmetic of platform::pixels::ColourTables on AVX-512 (F, BW and VBMI), for
// vector code that applies the tables: 256-entry look-ups with byte permutes
// and the saturation step on 16-bit lanes. Include only in code built for
// x86-64 by GCC-compatible compilers, and call only where
// platform::pixels::hasAvx512BytePermutes() says yes.

#include <immintrin.h>

#include <cstdint>

#include "platform/pixels/ColourTables.h"

// Functions built for AVX-512 F + BW + VBMI; the small ones are always
// inlined into them, so that they share the instruction set and their values
// stay in registers.
#define TARVEX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define TARVEX_AVX512_INLINE \
  inline __attribute__((always_inline, target("avx512f,avx512bw,avx512vbmi")))

namespace platform::pixels::avx512 {

// A table of 256 bytes in four registers.
struct Table256 {
  __m512i Quarter[4];
};

TARVEX_AVX512_INLINE Table256 LoadTable256(const std::uint8_t* table) {
  Table256 t;
  for (int q = 0; q < 4; ++q)
    t.Quarter[q] = _mm512_loadu_si512(table + 64 * q);
  return t;
}

// table[b] for each of 64 bytes: each permute looks in 128 entries; bit 7
// of the byte picks the half.
TARVEX_AVX512_INLINE __m512i LookUp(const Table256& t, __m512i bytes) {
  const __m512i low = _mm512_permutex2var_epi8(t.Quarter[0], bytes, t.Quarter[1]);
  const __m512i high = _mm512_permutex2var_epi8(t.Quarter[2], bytes, t.Quarter[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
}

// The constants of the saturation step (Saturation 0..512).
struct SaturationTerms {
  __m512i OneThird;  // 0xAAAB: (s * 0xAAAB) >> 17 == s / 3 for 16-bit s
  __m512i TwiceSaturation;
  __m512i Half;  // 128
};

TARVEX_AVX512_INLINE SaturationTerms MakeSaturationTerms(int saturation) {
  return {_mm512_set1_epi16(static_cast<short>(0xAAAB)),
          _mm512_set1_epi16(static_cast<short>(2 * saturation)), _mm512_set1_epi16(128)};
}

// W(v) = (saturation * (v + 1)) >> 8 in 16-bit lanes: ((v + 1) * 128) times
// (2 * saturation) fits 32 bits, and its high 16 bits are W(v) (saturation
// 0..512, so both factors fit 16 bits).
TARVEX_AVX512_INLINE __m512i Weight(const SaturationTerms& k, __m512i v) {
  return _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_slli_epi16(v, 7), k.Half), k.TwiceSaturation);
}

// s / 3 - W(s / 3) for channel sums s in 16-bit lanes.
TARVEX_AVX512_INLINE __m512i GreyOffset(const SaturationTerms& k, __m512i sum) {
  const __m512i third = _mm512_srli_epi16(_mm512_mulhi_epu16(sum, k.OneThird), 1);
  return _mm512_sub_epi16(third, Weight(k, third));
}

// The tone indices of one channel from its 16-bit lanes and the grey offsets
// of the same pixels, clamped to 0..255 by the signed-to-unsigned pack. The
// pack works within each 128-bit quarter: quarter q of the result holds
// quarter q of low's lanes, then quarter q of high's.
TARVEX_AVX512_INLINE __m512i ToneIndices(const SaturationTerms& k, __m512i low, __m512i high,
                                         __m512i greyLow, __m512i greyHigh) {
  return _mm512_packus_epi16(_mm512_add_epi16(greyLow, Weight(k, low)),
                             _mm512_add_epi16(greyHigh, Weight(k, high)));
}

}  // namespace platform::pixels::avx512
