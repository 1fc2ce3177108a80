#include "platform/pixels/Yuv420Colours.h"

#include <cstring>
#include <vector>

#include "platform/pixels/EffectSweep.h"
#include "platform/pixels/ProcessorFeatures.h"
#include "platform/pixels/Yuv420Fixed.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARVEX_AVX512_COLOURS 1
#include "platform/pixels/ColourTablesAvx512.h"
#endif

namespace platform::pixels {
namespace {

#ifdef TARVEX_AVX512_COLOURS
using namespace yuv420;
using namespace avx512;

// The compiler's own intrinsics start some results from an undefined value,
// which its uninitialised-value warning takes for a fault.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// What a pass keeps in registers.
struct TConstants {
  // To BGR: the luma offset and factor, the chroma factors, 128, and the
  // index that gives each chroma term to the two pixels of its column pair.
  __m512i LumaOffset, LumaScale, UBlue, UGreen, VGreen, VRed, Half, Twice;
  // The tables.
  Table256 Table;
  SaturationTerms Saturation;
  // Back to YUV: coefficient pairs of the multiply-adds, the rounding offsets.
  __m512i RedGreenToY, BlueToY, RedGreenToU, BlueToU, RedGreenToV, BlueToV;
  __m512i LumaRound, ChromaRound, Ones;
  __m512i RowsApart;  // the two rows' luma bytes apart, each in pixel order
};

// The 16-bit channels of one row's 32 pixels, in pixel order.
struct TChannels {
  __m512i Blue, Green, Red;
};

// The rows of a pair and their chroma rows, read and written.
struct TPair {
  const std::uint8_t *Luma0, *Luma1, *U, *V;
  std::uint8_t *Out0, *Out1, *OutU, *OutV;
};

// 16 chroma samples minus 128, shifted left by 8, in 16-bit lanes: each
// twice, for the two pixels of its column pair.
TARVEX_AVX512_INLINE __m512i CenteredChroma(const TConstants& k, __m128i bytes) {
  return _mm512_slli_epi16(
      _mm512_sub_epi16(
          _mm512_permutexvar_epi16(k.Twice, _mm512_cvtepu8_epi16(_mm256_castsi128_si256(bytes))),
          k.Half),
      8);
}

TARVEX_AVX512_INLINE TChannels RowChannels(const TConstants& k, __m256i luma, __m512i blueTerm,
                                           __m512i greenTerm, __m512i redTerm) {
  const __m512i y16 = _mm512_cvtepu8_epi16(luma);
  const __m512i scaled =
      _mm512_mulhi_epi16(_mm512_slli_epi16(_mm512_sub_epi16(y16, k.LumaOffset), 7), k.LumaScale);
  return {_mm512_srai_epi16(_mm512_add_epi16(scaled, blueTerm), kBgrFraction),
          _mm512_srai_epi16(_mm512_sub_epi16(scaled, greenTerm), kBgrFraction),
          _mm512_srai_epi16(_mm512_add_epi16(scaled, redTerm), kBgrFraction)};
}

// The luma of one row's 32 pixels in 16-bit lanes, in pixel order.
TARVEX_AVX512_INLINE __m512i RowLuma(const TConstants& k, const TChannels& c) {
  const __m512i zero = _mm512_setzero_si512();
  // Within each 128-bit quarter: the first four pixels (low), the last four (high).
  const __m512i low =
      _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(c.Red, c.Green), k.RedGreenToY),
                       _mm512_madd_epi16(_mm512_unpacklo_epi16(c.Blue, zero), k.BlueToY));
  const __m512i high =
      _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(c.Red, c.Green), k.RedGreenToY),
                       _mm512_madd_epi16(_mm512_unpackhi_epi16(c.Blue, zero), k.BlueToY));
  return _mm512_packs_epi32(_mm512_srai_epi32(_mm512_add_epi32(low, k.LumaRound), kToYuvShift),
                            _mm512_srai_epi32(_mm512_add_epi32(high, k.LumaRound), kToYuvShift));
}

