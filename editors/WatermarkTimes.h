#pragma once

// The arithmetic of a watermark item's time range in the editor: whole
// seconds of the source's time line, both ends inclusive.

#include <cstdint>

namespace editors {

struct TSecondRange {
  std::int32_t Start = 0;
  std::int32_t End = 0;
  bool operator==(const TSecondRange&) const = default;
};

// The last whole second of a file of the given duration (rounded to the
// nearest second, halves to even, as the range bar counts; 0 for none).
std::int32_t LastSecond(std::int64_t durationMicroseconds);

// Whether an item of range is shown at ptsMicroseconds (the second is the
// time divided by 1,000,000, toward zero).
bool ShownAt(const TSecondRange& range, std::int64_t ptsMicroseconds);

// The range after an arrow button moved its start (or its end) by delta
// seconds: never before 0, never past lastSecond, and the start never past
// the end (the end never before the start).
TSecondRange StepStart(const TSecondRange& range, int delta, std::int32_t lastSecond);
TSecondRange StepEnd(const TSecondRange& range, int delta, std::int32_t lastSecond);

// A range read from the job that the editor can show on a file whose last
// second is lastSecond: both ends within 0..lastSecond, start <= end.
TSecondRange Bounded(const TSecondRange& range, std::int32_t lastSecond);

}  // namespace editors
