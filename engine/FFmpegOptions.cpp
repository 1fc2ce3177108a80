#include "engine/FFmpegOptions.h"

#include <cmath>
#include <ctime>

namespace engine {

void InitInputOptions(TInputOptions& options) {
  options = TInputOptions{};
}

void InitOutputOptions(TOutputOptions& options) {
  options = TOutputOptions{};
}

namespace {

// Offset of local time from UTC at the given moment, in seconds.
long LocalOffsetSeconds(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  return local.tm_gmtoff;
}

}  // namespace

std::int64_t DateTimeToUnixTime(double localDateTime) {
  constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 in days since 1899-12-30
  // The offset is taken at the moment the value names (approximated by
  // reading the value as UTC first), so daylight saving time is honoured.
  const double asUtc = (localDateTime - kUnixEpochDays) * 86400.0;
  const long offset = LocalOffsetSeconds(static_cast<std::time_t>(asUtc));
  const double offsetDays = static_cast<double>(offset) / 86400.0;
  return std::llround((localDateTime - kUnixEpochDays - offsetDays) * 86400.0);
}

}  // namespace engine
