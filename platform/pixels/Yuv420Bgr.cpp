#include "platform/pixels/Yuv420Bgr.h"

#include <cmath>
#include <vector>

#include "platform/pixels/ProcessorFeatures.h"
#include "platform/pixels/Yuv420Fixed.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

// The row loops are written in blocks of a fixed number of pixels without
// branches inside, so that the compiler turns them into vector code. The
// packed 3-byte pixels need byte shuffles that plain x86-64 lacks; there the
// loops are built into one kernel per instruction set (SSSE3, AVX2, AVX-512,
// and AVX-512 with the hand-written blocks of VBMI below in front of them),
// and the best one the processor runs is chosen once (platform/pixels/Kernels.h).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARVEX_X86_ROW_KERNELS 1
#define TARVEX_TARGET(isa) __attribute__((target(isa)))
// What x86-64-v4 adds for the compiler's own vector code: AVX-512 F, BW, CD,
// DQ and VL over AVX2.
#if defined(__clang__)
#define TARVEX_X86_64_V4 "avx512f,avx512bw,avx512cd,avx512dq,avx512vl,avx2,fma,bmi,bmi2"
#else
#define TARVEX_X86_64_V4 "arch=x86-64-v4"
#endif
#endif
// The row loops are built into each of those kernels.
#if defined(__GNUC__)
#define TARVEX_ROW_LOOP inline __attribute__((always_inline))
#else
#define TARVEX_ROW_LOOP inline
#endif

