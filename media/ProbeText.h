// Text forms of the values in the media probe's information text.
#pragma once

// Text forms of the values that the media probe shows in its information
// text: sizes, durations, time stamps, rates, metadata key names and the
// messages for the codec libraries' open errors.

#include <cstdint>
#include <string>

namespace media {

// printf into a string of any length.
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Up to 1024 bytes "%d Byte", then "%.2f KB", "%.2f MB", "%.2f GB"; a negative
// size is written in bytes.
std::string FormatFileSize(std::int64_t bytes);

// "HH:MM:SS.mmm" of a non-negative microsecond count; hours are not limited
// to two digits.
std::string FormatDuration(std::int64_t microseconds);

// "S.uuuuuu" of a microsecond count; a negative count gets a leading "-".
std::string FormatStartTime(std::int64_t microseconds);

// ", 25 fps", ", 29.97 fps", ", 90k tbn": r x 100 is rounded to an integer v;
// two decimals unless v is a multiple of 100, thousands with "k" when v is a
// multiple of 100000.
std::string FormatRate(double rate, const char* unit);

// Seconds since 1970-01-01 UTC as local "yyyy-mm-dd hh:nn:ss", shifted by
// the time zone's standard bias; daylight saving time is not applied.
std::string FormatTimeStamp(std::int64_t secondsSince1970);

// The generic name of an ID3v2 frame identifier ("TIT2" -> "title"),
// compared case-sensitively; any other key is returned unchanged.
std::string MetadataKeyName(const std::string& key);

// The message for a negative error code of avformat_open_input.
std::string OpenErrorMessage(int errorCode);

// Seconds since 1970-01-01 UTC of an ISO 8601 date and time such as
// "2024-07-01T12:30:00.000000Z" (a missing zone counts as UTC); 0 when the
// text is not one.
std::int64_t ParseCreationTime(const std::string& text);

// The leading decimal number of a text ("2021-05-01" -> 2021, "7/12" -> 7),
// 0 when it does not start with a digit.
int LeadingNumber(const std::string& text);

}  // namespace media
