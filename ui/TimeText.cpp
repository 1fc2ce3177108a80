#include "ui/TimeText.h"

#include <cmath>

namespace ui {

QString TimeText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::int64_t RoundedSeconds(std::int64_t microseconds) {
  // nearbyint rounds in the current mode, which is to nearest, ties to even.
  return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(microseconds) / 1e6));
}

}  // namespace ui