namespace platform::pixels {
namespace {

using namespace yuv420;

constexpr int kBlock = 32;  // pixels (or chroma samples) per block of the row loops

inline std::int32_t ClampByte(std::int32_t v) {
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

std::int32_t Fixed(double value, int shift) {
  return static_cast<std::int32_t>(std::lround(value * (1 << shift)));
}

TYuvMatrix MakeBt601(bool fullRange) {
  constexpr double kr = 0.299;
  constexpr double kb = 0.114;
  constexpr double kg = 1.0 - kr - kb;
  // Limited range spreads 219 luma and 224 chroma steps over 0..255.
  const double lumaSteps = fullRange ? 255.0 : 219.0;
  const double chromaSteps = fullRange ? 255.0 : 224.0;
  TYuvMatrix m;
  m.FullRange = fullRange;

  const double yScale = 255.0 / lumaSteps;
  const double cScale = 255.0 / chromaSteps;
  m.YScale = Fixed(yScale, kToBgrShift);
  m.YOffset = fullRange ? 0 : 16;
  m.VRed = Fixed(2.0 * (1.0 - kr) * cScale, kToBgrShift);
  m.UGreen = Fixed(2.0 * (1.0 - kb) * kb / kg * cScale, kToBgrShift);
  m.VGreen = Fixed(2.0 * (1.0 - kr) * kr / kg * cScale, kToBgrShift);
  m.UBlue = Fixed(2.0 * (1.0 - kb) * cScale, kToBgrShift);

  // Each row's coefficients add up exactly to its full scale (luma) or to 0
  // (chroma), so that greys stay grey and white stays at the top of the range.
  const double ly = lumaSteps / 255.0;
  const double lc = chromaSteps / 255.0;
  m.RY = Fixed(kr * ly, kToYuvShift);
  m.BY = Fixed(kb * ly, kToYuvShift);
  m.GY = Fixed(ly, kToYuvShift) - m.RY - m.BY;
  m.RU = Fixed(-kr / (2.0 * (1.0 - kb)) * lc, kToYuvShift);
  m.BU = Fixed(0.5 * lc, kToYuvShift);
  m.GU = -m.RU - m.BU;
  m.RV = Fixed(0.5 * lc, kToYuvShift);
  m.BV = Fixed(-kb / (2.0 * (1.0 - kr)) * lc, kToYuvShift);
  m.GV = -m.RV - m.BV;
  m.LumaOffset = fullRange ? 0 : 16;
  return m;
}

// ---- to BGR ------------------------------------------------------------------------

// Entries of a per-row array for a row of width pixels (none for width 0).
std::size_t RowEntries(int width) {
  return width > 0 ? static_cast<std::size_t>(width) + 1 : 0;
}

// The chroma terms of one chroma row, each repeated for the two pixels of its
// column pair.
struct TChromaTerms {
  std::vector<std::int16_t> Blue, Green, Red;
  explicit TChromaTerms(int width)
      : Blue(RowEntries(width)), Green(RowEntries(width)), Red(RowEntries(width)) {}
};

TARVEX_ROW_LOOP void ChromaTermsOf(const std::uint8_t* __restrict u,
                                   const std::uint8_t* __restrict v, std::int16_t* __restrict blue,
                                   std::int16_t* __restrict green, std::int16_t* __restrict red,
                                   int samples, TChromaFactors f) {
  for (int c = 0; c < samples; ++c) {
    const auto cu = static_cast<std::int16_t>((u[c] - 128) << 8);
    const auto cv = static_cast<std::int16_t>((v[c] - 128) << 8);
    const auto b = static_cast<std::int16_t>((cu * f.UBlue) >> 16);
    const auto gu = static_cast<std::int16_t>((cu * f.UGreen) >> 16);
    const auto gv = static_cast<std::int16_t>((cv * f.VGreen) >> 16);
    const auto g = static_cast<std::int16_t>(gu + gv);
    const auto r = static_cast<std::int16_t>((cv * f.VRed) >> 16);
    blue[2 * c] = b;
    blue[2 * c + 1] = b;
    green[2 * c] = g;
    green[2 * c + 1] = g;
    red[2 * c] = r;
    red[2 * c + 1] = r;
  }
}

inline std::int16_t ClampByte16(std::int16_t v) {
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// lumaScale: the luma factor times 2^14 (the luma, shifted left by 7, is
// multiplied and the high 16 bits kept: kBgrFraction bits of fraction).
TARVEX_ROW_LOOP void BgrPixels(const std::uint8_t* __restrict y,
                               const std::int16_t* __restrict blue,
                               const std::int16_t* __restrict green,
                               const std::int16_t* __restrict red, std::uint8_t* __restrict out,
                               int count, std::int16_t lumaScale, std::int16_t lumaOffset) {
  // The fraction is dropped (rounded down) as libswscale's own converter does;
  // the results then stay within 2 of its results.
  for (int i = 0; i < count; ++i) {
    const auto shifted = static_cast<std::int16_t>((y[i] - lumaOffset) << 7);
    const auto luma = static_cast<std::int16_t>((shifted * lumaScale) >> 16);
    // Sums kept in 16 bits (they fit), so that the lanes stay 16 bits wide.
    const auto sumB = static_cast<std::int16_t>(luma + blue[i]);
    const auto sumG = static_cast<std::int16_t>(luma - green[i]);
    const auto sumR = static_cast<std::int16_t>(luma + red[i]);
    const auto b = static_cast<std::int16_t>(sumB >> kBgrFraction);
    const auto g = static_cast<std::int16_t>(sumG >> kBgrFraction);
    const auto r = static_cast<std::int16_t>(sumR >> kBgrFraction);
    out[3 * i] = static_cast<std::uint8_t>(ClampByte16(b));
    out[3 * i + 1] = static_cast<std::uint8_t>(ClampByte16(g));
    out[3 * i + 2] = static_cast<std::uint8_t>(ClampByte16(r));
  }
}

// ---- to YUV ------------------------------------------------------------------------

// One row's pixels as separate channels (summed over the two rows of a pair).
struct TChannelSums {
  std::vector<std::int16_t> Blue, Green, Red;
  explicit TChannelSums(int width)
      : Blue(RowEntries(width)), Green(RowEntries(width)), Red(RowEntries(width)) {}
};

// Luma of `count` pixels; the channels are stored (first row of a pair) or
// added (second row).
template <bool kAdd>
TARVEX_ROW_LOOP void LumaAndChannels(const std::uint8_t* __restrict in,
                                     std::uint8_t* __restrict luma, std::int16_t* __restrict blue,
                                     std::int16_t* __restrict green, std::int16_t* __restrict red,
                                     int count, const TYuvMatrix& m) {
  const std::int32_t ry = m.RY, gy = m.GY, by = m.BY;
  const std::int32_t offset = (m.LumaOffset << kToYuvShift) + (1 << (kToYuvShift - 1));
  for (int i = 0; i < count; ++i) {
    const std::int32_t b = in[3 * i];
    const std::int32_t g = in[3 * i + 1];
    const std::int32_t r = in[3 * i + 2];
    luma[i] =
        static_cast<std::uint8_t>(ClampByte((ry * r + gy * g + by * b + offset) >> kToYuvShift));
    if (kAdd) {
      blue[i] = static_cast<std::int16_t>(blue[i] + b);
      green[i] = static_cast<std::int16_t>(green[i] + g);
      red[i] = static_cast<std::int16_t>(red[i] + r);
    } else {
      blue[i] = static_cast<std::int16_t>(b);
      green[i] = static_cast<std::int16_t>(g);
      red[i] = static_cast<std::int16_t>(r);
    }
  }
}

// Chroma of `samples` column pairs from the sums of two rows.
TARVEX_ROW_LOOP void ChromaOfSums(const std::int16_t* __restrict blue,
                                  const std::int16_t* __restrict green,
                                  const std::int16_t* __restrict red, std::uint8_t* __restrict u,
                                  std::uint8_t* __restrict v, int samples, const TYuvMatrix& m) {
  constexpr int kShift = kToYuvShift + 2;  // four pixels summed
  const std::int32_t ru = m.RU, gu = m.GU, bu = m.BU, rv = m.RV, gv = m.GV, bv = m.BV;
  constexpr std::int32_t kOffset = (128 << kShift) + (1 << (kShift - 1));
  for (int c = 0; c < samples; ++c) {
    const std::int32_t b = blue[2 * c] + blue[2 * c + 1];
    const std::int32_t g = green[2 * c] + green[2 * c + 1];
    const std::int32_t r = red[2 * c] + red[2 * c + 1];
    u[c] = static_cast<std::uint8_t>(ClampByte((ru * r + gu * g + bu * b + kOffset) >> kShift));
    v[c] = static_cast<std::uint8_t>(ClampByte((rv * r + gv * g + bv * b + kOffset) >> kShift));
  }
}

template <bool kAdd>
TARVEX_ROW_LOOP void LumaRow(const std::uint8_t* in, std::uint8_t* luma, TChannelSums& sums,
                             int width, const TYuvMatrix& m) {
  int x = 0;
  for (; x + kBlock <= width; x += kBlock)
    LumaAndChannels<kAdd>(in + 3 * x, luma + x, sums.Blue.data() + x, sums.Green.data() + x,
                          sums.Red.data() + x, kBlock, m);
  LumaAndChannels<kAdd>(in + 3 * x, luma + x, sums.Blue.data() + x, sums.Green.data() + x,
                        sums.Red.data() + x, width - x, m);
}

// ---- to YUV with AVX-512 ------------------------------------------------------------

// Processors with AVX-512 BW and VBMI convert a pair of rows 32 pixels at a
// time: a byte permutation spreads 16 packed pixels into 16-bit (red, green)
// and (blue, 0) pairs, and multiply-adds of the pairs give each pixel's luma
// and its share of the chroma exactly as the portable loops compute them (the
// chroma of a 2x2 block is linear in its pixels, so the four shares add up to
// the chroma of the block's sums).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARVEX_AVX512_ROWS 1
// The compiler's own intrinsics start some results from an undefined value,
// which its uninitialised-value warning takes for a fault.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct TPairTerms {
  __m512i Luma, U, V;  // per pixel: luma before the shift, chroma shares
};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline TPairTerms PixelTerms(
    const std::uint8_t* in, __m512i toRedGreen, __m512i toBlue, const TYuvMatrix& m) {
  // 16 pixels are 48 bytes; the masked load reads nothing past them.
  const __m512i pixels = _mm512_maskz_loadu_epi8(0x0000FFFFFFFFFFFFull, in);
  // Every other byte (the high bytes of the words) zero; for blue also the
  // second word of each pair.
  constexpr __mmask64 kLowBytes = 0x5555555555555555ull;
  constexpr __mmask64 kFirstWords = 0x1111111111111111ull;
  const __m512i redGreen = _mm512_maskz_permutexvar_epi8(kLowBytes, toRedGreen, pixels);
  const __m512i blue = _mm512_maskz_permutexvar_epi8(kFirstWords, toBlue, pixels);
  TPairTerms t;
  t.Luma = _mm512_add_epi32(_mm512_madd_epi16(redGreen, _mm512_set1_epi32(WordPair(m.RY, m.GY))),
                            _mm512_madd_epi16(blue, _mm512_set1_epi32(WordPair(m.BY, 0))));
  t.U = _mm512_add_epi32(_mm512_madd_epi16(redGreen, _mm512_set1_epi32(WordPair(m.RU, m.GU))),
                         _mm512_madd_epi16(blue, _mm512_set1_epi32(WordPair(m.BU, 0))));
  t.V = _mm512_add_epi32(_mm512_madd_epi16(redGreen, _mm512_set1_epi32(WordPair(m.RV, m.GV))),
                         _mm512_madd_epi16(blue, _mm512_set1_epi32(WordPair(m.BV, 0))));
  return t;
}

// (value + offset) >> shift, clamped to 0..255, as 16 bytes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m128i ShiftToBytes(__m512i value,
                                                                                   __m512i offset,
                                                                                   int shift) {
  const __m512i shifted = _mm512_srai_epi32(_mm512_add_epi32(value, offset), shift);
  return _mm512_cvtusepi32_epi8(_mm512_max_epi32(shifted, _mm512_setzero_si512()));
}

// Converts the first pixels of a pair of rows, 32 at a time; returns how many
// (a multiple of 32, at most width).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int BgrPairToYuvAvx512(
    const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* luma0, std::uint8_t* luma1,
    std::uint8_t* u, std::uint8_t* v, int width, const TYuvMatrix& m) {
  alignas(64) std::uint8_t redGreenIndex[64];
  alignas(64) std::uint8_t blueIndex[64];
  for (int k = 0; k < 16; ++k) {
    redGreenIndex[4 * k] = static_cast<std::uint8_t>(3 * k + 2);
    redGreenIndex[4 * k + 1] = 0;
    redGreenIndex[4 * k + 2] = static_cast<std::uint8_t>(3 * k + 1);
    redGreenIndex[4 * k + 3] = 0;
    blueIndex[4 * k] = static_cast<std::uint8_t>(3 * k);
    blueIndex[4 * k + 1] = 0;
    blueIndex[4 * k + 2] = 0;
    blueIndex[4 * k + 3] = 0;
  }
  const __m512i toRedGreen = _mm512_load_si512(redGreenIndex);
  const __m512i toBlue = _mm512_load_si512(blueIndex);
  const __m512i lumaOffset =
      _mm512_set1_epi32((m.LumaOffset << kToYuvShift) + (1 << (kToYuvShift - 1)));
  constexpr int kChromaShift = kToYuvShift + 2;
  const __m512i chromaOffset = _mm512_set1_epi32((128 << kChromaShift) + (1 << (kChromaShift - 1)));
  const __m512i evens =
      _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const TPairTerms a0 = PixelTerms(row0 + 3 * x, toRedGreen, toBlue, m);
    const TPairTerms b0 = PixelTerms(row0 + 3 * (x + 16), toRedGreen, toBlue, m);
    const TPairTerms a1 = PixelTerms(row1 + 3 * x, toRedGreen, toBlue, m);
    const TPairTerms b1 = PixelTerms(row1 + 3 * (x + 16), toRedGreen, toBlue, m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma0 + x),
                     ShiftToBytes(a0.Luma, lumaOffset, kToYuvShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma0 + x + 16),
                     ShiftToBytes(b0.Luma, lumaOffset, kToYuvShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma1 + x),
                     ShiftToBytes(a1.Luma, lumaOffset, kToYuvShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma1 + x + 16),
                     ShiftToBytes(b1.Luma, lumaOffset, kToYuvShift));
    // Shares of the two rows by column, then the columns of each pair.
    const __m512i uA = _mm512_add_epi32(a0.U, a1.U);
    const __m512i uB = _mm512_add_epi32(b0.U, b1.U);
    const __m512i vA = _mm512_add_epi32(a0.V, a1.V);
    const __m512i vB = _mm512_add_epi32(b0.V, b1.V);
    const __m512i uSum = _mm512_add_epi32(_mm512_permutex2var_epi32(uA, evens, uB),
                                          _mm512_permutex2var_epi32(uA, odds, uB));
    const __m512i vSum = _mm512_add_epi32(_mm512_permutex2var_epi32(vA, evens, vB),
                                          _mm512_permutex2var_epi32(vA, odds, vB));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2),
                     ShiftToBytes(uSum, chromaOffset, kChromaShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2),
                     ShiftToBytes(vSum, chromaOffset, kChromaShift));
  }
  return x;
}

