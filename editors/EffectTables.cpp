#include "editors/EffectTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace editors {
namespace {

// From this many pixels on, a pass shares the picture among the cores.
constexpr long long kSharedPixels = 320 * 240;
// Bands per thread, so that a thread held up by other work is made up for.
constexpr int kBandsPerThread = 4;
constexpr int kMostExtraThreads = 3;

std::uint8_t clampByte(long long v) {
  return static_cast<std::uint8_t>(std::clamp<long long>(v, 0, 255));
}

TByteTable contrastTable(int contrast) {
  const int c = contrast == 100 ? 99 : contrast;
  // Flattening uses 0.015708 as a slightly rounded pi/200, so that -100 ends
  // just past a right angle: a tiny negative factor and a flat table.
  const double k = c > 0 ? 1.0 / std::cos(c * std::numbers::pi / 200.0) : std::cos(c * 0.015708);
  TByteTable table{};
  for (int i = 0; i < 256; ++i)
    table[i] = clampByte(std::llrint((i - 170) * k + 170));  // halves to even
  return table;
}

}  // namespace

TColourTables MakeColourTables(int brightness, int contrast, int saturation) {
  TColourTables t;
  const TByteTable contrastOf = contrastTable(contrast);
  for (int j = 0; j < 256; ++j) {
    long long d = static_cast<long long>(j - 1) * brightness + 256;
    d = d < 0 ? d / 256 : d >> 8;
    t.Tone[j] = contrastOf[clampByte(d)];
  }
  for (int v = 0; v < 256; ++v)
    t.Weight[v] = static_cast<std::int16_t>(
        (static_cast<unsigned>(saturation) * static_cast<unsigned>(v + 1)) >> 8);
  for (int s = 0; s < 766; ++s)
    t.Grey[s] = static_cast<std::int16_t>(s / 3 - t.Weight[s / 3]);
  return t;
}

TByteTable MakeExposureTable(double exposure) {
  TByteTable table{};
  for (int i = 0; i < 256; ++i) {
    const double e = std::exp((i / -128.0) * (exposure / 128.0));
    const long long r = std::llrint(256.0 * (1.0 - e));
    const long long v = exposure >= 0 ? i + ((r * (255 - i)) >> 8) : i - (((-r) * (255 - i)) >> 8);
    table[i] = clampByte(v);
  }
  return table;
}

TEffectsPass::TEffectsPass() = default;
TEffectsPass::~TEffectsPass() = default;

void TEffectsPass::Apply(platform::Bitmap24& bmp, const TPictureEffects& effects) {
  Apply(bmp, effects.ColoursChanged(), effects.Brightness, effects.Contrast, effects.Saturation,
        effects.Exposure != 0, effects.Exposure);
}

void TEffectsPass::Prepare(const TKey& key) {
  if (prepared_ && key == key_) return;
  key_ = key;
  prepared_ = true;
  MakeTables(key);
  tables_.PerChannel = perChannel_;
  tables_.Channel = channel_.data();
  tables_.Saturation = saturation_;
  tables_.Tone = tone_.data();
  tables_.Rows = rows_.data();
  tables_.RowStart = rowStart_.data();
}

void TEffectsPass::MakeTables(const TKey& key) {
  TByteTable exposure{};
  for (int i = 0; i < 256; ++i)
    exposure[i] = static_cast<std::uint8_t>(i);
  if (key.Exposure) exposure = MakeExposureTable(key.ExposureValue);
  if (!key.Colours) {
    perChannel_ = true;
    channel_ = exposure;
    rows_.clear();
    return;
  }

  const TColourTables colours = MakeColourTables(key.Brightness, key.Contrast, key.Saturation);
  for (int i = 0; i < 256; ++i)
    tone_[i] = exposure[colours.Tone[i]];
  saturation_ = key.Saturation;

  // A channel keeps its value through the saturation step when every weight
  // is the value plus one constant: the grey offsets are then minus that
  // constant.
  const int shift = colours.Weight[0];
  perChannel_ = true;
  for (int v = 0; v < 256; ++v)
    if (colours.Weight[v] - v != shift) perChannel_ = false;
  if (perChannel_) {
    channel_ = tone_;
    rows_.clear();
    return;
  }

  const auto [lowest, highest] = std::minmax_element(colours.Grey.begin(), colours.Grey.end());
  const int low = *lowest;
  const int count = *highest - low + 1;
  rows_.assign(static_cast<std::size_t>(count) * 256, 0);
  for (int t = 0; t < count; ++t) {
    std::uint8_t* row = rows_.data() + static_cast<std::size_t>(t) * 256;
    for (int c = 0; c < 256; ++c)
      row[c] = tone_[clampByte(t + low + colours.Weight[c])];
  }
  for (int s = 0; s < 766; ++s)
    rowStart_[s] = (colours.Grey[s] - low) * 256;
}

bool TEffectsPass::Use(const TPictureEffects& effects) {
  return Use(effects.ColoursChanged(), effects.Brightness, effects.Contrast, effects.Saturation,
             effects.Exposure != 0, effects.Exposure);
}

bool TEffectsPass::Use(bool colours, int brightness, int contrast, int saturation, bool exposure,
                       double exposureValue) {
  if (!colours && !exposure) return false;
  TKey key;
  key.Colours = colours;
  if (colours) {
    key.Brightness = brightness;
    key.Contrast = contrast;
    key.Saturation = saturation;
  }
  key.Exposure = exposure;
  if (exposure) key.ExposureValue = exposureValue;
  Prepare(key);
  return true;
}

void TEffectsPass::Apply(platform::Bitmap24& bmp, bool colours, int brightness, int contrast,
                         int saturation, bool exposure, double exposureValue) {
  if (!Use(colours, brightness, contrast, saturation, exposure, exposureValue)) return;
  const int height = bmp.height();
  const int extraThreads = platform::BandWorkers::extraThreadsForCores(kMostExtraThreads);
  if (static_cast<long long>(bmp.width()) * height < kSharedPixels || extraThreads == 0) {
    SweepRows(bmp, 0, height);
    return;
  }
  // Large pictures go in bands of rows to the caller and the worker threads
  // (which do everything on the caller when none can be started).
  if (!workers_) workers_ = std::make_unique<platform::BandWorkers>(extraThreads);
  const int bands = std::min(height, kBandsPerThread * (1 + extraThreads));
  workers_->run(bands, [&](int band) {
    SweepRows(bmp, static_cast<int>(static_cast<long long>(height) * band / bands),
              static_cast<int>(static_cast<long long>(height) * (band + 1) / bands));
  });
}

bool TEffectsPass::SweepRows(platform::Bitmap24& bmp, int top, int bottom) const {
  if (bottom <= top) return false;
  platform::pixels::TSweepRows rows;
  rows.First = bmp.scanLine(top);
  rows.Stride = bmp.stride();
  rows.Width = bmp.width();
  rows.Count = bottom - top;
  return platform::pixels::Sweep(tables_, rows);
}

}  // namespace editors
