/*
 * Formats the probe's values as text, and every formatter ends in StrFormat, which hands its
 * argument list to FormatText. Sizes, durations, start times and rates are pure arithmetic. The
 * time stamp depends on the process's time-zone setting. The error messages map library codes to
 * fixed texts or to the system's own wording.
 */
#include "media/ProbeText.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "platform/OutputFiles.h"

extern "C" {
#include <libavutil/error.h>
}

#include "media/FFmpegLogger.h"

namespace media {

std::string StrFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  return text;
}

std::string FormatFileSize(std::int64_t bytes) {
  constexpr std::int64_t kKilo = 1024;
  constexpr std::int64_t kMega = kKilo * 1024;
  constexpr std::int64_t kGiga = kMega * 1024;
  const auto value = static_cast<double>(bytes);
  // The limits are inclusive: 1024 gives "1024 Byte", 1536 gives "1.50 KB", and any negative size
  // falls into this first case.
  if (bytes <= kKilo) return StrFormat("%lld Byte", static_cast<long long>(bytes));
  if (bytes <= kMega) return StrFormat("%.2f KB", value / kKilo);
  if (bytes <= kGiga) return StrFormat("%.2f MB", value / kMega);
  return StrFormat("%.2f GB", value / kGiga);
}

std::string FormatDuration(std::int64_t microseconds) {
  const long long hours = microseconds / 3600000000LL;
  const long long minutes = microseconds / 60000000LL % 60;
  const long long seconds = microseconds / 1000000LL % 60;
  // Milliseconds are truncated: 1,234,567 us gives 234 ms, so the result reads "00:00:01.234".
  const long long millis = microseconds % 1000000LL * 1000 / 1000000;
  return StrFormat("%.2lld:%.2lld:%.2lld.%.3lld", hours, minutes, seconds, millis);
}

std::string FormatStartTime(std::int64_t microseconds) {
  // The magnitude is split, not the signed value: -0.5 s is "-0.500000",
  // never "0.-500000".
  const char* sign = microseconds < 0 ? "-" : "";
  // Negating in unsigned arithmetic keeps the most negative count defined, where negating the
  // signed value would overflow.
  const unsigned long long magnitude = microseconds < 0
                                           ? 0ULL - static_cast<unsigned long long>(microseconds)
                                           : static_cast<unsigned long long>(microseconds);
  return StrFormat("%s%llu.%.6llu", sign, magnitude / 1000000, magnitude % 1000000);
}

std::string FormatRate(double rate, const char* unit) {
  // Rounding to hundredths first makes 29.97 (2997) keep two decimals, 25 (2500) print as "25" and
  // 90000 (9000000) print as "90k".
  const long long v = std::llrint(rate * 100);
  if (v % 100 != 0) return StrFormat(", %3.2f %s", rate, unit);
  if (v % (100 * 1000) != 0) return StrFormat(", %1.0f %s", rate, unit);
  return StrFormat(", %1.0fk %s", rate / 1000, unit);
}