// ---- to BGR with AVX-512 -----------------------------------------------------------

// A channel's 16-bit sums without their fraction, clamped to 0..255, as bytes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m256i BgrBytes(__m512i sum) {
  return _mm512_cvtusepi16_epi8(
      _mm512_max_epi16(_mm512_srai_epi16(sum, kBgrFraction), _mm512_setzero_si512()));
}

// 16 chroma samples minus 128, shifted left by 8, in the low half of 16-bit
// lanes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i CenteredChroma(
    const std::uint8_t* samples, __m512i half) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
  return _mm512_slli_epi16(
      _mm512_sub_epi16(_mm512_cvtepu8_epi16(_mm256_castsi128_si256(bytes)), half), 8);
}

// One row's 32 pixels from their luma and the chroma terms of their column
// pairs, interleaved into packed pixels.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void BgrBlock(
    const std::uint8_t* luma, std::uint8_t* out, __m512i blueTerm, __m512i greenTerm,
    __m512i redTerm, __m512i offset, __m512i scale, __m512i toFirst, __m512i toSecond) {
  const __m512i y16 =
      _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma)));
  const __m512i scaled =
      _mm512_mulhi_epi16(_mm512_slli_epi16(_mm512_sub_epi16(y16, offset), 7), scale);
  const __m256i blue = BgrBytes(_mm512_add_epi16(scaled, blueTerm));
  const __m256i green = BgrBytes(_mm512_sub_epi16(scaled, greenTerm));
  const __m256i red = BgrBytes(_mm512_add_epi16(scaled, redTerm));
  const __m512i blueGreen = _mm512_inserti64x4(_mm512_castsi256_si512(blue), green, 1);
  const __m512i reds = _mm512_castsi256_si512(red);
  _mm512_storeu_si512(out, _mm512_permutex2var_epi8(blueGreen, toFirst, reds));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64),
                      _mm512_castsi512_si256(_mm512_permutex2var_epi8(blueGreen, toSecond, reds)));
}

