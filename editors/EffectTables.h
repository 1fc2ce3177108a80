#pragma once

// The look-up tables behind the picture effects, and a pass that applies the
// colour adjustment and the exposure to a bitmap in one sweep, keeping its
// tables while the values stay the same.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "editors/PictureEffects.h"
#include "platform/BandWorkers.h"
#include "platform/Bitmap24.h"
#include "platform/pixels/EffectSweep.h"

namespace editors {

using TByteTable = std::array<std::uint8_t, 256>;

// The colour adjustment of one (brightness, contrast, saturation): each
// channel c of a pixel (b, g, r) becomes Tone[clamp(Grey[b + g + r] + Weight[c], 0, 255)].
struct TColourTables {
  TByteTable Tone{};                       // brightness, then contrast
  std::array<std::int16_t, 256> Weight{};  // saturation weight of a channel value
  std::array<std::int16_t, 766> Grey{};    // grey offset of a channel sum
};

TColourTables MakeColourTables(int brightness, int contrast, int saturation);
// Every channel value c becomes table[c].
TByteTable MakeExposureTable(double exposure);

// The colour adjustment (when asked) followed by the exposure (when asked),
// as one pass over the bitmap. The result equals the two operations run one
// after the other. Large bitmaps are swept in bands of rows shared among the
// processor's cores by worker threads that the pass keeps between calls.
class TEffectsPass {
 public:
  TEffectsPass();
  ~TEffectsPass();
  TEffectsPass(const TEffectsPass&) = delete;
  TEffectsPass& operator=(const TEffectsPass&) = delete;

  // The conversion's order: the colour adjustment when brightness, contrast
  // or saturation differ from 255, 0, 255; then the exposure when it is not 0.
  void Apply(platform::Bitmap24& bmp, const TPictureEffects& effects);
  void Apply(platform::Bitmap24& bmp, bool colours, int brightness, int contrast, int saturation,
             bool exposure, double exposureValue);

  // For callers that sweep bands of rows themselves: makes the tables of
  // these settings (kept while they stay the same); false when the settings
  // change nothing.
  bool Use(const TPictureEffects& effects);
  bool Use(bool colours, int brightness, int contrast, int saturation, bool exposure,
           double exposureValue);
  // Rows [top, bottom) of bmp through the tables of the last Use that
  // returned true; true when any byte changed. Calls on different rows may
  // run at the same time on different threads.
  bool SweepRows(platform::Bitmap24& bmp, int top, int bottom) const;
  // The tables of the last Use that returned true, for sweeps with a kernel
  // of the caller's choice; valid until the next Use or Apply.
  const platform::pixels::ColourTables& Tables() const { return tables_; }

 private:
  struct TKey {
    bool Colours = false;
    int Brightness = 0;
    int Contrast = 0;
    int Saturation = 0;
    bool Exposure = false;
    double ExposureValue = 0;
    bool operator==(const TKey&) const = default;
  };
  // The tables of key (when they are not those of the last call), and
  // tables_ pointing into them.
  void Prepare(const TKey& key);
  void MakeTables(const TKey& key);

  bool prepared_ = false;
  TKey key_;
  // With a saturation that keeps every channel as it is, the whole pass is
  // one table per channel value.
  bool perChannel_ = true;
  TByteTable channel_{};
  // Otherwise the saturation, the tone table (brightness, contrast, then
  // exposure) and, for the plain kernel, one row of 256 results per grey
  // offset: a pixel with channel sum s reads its three results from the row
  // starting at rowStart_[s].
  std::vector<std::uint8_t> rows_;
  std::array<std::int32_t, 766> rowStart_{};
  int saturation_ = 256;
  TByteTable tone_{};
  platform::pixels::ColourTables tables_;           // into the members above
  std::unique_ptr<platform::BandWorkers> workers_;  // made for the first large bitmap
};

}  // namespace editors