std::string FormatTimeStamp(std::int64_t secondsSince1970) {
  // tzset must run first so that ::timezone reflects the current TZ setting.
  tzset();
  // timezone: seconds west of UTC in standard time, the bias without the
  // daylight-saving part.
  const std::time_t local = static_cast<std::time_t>(secondsSince1970 - ::timezone);
  std::tm parts{};
  // After the shift by the bias, the UTC breakdown yields the local standard time; one hour east
  // of UTC the bias is -3600, so 3600 seconds are added.
  if (!gmtime_r(&local, &parts)) return {};
  return StrFormat("%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                   parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::string MetadataKeyName(const std::string& key) {
  struct Row {
    const char* key;
    const char* name;
  };
  static constexpr Row kId3v2Names[] = {
      {"TALB", "album"},     {"TAL", "album"},      {"TCOM", "composer"},  {"TCON", "genre"},
      {"TCO", "genre"},      {"TCOP", "copyright"}, {"TDRL", "date"},      {"TENC", "encoder"},
      {"TEN", "encoder"},    {"TIT2", "title"},     {"TT2", "title"},      {"TLAN", "language"},
      {"TPE1", "artist"},    {"TP1", "artist"},     {"TPOS", "disc"},      {"TPUB", "publisher"},
      {"TRCK", "track"},     {"TRK", "track"},      {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
      {"TSOT", "titlesort"}, {"TYER", "year"},
  };
  // Guards the table's row count, so adding or removing a row means changing this number too.
  static_assert(std::size(kId3v2Names) == 22);
  // A linear scan with exact comparison; the first matching row wins.
  for (const Row& row : kId3v2Names)
    if (key == row.key) return row.name;
  return key;
}

std::string OpenErrorMessage(int errorCode) {
  // The installed libraries report some conditions with their own tags where
  // the older generation used errno values; both read the same.
  switch (errorCode) {
    case AVERROR(ENOENT):
      return "No such file or directory";
    case AVERROR(EIO):
      return "I/O error";
    case AVERROR(ENOMEM):
      return "Not enough memory";
    case AVERROR(EINVAL):
    case AVERROR_INVALIDDATA:
      return "Invalid data found when processing input";
    case AVERROR(EPIPE):
    case AVERROR_EOF:
      return "End of file";
    case AVERROR(EDOM):
      return "Number syntax expected in filename";
    case AVERROR(EILSEQ):
    case AVERROR_DEMUXER_NOT_FOUND:
    case -42:  // the older generation's number on the platform it came from
      return "Unknown format";
    case AVERROR(EPROTONOSUPPORT):
    case AVERROR_PROTOCOL_NOT_FOUND:
    case -10043:  // likewise
      return "Unsupported network protocol";
    case AVERROR_PATCHWELCOME:
      return "Not yet implemented in FFmpeg";
    // What writing an output meets: the system's own words.
    case AVERROR(ENOSPC):
    case AVERROR(EDQUOT):
    case AVERROR(EFBIG):
    case AVERROR(EACCES):
    case AVERROR(EPERM):
    case AVERROR(EROFS):
    case AVERROR(EISDIR):
    case AVERROR(ENOTDIR):
    case AVERROR(ENAMETOOLONG):
    case AVERROR(EEXIST):
    case AVERROR(EXDEV):
    // What opening or reading a source meets: a link loop, a descriptor
    // limit, a device without its medium.
    case AVERROR(ELOOP):
    case AVERROR(EMFILE):
    case AVERROR(ENFILE):
    case AVERROR(ENXIO):
    case AVERROR(ENODEV):
    case AVERROR(EBUSY):
    case AVERROR(ETXTBSY):
    case AVERROR(EOVERFLOW):
    case AVERROR(ESTALE):
      // AVERROR negates errno values, so negating the code recovers the errno that the system's
      // text needs.
      return platform::SystemErrorText(-errorCode);
    default:
      // Any code not listed is shown with its number, so it can still be looked up.
      return StrFormat("Error number %d occurred", errorCode);
  }
}

std::int64_t ParseCreationTime(const std::string& text) {
  std::tm parts{};
  char separator = 0;
  // Exactly seven fields must match, with a 'T' or a space between date and time. Fractional
  // seconds and a zone suffix are never read, so "2024-07-01 12:30:00" and "2024-07-01T12:30:00Z"
  // give the same value.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &separator, &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 7 ||
      (separator != 'T' && separator != ' '))
    return 0;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // timegm reads the fields as UTC; a time before 1970, or -1 on failure, gives 0.
  const std::time_t seconds = timegm(&parts);
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

int LeadingNumber(const std::string& text) {
  long long value = 0;
  std::size_t i = 0;
  // Digits stop being taken once the value reaches 100000000, so at most nine digits enter:
  // "1234567890" gives 123456789, which stays within int.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000; ++i)
    value = value * 10 + (text[i] - '0');
  return static_cast<int>(value);
}

}  // namespace media