// The 16-bit arithmetic of ChromaTermsOf and BgrPixels, 32 pixels at a time
// of one row, or of two rows that share their chroma (luma1 and out1 not
// null); a byte permutation interleaves the three channels into packed
// pixels. Returns how many pixels of each row it converted (a multiple of 32).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int BgrRowsAvx512(
    const std::uint8_t* luma0, const std::uint8_t* luma1, const std::uint8_t* u,
    const std::uint8_t* v, std::uint8_t* out0, std::uint8_t* out1, int width,
    std::int16_t lumaScale, std::int16_t lumaOffset, TChromaFactors f) {
  // Output byte j of a block is channel j % 3 of pixel j / 3: blue and green
  // come from the first register (green in its upper half), red from the
  // second.
  alignas(64) std::uint8_t firstIndex[64];
  alignas(64) std::uint8_t secondIndex[64];
  for (int j = 0; j < 128; ++j) {
    const int pixel = j / 3;
    const int channel = j % 3;
    const int source = channel == 0 ? pixel : channel == 1 ? 32 + pixel : 64 + pixel;
    if (j < 64)
      firstIndex[j] = static_cast<std::uint8_t>(source);
    else if (j < 96)
      secondIndex[j - 64] = static_cast<std::uint8_t>(source);
    else
      secondIndex[j - 64] = 0;
  }
  const __m512i toFirst = _mm512_load_si512(firstIndex);
  const __m512i toSecond = _mm512_load_si512(secondIndex);
  // Each chroma sample serves two neighbouring pixels.
  alignas(64) std::int16_t twiceIndex[32];
  for (int k = 0; k < 32; ++k)
    twiceIndex[k] = static_cast<std::int16_t>(k / 2);
  const __m512i twice = _mm512_load_si512(twiceIndex);
  const __m512i half = _mm512_set1_epi16(128);
  const __m512i offset = _mm512_set1_epi16(lumaOffset);
  const __m512i scale = _mm512_set1_epi16(lumaScale);

  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m512i cu = CenteredChroma(u + x / 2, half);
    const __m512i cv = CenteredChroma(v + x / 2, half);
    const __m512i blueTerm =
        _mm512_permutexvar_epi16(twice, _mm512_mulhi_epi16(cu, _mm512_set1_epi16(f.UBlue)));
    const __m512i greenTerm = _mm512_permutexvar_epi16(
        twice, _mm512_add_epi16(_mm512_mulhi_epi16(cu, _mm512_set1_epi16(f.UGreen)),
                                _mm512_mulhi_epi16(cv, _mm512_set1_epi16(f.VGreen))));
    const __m512i redTerm =
        _mm512_permutexvar_epi16(twice, _mm512_mulhi_epi16(cv, _mm512_set1_epi16(f.VRed)));
    BgrBlock(luma0 + x, out0 + 3 * x, blueTerm, greenTerm, redTerm, offset, scale, toFirst,
             toSecond);
    if (luma1 != nullptr)
      BgrBlock(luma1 + x, out1 + 3 * x, blueTerm, greenTerm, redTerm, offset, scale, toFirst,
               toSecond);
  }
  return x;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Both directions, with (kAvx512) or without the AVX-512 blocks in front of
