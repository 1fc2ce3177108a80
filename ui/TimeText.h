#pragma once

// The time texts of the players' labels and the editors' fields: H:MM:SS,
// hours without leading zeros, minutes and seconds with two digits each.

#include <QString>
#include <cstdint>

namespace ui {

// H:MM:SS of whole seconds; a negative time shows as "0:00:00".
QString TimeText(std::int64_t seconds);

// Microseconds to whole seconds, rounded to the nearest, halves to even
// (2.5 s gives 2, 3.5 s gives 4).
std::int64_t RoundedSeconds(std::int64_t microseconds);

// The text of a stopped player's labels.
inline const QString kStoppedTime = QStringLiteral("00:00:00");

}  // namespace ui