// One chroma plane's 16 samples from the 2x2 sums: (red, green) pairs and blue.
TARVEX_AVX512_INLINE __m128i ChromaBytes(const TConstants& k, __m512i redGreen, __m512i blue,
                                         __m512i redGreenFactors, __m512i blueFactor) {
  constexpr int kShift = kToYuvShift + 2;  // four pixels summed
  const __m512i value = _mm512_add_epi32(_mm512_madd_epi16(redGreen, redGreenFactors),
                                         _mm512_madd_epi16(blue, blueFactor));
  const __m512i shifted = _mm512_srai_epi32(_mm512_add_epi32(value, k.ChromaRound), kShift);
  return _mm512_cvtusepi32_epi8(_mm512_max_epi32(shifted, _mm512_setzero_si512()));
}

// 32 luma samples or 16 chroma samples; with kPartial only those in mask.
template <bool kPartial>
TARVEX_AVX512_INLINE __m256i LoadLuma(const std::uint8_t* at, __mmask64 mask) {
  if constexpr (kPartial) return _mm512_castsi512_si256(_mm512_maskz_loadu_epi8(mask, at));
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
template <bool kPartial>
TARVEX_AVX512_INLINE __m128i LoadChroma(const std::uint8_t* at, __mmask64 mask) {
  if constexpr (kPartial) return _mm512_castsi512_si128(_mm512_maskz_loadu_epi8(mask, at));
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The 32 pixels of a pair of rows from column x on, or with kPartial only the
// first `pixels` of them (an even number): nothing past them is read or
// written, and what they would have been does not count as a change.
// kPerChannel: the tables' shape.
template <bool kPerChannel, bool kPartial>
TARVEX_AVX512_INLINE void Block(const TConstants& k, const TPair& p, int x, int pixels,
                                __m512i& changes) {
  const __m512i zero = _mm512_setzero_si512();
  const __mmask64 lumaMask = kPartial ? (1ULL << pixels) - 1 : ~0ULL;
  const __mmask64 chromaMask = kPartial ? (1ULL << (pixels / 2)) - 1 : ~0ULL;
  const __m512i cu = CenteredChroma(k, LoadChroma<kPartial>(p.U + x / 2, chromaMask));
  const __m512i cv = CenteredChroma(k, LoadChroma<kPartial>(p.V + x / 2, chromaMask));
  const __m512i blueTerm = _mm512_mulhi_epi16(cu, k.UBlue);
  const __m512i greenTerm =
      _mm512_add_epi16(_mm512_mulhi_epi16(cu, k.UGreen), _mm512_mulhi_epi16(cv, k.VGreen));
  const __m512i redTerm = _mm512_mulhi_epi16(cv, k.VRed);
  const TChannels row0 =
      RowChannels(k, LoadLuma<kPartial>(p.Luma0 + x, lumaMask), blueTerm, greenTerm, redTerm);
  const TChannels row1 =
      RowChannels(k, LoadLuma<kPartial>(p.Luma1 + x, lumaMask), blueTerm, greenTerm, redTerm);

  // Both rows' bytes of a channel in one register, clamped to 0..255 by the
  // pack: each 128-bit quarter q holds row 0's pixels 8q..8q+7, then row 1's.
  const __m512i oldBlue = _mm512_packus_epi16(row0.Blue, row1.Blue);
  const __m512i oldGreen = _mm512_packus_epi16(row0.Green, row1.Green);
  const __m512i oldRed = _mm512_packus_epi16(row0.Red, row1.Red);
  __m512i blue, green, red;
  if constexpr (kPerChannel) {
    blue = LookUp(k.Table, oldBlue);
    green = LookUp(k.Table, oldGreen);
    red = LookUp(k.Table, oldRed);
  } else {
    // The clamped channels in 16-bit lanes again (each row's in pixel order).
    const TChannels clamped0{_mm512_unpacklo_epi8(oldBlue, zero),
                             _mm512_unpacklo_epi8(oldGreen, zero),
                             _mm512_unpacklo_epi8(oldRed, zero)};
    const TChannels clamped1{_mm512_unpackhi_epi8(oldBlue, zero),
                             _mm512_unpackhi_epi8(oldGreen, zero),
                             _mm512_unpackhi_epi8(oldRed, zero)};
    const __m512i grey0 =
        GreyOffset(k.Saturation,
                   _mm512_add_epi16(_mm512_add_epi16(clamped0.Blue, clamped0.Green), clamped0.Red));
    const __m512i grey1 =
        GreyOffset(k.Saturation,
                   _mm512_add_epi16(_mm512_add_epi16(clamped1.Blue, clamped1.Green), clamped1.Red));
    blue = LookUp(k.Table, ToneIndices(k.Saturation, clamped0.Blue, clamped1.Blue, grey0, grey1));
    green =
        LookUp(k.Table, ToneIndices(k.Saturation, clamped0.Green, clamped1.Green, grey0, grey1));
    red = LookUp(k.Table, ToneIndices(k.Saturation, clamped0.Red, clamped1.Red, grey0, grey1));
  }
  if constexpr (kPartial) {
    // The bytes of the pixels there are, in the packed order above.
    __mmask64 present = 0;
    for (int pixel = 0; pixel < pixels; ++pixel)
      present |= 0x101ULL << (16 * (pixel / 8) + pixel % 8);
    const __m512i changed = _mm512_or_si512(
        _mm512_or_si512(_mm512_xor_si512(oldBlue, blue), _mm512_xor_si512(oldGreen, green)),
        _mm512_xor_si512(oldRed, red));
    changes = _mm512_or_si512(changes, _mm512_maskz_mov_epi8(present, changed));
  } else {
    // changes |= old ^ new
    changes = _mm512_ternarylogic_epi64(changes, oldBlue, blue, 0xF6);
    changes = _mm512_ternarylogic_epi64(changes, oldGreen, green, 0xF6);
    changes = _mm512_ternarylogic_epi64(changes, oldRed, red, 0xF6);
  }

  // Back to 16-bit lanes in pixel order: the low bytes of each quarter are row 0's.
  const TChannels new0{_mm512_unpacklo_epi8(blue, zero), _mm512_unpacklo_epi8(green, zero),
                       _mm512_unpacklo_epi8(red, zero)};
  const TChannels new1{_mm512_unpackhi_epi8(blue, zero), _mm512_unpackhi_epi8(green, zero),
                       _mm512_unpackhi_epi8(red, zero)};
  const __m512i luma = _mm512_permutexvar_epi64(
      k.RowsApart, _mm512_packus_epi16(RowLuma(k, new0), RowLuma(k, new1)));

  // Each 2x2 block's sums: the two rows, then the two columns of each pair
  // (into 32-bit lanes, one per block).
  const __m512i sumBlue = _mm512_madd_epi16(_mm512_add_epi16(new0.Blue, new1.Blue), k.Ones);
  const __m512i sumGreen = _mm512_madd_epi16(_mm512_add_epi16(new0.Green, new1.Green), k.Ones);
  const __m512i sumRed = _mm512_madd_epi16(_mm512_add_epi16(new0.Red, new1.Red), k.Ones);
  const __m512i redGreen = _mm512_or_si512(sumRed, _mm512_slli_epi32(sumGreen, 16));
  const __m128i u = ChromaBytes(k, redGreen, sumBlue, k.RedGreenToU, k.BlueToU);
  const __m128i v = ChromaBytes(k, redGreen, sumBlue, k.RedGreenToV, k.BlueToV);

  if constexpr (kPartial) {
    _mm512_mask_storeu_epi8(p.Out0 + x, lumaMask, luma);
    _mm512_mask_storeu_epi8(p.Out1 + x, lumaMask, _mm512_shuffle_i64x2(luma, luma, 0x4E));
    _mm512_mask_storeu_epi8(p.OutU + x / 2, chromaMask, _mm512_castsi128_si512(u));
    _mm512_mask_storeu_epi8(p.OutV + x / 2, chromaMask, _mm512_castsi128_si512(v));
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.Out0 + x), _mm512_castsi512_si256(luma));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.Out1 + x), _mm512_extracti64x4_epi64(luma, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.OutU + x / 2), u);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.OutV + x / 2), v);
  }
}