// the portable loops; built into each kernel below with its instruction set.
template <bool kAvx512>
TARVEX_ROW_LOOP void ToBgrRows(const TYuv420Planes& picture, const TBgrRows& bgr, int width,
                               int top, int bottom, const TYuvMatrix& matrix) {
  if (width <= 0 || top >= bottom) return;
  // A copy of its own, which the stores of the row loops cannot alias.
  const TYuvMatrix m = matrix;
  const std::int16_t lumaScale = LumaScaleOf(m);
  const auto lumaOffset = static_cast<std::int16_t>(m.YOffset);
  const TChromaFactors factors = ChromaFactorsOf(m);
  const int samples = (width + 1) / 2;
  constexpr bool avx512 = kAvx512;
  // The portable loops' chroma terms, needed when the vector code leaves
  // part of a row.
  TChromaTerms terms(avx512 && width % 32 == 0 ? 0 : width);
  int termsRow = -1;
  // Row y from pixel x on through the portable loops.
  const auto portableRest = [&](int y, int x) {
    if (x == width) return;
    const int chromaRow = y / 2;
    const std::uint8_t* u = picture.U + chromaRow * picture.UStride;
    const std::uint8_t* v = picture.V + chromaRow * picture.VStride;
    if (chromaRow != termsRow) {
      int c = x / 2;
      for (; c + kBlock <= samples; c += kBlock)
        ChromaTermsOf(u + c, v + c, terms.Blue.data() + 2 * c, terms.Green.data() + 2 * c,
                      terms.Red.data() + 2 * c, kBlock, factors);
      ChromaTermsOf(u + c, v + c, terms.Blue.data() + 2 * c, terms.Green.data() + 2 * c,
                    terms.Red.data() + 2 * c, samples - c, factors);
      termsRow = chromaRow;
    }
    const std::uint8_t* luma = picture.Y + y * picture.YStride;
    std::uint8_t* out = bgr.Data + y * bgr.Stride;
    for (; x + kBlock <= width; x += kBlock)
      BgrPixels(luma + x, terms.Blue.data() + x, terms.Green.data() + x, terms.Red.data() + x,
                out + 3 * x, kBlock, lumaScale, lumaOffset);
    BgrPixels(luma + x, terms.Blue.data() + x, terms.Green.data() + x, terms.Red.data() + x,
              out + 3 * x, width - x, lumaScale, lumaOffset);
  };
  for (int y = top; y < bottom;) {
    // The vector code takes a pair of rows (or a row alone) as far as it
    // goes, the same place on every row; the portable loops do the rest.
    const bool pair = y % 2 == 0 && y + 1 < bottom;
    int x = 0;
#ifdef TARVEX_AVX512_ROWS
    if constexpr (avx512) {
      const std::uint8_t* luma = picture.Y + y * picture.YStride;
      std::uint8_t* out = bgr.Data + y * bgr.Stride;
      x = BgrRowsAvx512(luma, pair ? luma + picture.YStride : nullptr,
                        picture.U + (y / 2) * picture.UStride,
                        picture.V + (y / 2) * picture.VStride, out,
                        pair ? out + bgr.Stride : nullptr, width, lumaScale, lumaOffset, factors);
    }
#endif
    portableRest(y, x);
    if (pair) portableRest(y + 1, x);
    y += pair ? 2 : 1;
  }
}

