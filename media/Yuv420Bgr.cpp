#include "media/Yuv420Bgr.h"

#include <cmath>
#include <vector>

// The row loops are written in blocks of a fixed number of pixels without
// branches inside, so that the compiler turns them into vector code. The
// packed 3-byte pixels need byte shuffles that plain x86-64 lacks; there the
// functions are built twice and the processor's own choice is made when the
// program loads. Not under ThreadSanitizer: it instruments the function that
// makes that choice, which runs while the program is loaded, before the
// sanitizer is set up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TARVEX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "ssse3", "default")))
#else
#define TARVEX_VECTOR_CLONES
#endif
// The row loops are built into each of those versions.
#if defined(__GNUC__)
#define TARVEX_ROW_LOOP inline __attribute__((always_inline))
#else
#define TARVEX_ROW_LOOP inline
#endif

namespace engine {
namespace {

constexpr int kBlock = 32;       // pixels (or chroma samples) per block of the row loops
constexpr int kToBgrShift = 16;  // fraction bits of the YUV -> BGR coefficients
constexpr int kToYuvShift = 15;  // fraction bits of the BGR -> YUV coefficients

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

// The to-BGR arithmetic runs on 16-bit lanes with kBgrFraction fraction
// bits: luma up to 239 * 1.164 and a chroma term up to 128 * 2.018 add up to
// well below 32768 at that precision.
constexpr int kBgrFraction = 5;

// The chroma terms of one chroma row, each repeated for the two pixels of its
// column pair.
struct TChromaTerms {
  std::vector<std::int16_t> Blue, Green, Red;
  explicit TChromaTerms(int width)
      : Blue(static_cast<std::size_t>(width + 1)),
        Green(static_cast<std::size_t>(width + 1)),
        Red(static_cast<std::size_t>(width + 1)) {}
};

// Chroma terms on 16-bit lanes: the sample minus 128, shifted left by 8, is
// multiplied by the factor times 2^13 and the high 16 bits kept, which leaves
// kBgrFraction bits of fraction.
struct TChromaFactors {
  std::int16_t UBlue, UGreen, VGreen, VRed;
};

TChromaFactors ChromaFactorsOf(const TYuvMatrix& m) {
  constexpr int kShift = kToBgrShift - 13;
  const auto factor = [](std::int32_t v) {
    return static_cast<std::int16_t>((v + (1 << (kShift - 1))) >> kShift);
  };
  return {factor(m.UBlue), factor(m.UGreen), factor(m.VGreen), factor(m.VRed)};
}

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
      : Blue(static_cast<std::size_t>(width + 1)),
        Green(static_cast<std::size_t>(width + 1)),
        Red(static_cast<std::size_t>(width + 1)) {}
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

}  // namespace

const TYuvMatrix& Bt601Matrix(bool fullRange) {
  static const TYuvMatrix limited = MakeBt601(false);
  static const TYuvMatrix full = MakeBt601(true);
  return fullRange ? full : limited;
}

TARVEX_VECTOR_CLONES
void Yuv420ToBgrRows(const TYuv420Planes& picture, const TBgrRows& bgr, int width, int top,
                     int bottom, const TYuvMatrix& matrix) {
  if (width <= 0 || top >= bottom) return;
  // A copy of its own, which the stores of the row loops cannot alias.
  const TYuvMatrix m = matrix;
  const auto lumaScale = static_cast<std::int16_t>(m.YScale >> 2);  // 2^16 -> 2^14
  const auto lumaOffset = static_cast<std::int16_t>(m.YOffset);
  const TChromaFactors factors = ChromaFactorsOf(m);
  const int samples = (width + 1) / 2;
  TChromaTerms terms(width);
  int termsRow = -1;
  for (int y = top; y < bottom; ++y) {
    const int chromaRow = y / 2;
    if (chromaRow != termsRow) {
      const std::uint8_t* u = picture.U + chromaRow * picture.UStride;
      const std::uint8_t* v = picture.V + chromaRow * picture.VStride;
      int c = 0;
      for (; c + kBlock <= samples; c += kBlock)
        ChromaTermsOf(u + c, v + c, terms.Blue.data() + 2 * c, terms.Green.data() + 2 * c,
                      terms.Red.data() + 2 * c, kBlock, factors);
      ChromaTermsOf(u + c, v + c, terms.Blue.data() + 2 * c, terms.Green.data() + 2 * c,
                    terms.Red.data() + 2 * c, samples - c, factors);
      termsRow = chromaRow;
    }
    const std::uint8_t* luma = picture.Y + y * picture.YStride;
    std::uint8_t* out = bgr.Data + y * bgr.Stride;
    int x = 0;
    for (; x + kBlock <= width; x += kBlock)
      BgrPixels(luma + x, terms.Blue.data() + x, terms.Green.data() + x, terms.Red.data() + x,
                out + 3 * x, kBlock, lumaScale, lumaOffset);
    BgrPixels(luma + x, terms.Blue.data() + x, terms.Green.data() + x, terms.Red.data() + x,
              out + 3 * x, width - x, lumaScale, lumaOffset);
  }
}

TARVEX_VECTOR_CLONES
void BgrToYuv420Rows(const TBgrRows& bgr, const TYuv420Planes& picture, int width, int top,
                     int bottom, const TYuvMatrix& matrix) {
  if (width <= 0 || top >= bottom) return;
  const TYuvMatrix m = matrix;
  const int samples = (width + 1) / 2;
  TChannelSums sums(width);
  for (int y = top; y < bottom; y += 2) {
    const bool pair = y + 1 < bottom;
    LumaRow<false>(bgr.Data + y * bgr.Stride, picture.Y + y * picture.YStride, sums, width, m);
    if (pair) {
      LumaRow<true>(bgr.Data + (y + 1) * bgr.Stride, picture.Y + (y + 1) * picture.YStride, sums,
                    width, m);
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
    std::uint8_t* u = picture.U + (y / 2) * picture.UStride;
    std::uint8_t* v = picture.V + (y / 2) * picture.VStride;
    int c = 0;
    for (; c + kBlock <= samples; c += kBlock)
      ChromaOfSums(sums.Blue.data() + 2 * c, sums.Green.data() + 2 * c, sums.Red.data() + 2 * c,
                   u + c, v + c, kBlock, m);
    ChromaOfSums(sums.Blue.data() + 2 * c, sums.Green.data() + 2 * c, sums.Red.data() + 2 * c,
                 u + c, v + c, samples - c, m);
  }
}

}  // namespace engine
