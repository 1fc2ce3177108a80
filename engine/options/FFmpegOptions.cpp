#include "engine/options/FFmpegOptions.h"

#include <cmath>
#include <ctime>

namespace engine {

void InitInputOptions(TInputOptions& options) {
  options = TInputOptions{};
}

void InitOutputOptions(TOutputOptions& options) {
  options = TOutputOptions{};
}

std::int64_t DateTimeToUnixTime(double localDateTime) {
  constexpr long kUnixEpochDays = 25569;  // 1970-01-01 in days since 1899-12-30
  // Split into the calendar day and the time of day, then let the C library
  // apply the local offset that was in force on that day (daylight saving
  // time included).
  const double wholeDays = std::floor(localDateTime);
  long long secondOfDay = std::llround((localDateTime - wholeDays) * 86400.0);
  const std::time_t dayStart =
      static_cast<std::time_t>((static_cast<long long>(wholeDays) - kUnixEpochDays) * 86400LL);
  std::tm local{};
  gmtime_r(&dayStart, &local);  // the calendar date of that day
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = static_cast<int>(secondOfDay);
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

}  // namespace engine