template <bool kAvx512>
TARVEX_ROW_LOOP void ToYuvRows(const TBgrRows& bgr, const TYuv420Planes& picture, int width,
                               int top, int bottom, const TYuvMatrix& matrix) {
  if (width <= 0 || top >= bottom) return;
  const TYuvMatrix m = matrix;
  const int samples = (width + 1) / 2;
  constexpr bool avx512 = kAvx512;
  // The portable loops' channel sums, needed for a last single row and when
  // the vector code leaves part of a row.
  TChannelSums sums(avx512 && width % 32 == 0 && (bottom - top) % 2 == 0 ? 0 : width);
  for (int y = top; y < bottom; y += 2) {
    const bool pair = y + 1 < bottom;
    const std::uint8_t* in0 = bgr.Data + y * bgr.Stride;
    std::uint8_t* luma0 = picture.Y + y * picture.YStride;
    std::uint8_t* u = picture.U + (y / 2) * picture.UStride;
    std::uint8_t* v = picture.V + (y / 2) * picture.VStride;
    // The vector code takes whole pairs of rows as far as it goes; the
    // portable loops do the rest of the pair.
    int done = 0;
#ifdef TARVEX_AVX512_ROWS
    if (avx512 && pair)
      done =
          BgrPairToYuvAvx512(in0, in0 + bgr.Stride, luma0, luma0 + picture.YStride, u, v, width, m);
#endif
    if (done > 0) {
      if (done == width) continue;
      const int rest = width - done;
      LumaAndChannels<false>(in0 + 3 * done, luma0 + done, sums.Blue.data() + done,
                             sums.Green.data() + done, sums.Red.data() + done, rest, m);
      LumaAndChannels<true>(in0 + bgr.Stride + 3 * done, luma0 + picture.YStride + done,
                            sums.Blue.data() + done, sums.Green.data() + done,
                            sums.Red.data() + done, rest, m);
      if (width % 2 != 0) {
        sums.Blue[width] = sums.Blue[width - 1];
        sums.Green[width] = sums.Green[width - 1];
        sums.Red[width] = sums.Red[width - 1];
      }
      const int from = done / 2;
      ChromaOfSums(sums.Blue.data() + done, sums.Green.data() + done, sums.Red.data() + done,
                   u + from, v + from, samples - from, m);
      continue;
    }
    LumaRow<false>(in0, luma0, sums, width, m);
    if (pair) {
      LumaRow<true>(in0 + bgr.Stride, luma0 + picture.YStride, sums, width, m);
    } else {
      // A last single row stands for both rows of its pair.
      for (int x = 0; x < width; ++x) {
        sums.Blue[x] = static_cast<std::int16_t>(2 * sums.Blue[x]);
        sums.Green[x] = static_cast<std::int16_t>(2 * sums.Green[x]);
        sums.Red[x] = static_cast<std::int16_t>(2 * sums.Red[x]);
      }
    }
    if (width % 2 != 0) {
      // A last single column likewise.
      sums.Blue[width] = sums.Blue[width - 1];
      sums.Green[width] = sums.Green[width - 1];
      sums.Red[width] = sums.Red[width - 1];
    }
    int c = 0;
    for (; c + kBlock <= samples; c += kBlock)
      ChromaOfSums(sums.Blue.data() + 2 * c, sums.Green.data() + 2 * c, sums.Red.data() + 2 * c,
                   u + c, v + c, kBlock, m);
    ChromaOfSums(sums.Blue.data() + 2 * c, sums.Green.data() + 2 * c, sums.Red.data() + 2 * c,
                 u + c, v + c, samples - c, m);
  }
}

