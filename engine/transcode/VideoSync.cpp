#include "engine/transcode/VideoSync.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace engine {

int VideoSyncFrameCount(double syncIpts, std::int64_t& syncOpts, int method,
                        bool variableFrameRateFormat) {
  if (method == 0) {
    syncOpts = std::llrint(syncIpts);
    return 1;
  }
  const double vdelta = syncIpts - static_cast<double>(syncOpts);
  if (vdelta < -1.1) return 0;
  if (method == 2 || (method == -1 && variableFrameRateFormat)) {
    if (vdelta <= -0.6) return 0;
    if (vdelta > 0.6) syncOpts = std::llrint(syncIpts);
    return 1;
  }
  // A gap too long to count in an int is limited here; the caller decides
  // how much of it to fill.
  if (vdelta > 1.1) return vdelta >= INT_MAX ? INT_MAX : static_cast<int>(std::llrint(vdelta));
  return 1;
}

std::int16_t ScaleSample(std::int16_t sample, int volume) {
  const int scaled = (sample * volume + 128) >> 8;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768, 32767));
}

}  // namespace engine