// A pair of rows, 32 pixels at a time, then the rest of the row.
template <bool kPerChannel>
TARVEX_AVX512 void PairThroughColours(const TConstants& k, const TPair& pair, int width,
                                      __m512i& changes) {
  int x = 0;
  for (; x + 32 <= width; x += 32)
    Block<kPerChannel, false>(k, pair, x, 32, changes);
  if (x < width) Block<kPerChannel, true>(k, pair, x, width - x, changes);
}

TARVEX_AVX512 bool ThroughColoursAvx512(const TYuv420Planes& from, const TYuv420Planes& to,
                                        int width, int top, int bottom, const TYuvMatrix& m,
                                        const ColourTables& tables) {
  TConstants k;
  const TChromaFactors f = ChromaFactorsOf(m);
  k.LumaOffset = _mm512_set1_epi16(static_cast<short>(m.YOffset));
  k.LumaScale = _mm512_set1_epi16(LumaScaleOf(m));
  k.UBlue = _mm512_set1_epi16(f.UBlue);
  k.UGreen = _mm512_set1_epi16(f.UGreen);
  k.VGreen = _mm512_set1_epi16(f.VGreen);
  k.VRed = _mm512_set1_epi16(f.VRed);
  k.Half = _mm512_set1_epi16(128);
  alignas(64) std::int16_t twiceIndex[32];
  for (int i = 0; i < 32; ++i)
    twiceIndex[i] = static_cast<std::int16_t>(i / 2);
  k.Twice = _mm512_load_si512(twiceIndex);
  k.Table = LoadTable256(tables.PerChannel ? tables.Channel : tables.Tone);
  k.Saturation = MakeSaturationTerms(tables.PerChannel ? 256 : tables.Saturation);
  k.RedGreenToY = _mm512_set1_epi32(WordPair(m.RY, m.GY));
  k.BlueToY = _mm512_set1_epi32(WordPair(m.BY, 0));
  k.RedGreenToU = _mm512_set1_epi32(WordPair(m.RU, m.GU));
  k.BlueToU = _mm512_set1_epi32(WordPair(m.BU, 0));
  k.RedGreenToV = _mm512_set1_epi32(WordPair(m.RV, m.GV));
  k.BlueToV = _mm512_set1_epi32(WordPair(m.BV, 0));
  k.LumaRound = _mm512_set1_epi32((m.LumaOffset << kToYuvShift) + (1 << (kToYuvShift - 1)));
  constexpr int kChromaShift = kToYuvShift + 2;
  k.ChromaRound = _mm512_set1_epi32((128 << kChromaShift) + (1 << (kChromaShift - 1)));
  k.Ones = _mm512_set1_epi16(1);
  k.RowsApart = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);

  __m512i changes = _mm512_setzero_si512();
  for (int y = top; y < bottom; y += 2) {
    TPair pair;
    pair.Luma0 = from.Y + y * from.YStride;
    pair.Luma1 = pair.Luma0 + from.YStride;
    pair.U = from.U + (y / 2) * from.UStride;
    pair.V = from.V + (y / 2) * from.VStride;
    pair.Out0 = to.Y + y * to.YStride;
    pair.Out1 = pair.Out0 + to.YStride;
    pair.OutU = to.U + (y / 2) * to.UStride;
    pair.OutV = to.V + (y / 2) * to.VStride;
    if (tables.PerChannel)
      PairThroughColours<true>(k, pair, width, changes);
    else
      PairThroughColours<false>(k, pair, width, changes);
  }
  return _mm512_test_epi64_mask(changes, changes) != 0;
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif  // TARVEX_AVX512_COLOURS