// The kernels: the same loops built for each instruction set.
void ToBgrPortable(const TYuv420Planes& picture, const TBgrRows& bgr, int width, int top,
                   int bottom, const TYuvMatrix& matrix) {
  ToBgrRows<false>(picture, bgr, width, top, bottom, matrix);
}
void ToYuvPortable(const TBgrRows& bgr, const TYuv420Planes& picture, int width, int top,
                   int bottom, const TYuvMatrix& matrix) {
  ToYuvRows<false>(bgr, picture, width, top, bottom, matrix);
}

#ifdef TARVEX_X86_ROW_KERNELS
#define TARVEX_ROW_KERNELS(suffix, isa, avx512)                                             \
  TARVEX_TARGET(isa)                                                                        \
  void ToBgr##suffix(const TYuv420Planes& picture, const TBgrRows& bgr, int width, int top, \
                     int bottom, const TYuvMatrix& matrix) {                                \
    ToBgrRows<avx512>(picture, bgr, width, top, bottom, matrix);                            \
  }                                                                                         \
  TARVEX_TARGET(isa)                                                                        \
  void ToYuv##suffix(const TBgrRows& bgr, const TYuv420Planes& picture, int width, int top, \
                     int bottom, const TYuvMatrix& matrix) {                                \
    ToYuvRows<avx512>(bgr, picture, width, top, bottom, matrix);                            \
  }
