/*
 * Converts between a record's microsecond trim fields and the editor's whole seconds, dividing
 * toward zero on the way in and multiplying by 1000000 on the way out.
 */
#include "editors/TrimValues.h"

namespace editors {

namespace {
constexpr std::int64_t kMicroseconds = 1000000;
}

TTrimRange RangeFromRecord(std::int64_t trimStart, std::int64_t trimLength,
                           std::int64_t durationSec) {
  TTrimRange range;
  if (trimStart >= 0) range.StartSec = trimStart / kMicroseconds;
  range.EndSec = trimLength <= 0 ? durationSec : (trimStart + trimLength) / kMicroseconds;
  return range;
}

TTrimOutcome TrimOutcome(std::int64_t startSec, std::int64_t endSec, std::int64_t durationSec) {
  const bool valid = startSec >= 0 && endSec > 0 && startSec < endSec && endSec <= durationSec;
  // Start 10 and end 25 in 60 seconds store 10000000, 15000000 and cell 15. Start 30 and end 20 is
  // invalid, so length is 60 and the stored values are 0, 0 and cell 60.
  const std::int64_t length = valid ? endSec - startSec : durationSec;
  TTrimOutcome outcome;
  if (length <= 0) return outcome;
  // A range that is no range converts the whole file, from its beginning.
  outcome.TrimStart = valid && startSec > 0 ? startSec * kMicroseconds : 0;
  outcome.TrimLength = length >= durationSec ? 0 : length * kMicroseconds;
  outcome.LengthCell = length;
  return outcome;
}

}  // namespace editors