// Through BGR rows of the calling thread: the best row conversion and sweep
// this processor runs.
bool ThroughColoursByRows(const TYuv420Planes& from, const TYuv420Planes& to, int width, int top,
                          int bottom, const TYuvMatrix& matrix, const ColourTables& tables) {
  const int rows = bottom - top;
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 3;
  thread_local std::vector<std::uint8_t> buffer;
  buffer.resize(static_cast<std::size_t>(stride) * rows);
  // The band from its first row (top is even: its first chroma row too).
  const auto band = [top](TYuv420Planes planes) {
    planes.Y += top * planes.YStride;
    planes.U += (top / 2) * planes.UStride;
    planes.V += (top / 2) * planes.VStride;
    return planes;
  };
  const TBgrRows bgr{buffer.data(), stride};
  Yuv420ToBgrRows(band(from), bgr, width, 0, rows, matrix);
  TSweepRows swept;
  swept.First = buffer.data();
  swept.Stride = stride;
  swept.Width = width;
  swept.Count = rows;
  const bool changed = Sweep(tables, swept);
  BgrToYuv420Rows(bgr, band(to), width, 0, rows, matrix);
  return changed;
}

}  // namespace

const std::vector<Kernel<Yuv420ThroughColoursFunction>>& Yuv420ThroughColoursKernels() {
  static const std::vector<Kernel<Yuv420ThroughColoursFunction>> kernels =
      RunnableKernels<Yuv420ThroughColoursFunction>({
#ifdef TARVEX_AVX512_COLOURS
          {"avx512-vbmi", &hasAvx512BytePermutes, &ThroughColoursAvx512},
#endif
          {"portable", &RunsEverywhere, &ThroughColoursByRows},
      });
  return kernels;
}