TARVEX_ROW_KERNELS(Avx512Vbmi, TARVEX_X86_64_V4, true)
TARVEX_ROW_KERNELS(Avx512, TARVEX_X86_64_V4, false)
TARVEX_ROW_KERNELS(Avx2, "avx2", false)
TARVEX_ROW_KERNELS(Ssse3, "ssse3", false)
#undef TARVEX_ROW_KERNELS

bool RunsAvx512Vbmi() {
  return hasX86_64v4() && hasAvx512BytePermutes();
}
#endif

}  // namespace

const TYuvMatrix& Bt601Matrix(bool fullRange) {
  static const TYuvMatrix limited = MakeBt601(false);
  static const TYuvMatrix full = MakeBt601(true);
  return fullRange ? full : limited;
}

const std::vector<Kernel<Yuv420ToBgrFunction>>& Yuv420ToBgrKernels() {
  static const std::vector<Kernel<Yuv420ToBgrFunction>> kernels =
      RunnableKernels<Yuv420ToBgrFunction>({
#ifdef TARVEX_X86_ROW_KERNELS
          {"avx512-vbmi", &RunsAvx512Vbmi, &ToBgrAvx512Vbmi},
          {"avx512", &hasX86_64v4, &ToBgrAvx512},
          {"avx2", &hasAvx2, &ToBgrAvx2},
          {"ssse3", &hasSsse3, &ToBgrSsse3},
#endif
          {"portable", &RunsEverywhere, &ToBgrPortable},
      });
  return kernels;
}

const std::vector<Kernel<BgrToYuv420Function>>& BgrToYuv420Kernels() {
  static const std::vector<Kernel<BgrToYuv420Function>> kernels =
      RunnableKernels<BgrToYuv420Function>({
#ifdef TARVEX_X86_ROW_KERNELS
          {"avx512-vbmi", &RunsAvx512Vbmi, &ToYuvAvx512Vbmi},
          {"avx512", &hasX86_64v4, &ToYuvAvx512},
          {"avx2", &hasAvx2, &ToYuvAvx2},
          {"ssse3", &hasSsse3, &ToYuvSsse3},
#endif
          {"portable", &RunsEverywhere, &ToYuvPortable},
      });
  return kernels;
}

void Yuv420ToBgrRows(const TYuv420Planes& picture, const TBgrRows& bgr, int width, int top,
                     int bottom, const TYuvMatrix& matrix) {
  static Yuv420ToBgrFunction* const best = Yuv420ToBgrKernels().front().Call;
  best(picture, bgr, width, top, bottom, matrix);
}

void BgrToYuv420Rows(const TBgrRows& bgr, const TYuv420Planes& picture, int width, int top,
                     int bottom, const TYuvMatrix& matrix) {
  static BgrToYuv420Function* const best = BgrToYuv420Kernels().front().Call;
  best(bgr, picture, width, top, bottom, matrix);
}

}  // namespace platform::pixels
