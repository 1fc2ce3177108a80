/*
 * Converts microsecond durations and timestamps into whole seconds and keeps a watermark item's
 * range inside a file. StepStart and StepEnd pass the range through Bounded first, so a range read
 * from the job is corrected before the step is applied.
 */
#include "editors/WatermarkTimes.h"

#include <algorithm>
#include <cmath>

namespace editors {

std::int32_t LastSecond(std::int64_t durationMicroseconds) {
  if (durationMicroseconds <= 0) return 0;
  // Uses the default rounding mode: 2.5 s gives 2 and 3.5 s gives 4.
  const double seconds = std::nearbyint(static_cast<double>(durationMicroseconds) / 1e6);
  return static_cast<std::int32_t>(std::min<double>(seconds, INT32_MAX));
}

bool ShownAt(const TSecondRange& range, std::int64_t ptsMicroseconds) {
  // Integer division truncates toward zero, so -0.5 s counts as second 0.
  const std::int64_t second = ptsMicroseconds / 1000000;
  return range.Start <= second && second <= range.End;
}

TSecondRange StepStart(const TSecondRange& range, int delta, std::int32_t lastSecond) {
  TSecondRange result = Bounded(range, lastSecond);
  // The sum is taken in 64 bits so a large delta cannot overflow; start 3 with delta -5 gives 0.
  result.Start = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{result.Start} + delta, 0, result.End));
  return result;
}

TSecondRange StepEnd(const TSecondRange& range, int delta, std::int32_t lastSecond) {
  TSecondRange result = Bounded(range, lastSecond);
  result.End = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      std::int64_t{result.End} + delta, result.Start, std::max(result.Start, lastSecond)));
  return result;
}

TSecondRange Bounded(const TSecondRange& range, std::int32_t lastSecond) {
  // A negative lastSecond counts as 0, which keeps both clamp bounds in order.
  const std::int32_t last = std::max(0, lastSecond);
  TSecondRange result;
  result.Start = std::clamp(range.Start, 0, last);
  result.End = std::clamp(range.End, result.Start, last);
  return result;
}

}  // namespace editors