bool Yuv420ColoursUsable(int width, const ColourTables& tables) {
  if (width <= 0 || width % 2 != 0) return false;
  if (tables.PerChannel) return tables.Channel != nullptr;
  return tables.Tone != nullptr && tables.Saturation >= 0 && tables.Saturation <= 512;
}

bool Yuv420ThroughColours(const TYuv420Planes& from, const TYuv420Planes& to, int width, int top,
                          int bottom, const TYuvMatrix& matrix, const ColourTables& tables) {
  if (top >= bottom || !Yuv420ColoursUsable(width, tables)) return false;
  static Yuv420ThroughColoursFunction* const best = Yuv420ThroughColoursKernels().front().Call;
  return best(from, to, width, top, bottom, matrix, tables);
}

bool Yuv420ThroughColoursInPlace(const TYuv420Planes& picture, int width, int top, int bottom,
                                 const TYuvMatrix& matrix, const ColourTables& tables) {
  if (top >= bottom || !Yuv420ColoursUsable(width, tables)) return false;
  const int rows = bottom - top;
  const int chromaWidth = width / 2;
  thread_local std::vector<std::uint8_t> buffer;
  buffer.resize(static_cast<std::size_t>(width) * rows + 2 * chromaWidth * (rows / 2));
  TYuv420Planes band = picture;
  band.Y += top * picture.YStride;
  band.U += (top / 2) * picture.UStride;
  band.V += (top / 2) * picture.VStride;
  TYuv420Planes through;
  through.Y = buffer.data();
  through.U = through.Y + static_cast<std::size_t>(width) * rows;
  through.V = through.U + static_cast<std::size_t>(chromaWidth) * (rows / 2);
  through.YStride = width;
  through.UStride = chromaWidth;
  through.VStride = chromaWidth;
  if (!Yuv420ThroughColours(band, through, width, 0, rows, matrix, tables)) return false;
  for (int y = 0; y < rows; ++y)
    std::memcpy(band.Y + y * band.YStride, through.Y + y * through.YStride, width);
  for (int y = 0; y < rows / 2; ++y) {
    std::memcpy(band.U + y * band.UStride, through.U + y * through.UStride, chromaWidth);
    std::memcpy(band.V + y * band.VStride, through.V + y * through.VStride, chromaWidth);
  }
  return true;
}

}  // namespace platform::pixels
