#pragma once

// The values of the trim editor without widgets: the range read from a job
// record, and what OK stores from the chosen range. Times of the record are
// microseconds (0 and 0 mean the whole file); the editor works in whole
// seconds.

#include <cstdint>
#include <optional>

namespace editors {

struct TTrimRange {
  std::int64_t StartSec = 0;
  std::int64_t EndSec = 0;
};

// The range a record's TrimStart and TrimLength give on a file of
// durationSec seconds: the start is TrimStart in whole seconds (cut toward
// zero; 0 when negative), the end the duration when TrimLength is not
// positive, else (TrimStart + TrimLength) in whole seconds.
TTrimRange RangeFromRecord(std::int64_t trimStart, std::int64_t trimLength,
                           std::int64_t durationSec);

// What OK writes.
struct TTrimOutcome {
  std::int64_t TrimStart = 0;   // µs
  std::int64_t TrimLength = 0;  // µs; 0 for the whole file
  // The "Trimmed Length" cell in whole seconds; none when the cell stays as it was.
  std::optional<std::int64_t> LengthCell;
};

// A range that is no range (the start not before the end, the end past the
// duration or not positive, a negative start) counts as the whole file from
// its beginning. A
// length that is still not positive stores 0 and 0 and leaves the cell.
TTrimOutcome TrimOutcome(std::int64_t startSec, std::int64_t endSec, std::int64_t durationSec);

}  // namespace editors
