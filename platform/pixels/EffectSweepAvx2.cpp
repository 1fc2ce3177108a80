#include "platform/pixels/EffectSweepX86.h"

#if TARVEX_X86_SWEEP

#include <immintrin.h>

#define TARVEX_AVX2 __attribute__((target("avx2")))
#define TARVEX_AVX2_INLINE inline __attribute__((always_inline, target("avx2")))

namespace platform::pixels {
namespace {

// A 256-entry byte table as 16-byte byte-shuffle tables (each in both
// 128-bit halves): half 0 for bytes 0..127, half 1 for 128..255. Within a
// half, Step[0] holds the 16 entries of the first row and Step[k] the xor of
// rows k and k - 1 of that half.
struct TShuffleTable {
  __m256i Step[2][8];
};

TARVEX_AVX2_INLINE TShuffleTable MakeShuffleTable(const std::uint8_t* table) {
  TShuffleTable t;
  for (int half = 0; half < 2; ++half) {
    const std::uint8_t* rows = table + 128 * half;
    t.Step[half][0] =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows)));
    for (int k = 1; k < 8; ++k) {
      const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + 16 * k));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + 16 * (k - 1)));
      t.Step[half][k] = _mm256_broadcastsi128_si256(_mm_xor_si128(row, before));
    }
  }
  return t;
}

// The entries of one half for bytes whose top bit is clear: a byte shuffle
// gives zero for an index with the top bit set, so after k steps of 16 down
// only bytes of row k and above still see Step[k]; the xors of Step[0..h]
// add up to row h.
TARVEX_AVX2_INLINE __m256i LookUpHalf(const __m256i (&step)[8], __m256i bytes) {
  const __m256i sixteen = _mm256_set1_epi8(16);
  __m256i result = _mm256_shuffle_epi8(step[0], bytes);
  for (int k = 1; k < 8; ++k) {
    bytes = _mm256_sub_epi8(bytes, sixteen);
    result = _mm256_xor_si256(result, _mm256_shuffle_epi8(step[k], bytes));
  }
  return result;
}

// table[b] for each of 32 bytes; bit 7 picks the half.
TARVEX_AVX2_INLINE __m256i LookUp(const TShuffleTable& t, __m256i bytes) {
  const __m256i low = LookUpHalf(t.Step[0], bytes);
  const __m256i high = LookUpHalf(t.Step[1], _mm256_xor_si256(bytes, _mm256_set1_epi8(-128)));
  return _mm256_blendv_epi8(low, high, bytes);
}

TARVEX_AVX2 bool SweepChannels(const TSweepTables& tables, const TSweepRows& rows) {
  const TShuffleTable table = MakeShuffleTable(tables.Channel);
  __m256i changes = _mm256_setzero_si256();
  unsigned tailChanges = 0;
  const int bytes = rows.Width * 3;
  for (int y = 0; y < rows.Count; ++y) {
    std::uint8_t* p = rows.First + y * rows.Stride;
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
      const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      const __m256i value = LookUp(table, old);
      changes = _mm256_or_si256(changes, _mm256_xor_si256(old, value));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), value);
    }
    // AVX2 has no byte-masked stores: the last bytes of a row one by one.
    for (; i < bytes; ++i) {
      const std::uint8_t value = tables.Channel[p[i]];
      tailChanges |= value ^ p[i];
      p[i] = value;
    }
  }
  return !_mm256_testz_si256(changes, changes) || tailChanges != 0;
}

}  // namespace

bool SweepAvx2(const TSweepTables& tables, const TSweepRows& rows) {
  if (tables.PerChannel) return SweepChannels(tables, rows);
  return SweepPlain(tables, rows);
}

}  // namespace platform::pixels

#endif  // TARVEX_X86_SWEEP
