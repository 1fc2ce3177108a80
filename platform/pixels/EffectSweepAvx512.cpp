#include "platform/pixels/EffectSweepX86.h"

#if TARVEX_X86_SWEEP

#include <array>

#include "platform/pixels/ColourTablesAvx512.h"

namespace platform::pixels {
namespace {

using avx512::LookUp;
using avx512::SaturationTerms;
using TTable256 = avx512::Table256;

// A block is 64 pixels: 192 bytes in three vectors of 64 bytes.
constexpr int kBlockPixels = 64;
using TIndex = std::array<std::uint8_t, 64>;

// After the low 32 pixels' and the high 32 pixels' 16-bit lanes are packed
// back to bytes (which works within each 128-bit quarter of the vectors),
// the byte position that holds pixel p of the block.
constexpr int PackedPosition(int p) {
  const int half = p / 32;
  const int q = p % 32;
  return (q / 8) * 16 + half * 8 + q % 8;
}

struct TShuffles {
  // Channel c of pixels [32 * half, 32 * half + 32) into the low bytes of 32
  // 16-bit lanes, from vectors 0 and 1 (half 0) or 1 and 2 (half 1).
  TIndex Lanes[3][2]{};
  // Output vector j from the new blue, green and red bytes (in packed
  // positions): first blue and green, then red into what that gave.
  TIndex BlueGreen[3]{};
  TIndex Red[3]{};
};

constexpr TShuffles MakeShuffles() {
  TShuffles s;
  for (int c = 0; c < 3; ++c)
    for (int half = 0; half < 2; ++half)
      for (int i = 0; i < 32; ++i)
        s.Lanes[c][half][2 * i] = static_cast<std::uint8_t>(3 * (32 * half + i) + c - 64 * half);
  for (int j = 0; j < 3; ++j)
    for (int m = 0; m < 64; ++m) {
      const int byte = 64 * j + m;
      const int position = PackedPosition(byte / 3);
      const int channel = byte % 3;
      s.BlueGreen[j][m] = static_cast<std::uint8_t>(channel == 0 ? position : 64 + position);
      s.Red[j][m] = static_cast<std::uint8_t>(channel == 2 ? 64 + position : m);
    }
  return s;
}

constexpr TShuffles kShuffles = MakeShuffles();

// The low n bytes of a block vector (none for n <= 0, all for n >= 64).
__mmask64 LowBytes(int n) {
  if (n <= 0) return 0;
  if (n >= 64) return ~0ULL;
  return (1ULL << n) - 1;
}

TARVEX_AVX512_INLINE __m512i LoadIndex(const TIndex& index) {
  return _mm512_loadu_si512(index.data());
}

TARVEX_AVX512_INLINE TTable256 LoadTable(const std::uint8_t* table) {
  return avx512::LoadTable256(table);
}

TARVEX_AVX512 bool SweepChannels(const TSweepTables& tables, const TSweepRows& rows) {
  const TTable256 table = LoadTable(tables.Channel);
  __m512i changes = _mm512_setzero_si512();
  const int bytes = rows.Width * 3;
  for (int y = 0; y < rows.Count; ++y) {
    std::uint8_t* p = rows.First + y * rows.Stride;
    int i = 0;
    for (; i + 64 <= bytes; i += 64) {
      const __m512i old = _mm512_loadu_si512(p + i);
      const __m512i value = LookUp(table, old);
      changes = _mm512_or_si512(changes, _mm512_xor_si512(old, value));
      _mm512_storeu_si512(p + i, value);
    }
    if (i < bytes) {
      const __mmask64 mask = LowBytes(bytes - i);
      const __m512i old = _mm512_maskz_loadu_epi8(mask, p + i);
      const __m512i value = LookUp(table, old);
      changes = _mm512_or_si512(changes, _mm512_maskz_mov_epi8(mask, _mm512_xor_si512(old, value)));
      _mm512_mask_storeu_epi8(p + i, mask, value);
    }
  }
  return _mm512_test_epi64_mask(changes, changes) != 0;
}

// What the saturation step keeps in registers for a whole sweep.
struct TSaturation {
  TTable256 Tone;
  // Kept apart rather than in arrays, so that the compiler keeps them in
  // registers.
  __m512i BlueLow, BlueHigh, GreenLow, GreenHigh, RedLow, RedHigh;  // TShuffles::Lanes
  __m512i BlueGreen0, BlueGreen1, BlueGreen2, Red0, Red1, Red2;
  SaturationTerms Terms;
};

// The new values of one channel of 64 pixels from its 16-bit lanes: the tone
// index, then the tone. The pack leaves the pixels in their packed positions.
TARVEX_AVX512_INLINE __m512i NewChannel(const TSaturation& k, __m512i low, __m512i high,
                                        __m512i greyLow, __m512i greyHigh) {
  return LookUp(k.Tone, avx512::ToneIndices(k.Terms, low, high, greyLow, greyHigh));
}

// Output vector j of a block back in place: bytes outside mask stay as they
// are; what changed goes into changes.
TARVEX_AVX512_INLINE void StoreInterleaved(std::uint8_t* at, __mmask64 mask, __m512i old,
                                           __m512i blue, __m512i green, __m512i red,
                                           __m512i blueGreenIndex, __m512i redIndex,
                                           __m512i& changes) {
  const __m512i out = _mm512_permutex2var_epi8(
      _mm512_permutex2var_epi8(blue, blueGreenIndex, green), redIndex, red);
  changes = _mm512_or_si512(changes, _mm512_maskz_mov_epi8(mask, _mm512_xor_si512(old, out)));
  _mm512_mask_storeu_epi8(at, mask, out);
}

// One block of up to 64 pixels, the bytes of its three vectors limited by
// the masks.
TARVEX_AVX512_INLINE void SaturateBlock(const TSaturation& k, std::uint8_t* p, __mmask64 mask0,
                                        __mmask64 mask1, __mmask64 mask2, __m512i& changes) {
  const __m512i in0 = _mm512_maskz_loadu_epi8(mask0, p);
  const __m512i in1 = _mm512_maskz_loadu_epi8(mask1, p + 64);
  const __m512i in2 = _mm512_maskz_loadu_epi8(mask2, p + 128);
  // Each channel of pixels 0..31 (low) and 32..63 (high), one per 16-bit lane.
  constexpr __mmask64 kLowBytesOfLanes = 0x5555555555555555ULL;
  const __m512i blueLow = _mm512_maskz_permutex2var_epi8(kLowBytesOfLanes, in0, k.BlueLow, in1);
  const __m512i greenLow = _mm512_maskz_permutex2var_epi8(kLowBytesOfLanes, in0, k.GreenLow, in1);
  const __m512i redLow = _mm512_maskz_permutex2var_epi8(kLowBytesOfLanes, in0, k.RedLow, in1);
  const __m512i blueHigh = _mm512_maskz_permutex2var_epi8(kLowBytesOfLanes, in1, k.BlueHigh, in2);
  const __m512i greenHigh = _mm512_maskz_permutex2var_epi8(kLowBytesOfLanes, in1, k.GreenHigh, in2);
  const __m512i redHigh = _mm512_maskz_permutex2var_epi8(kLowBytesOfLanes, in1, k.RedHigh, in2);

  const __m512i greyLow =
      avx512::GreyOffset(k.Terms, _mm512_add_epi16(_mm512_add_epi16(blueLow, greenLow), redLow));
  const __m512i greyHigh =
      avx512::GreyOffset(k.Terms, _mm512_add_epi16(_mm512_add_epi16(blueHigh, greenHigh), redHigh));
  const __m512i blue = NewChannel(k, blueLow, blueHigh, greyLow, greyHigh);
  const __m512i green = NewChannel(k, greenLow, greenHigh, greyLow, greyHigh);
  const __m512i red = NewChannel(k, redLow, redHigh, greyLow, greyHigh);

  StoreInterleaved(p, mask0, in0, blue, green, red, k.BlueGreen0, k.Red0, changes);
  StoreInterleaved(p + 64, mask1, in1, blue, green, red, k.BlueGreen1, k.Red1, changes);
  StoreInterleaved(p + 128, mask2, in2, blue, green, red, k.BlueGreen2, k.Red2, changes);
}

TARVEX_AVX512 bool SweepSaturation(const TSweepTables& tables, const TSweepRows& rows) {
  TSaturation k;
  k.Tone = LoadTable(tables.Tone);
  k.BlueLow = LoadIndex(kShuffles.Lanes[0][0]);
  k.BlueHigh = LoadIndex(kShuffles.Lanes[0][1]);
  k.GreenLow = LoadIndex(kShuffles.Lanes[1][0]);
  k.GreenHigh = LoadIndex(kShuffles.Lanes[1][1]);
  k.RedLow = LoadIndex(kShuffles.Lanes[2][0]);
  k.RedHigh = LoadIndex(kShuffles.Lanes[2][1]);
  k.BlueGreen0 = LoadIndex(kShuffles.BlueGreen[0]);
  k.BlueGreen1 = LoadIndex(kShuffles.BlueGreen[1]);
  k.BlueGreen2 = LoadIndex(kShuffles.BlueGreen[2]);
  k.Red0 = LoadIndex(kShuffles.Red[0]);
  k.Red1 = LoadIndex(kShuffles.Red[1]);
  k.Red2 = LoadIndex(kShuffles.Red[2]);
  k.Terms = avx512::MakeSaturationTerms(tables.Saturation);

  __m512i changes = _mm512_setzero_si512();
  for (int y = 0; y < rows.Count; ++y) {
    std::uint8_t* p = rows.First + y * rows.Stride;
    int x = 0;
    for (; x + kBlockPixels <= rows.Width; x += kBlockPixels, p += 3 * kBlockPixels)
      SaturateBlock(k, p, ~0ULL, ~0ULL, ~0ULL, changes);
    if (x < rows.Width) {
      const int bytes = 3 * (rows.Width - x);
      SaturateBlock(k, p, LowBytes(bytes), LowBytes(bytes - 64), LowBytes(bytes - 128), changes);
    }
  }
  return _mm512_test_epi64_mask(changes, changes) != 0;
}

}  // namespace

bool SweepAvx512(const TSweepTables& tables, const TSweepRows& rows) {
  if (tables.PerChannel) return SweepChannels(tables, rows);
  // The 16-bit weights hold for the saturations the effects allow.
  if (tables.Saturation < 0 || tables.Saturation > 512) return SweepPlain(tables, rows);
  return SweepSaturation(tables, rows);
}

}  // namespace platform::pixels

#endif  // TARVEX_X86_SWEEP
