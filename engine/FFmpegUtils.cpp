/*
 * Text and number helpers for the engine: trimming, line-break and case normalisation, strict
 * integer and float parsing, time formatting, error-message assembly and metadata lookup. StrToInt
 * and StrToInt64 share one range-checked parser and throw EConvertError when it fails; StrToFloat
 * screens the characters before handing the text to strtod. No function keeps state between calls.
 */
#include "engine/FFmpegUtils.h"

#include "media/ProbeText.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <limits>

#include "engine/FFmpegException.h"
#include "engine/options/FFmpegOptions.h"
#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "platform/OutputFiles.h"

namespace engine {

// Every byte at or below space, control characters included, counts as blank, so an all-blank text
// gives an empty string; the unsigned cast keeps bytes above 127 from being read as negative and
// trimmed.
std::string TrimText(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
    ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
    --last;
  return text.substr(first, last - first);
}

// Each "\r\n" pair and each lone "\r" becomes one "\n", so "a\r\nb\rc" gives "a\nb\nc".
std::string NormaliseLineBreaks(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      result += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

// Only ASCII A to Z are lowered, so SameTextIgnoringCase compares every other byte exactly.
std::string LowerText(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return LowerText(a) == LowerText(b);
}

namespace {

// Parses a whole integer text into a 64-bit value; false when malformed or
// out of [minimum, maximum].
bool ParseInteger(const std::string& text, std::int64_t minimum, std::int64_t maximum,
                  std::int64_t& result) {
  // Leading spaces and tabs are skipped, but any trailing blank reaches the digit loop and fails
  // the parse.
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
    ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  int base = 10;
  if (pos < text.size() && text[pos] == '$') {
    base = 16;
    ++pos;
  } else if (pos + 1 < text.size() && text[pos] == '0' &&
             (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  // An empty text, or a sign or hex prefix with nothing after it, is rejected here.
  if (pos >= text.size()) return false;
  // Accumulate as a negative number so that the minimum itself fits.
  const std::int64_t limit = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    // Because value is negative, C++ division rounds this bound up, which makes the test exact:
    // with digit 8 the bound is -922337203685477580, and that value times 10 minus 8 is exactly
    // the minimum, so it is accepted.
    if (value < (limit + digit) / base) return false;
    value = value * base - digit;
  }
  if (!negative) {
    // "9223372036854775808" accumulates to the minimum, whose negation does not fit, so it fails.
    if (value == limit) return false;
    value = -value;
  }
  // For StrToInt, "2147483648" parses as a 64-bit value but is above the int maximum, so the
  // caller throws.
  if (value < minimum || value > maximum) return false;
  result = value;
  return true;
}

}  // namespace

int StrToInt(const std::string& text) {
  std::int64_t value = 0;
  if (!ParseInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                    value)) {
    throw EConvertError("'" + text + "' is not a valid integer value");
  }
  return static_cast<int>(value);
}

std::int64_t StrToInt64(const std::string& text) {
  std::int64_t value = 0;
  if (!ParseInteger(text, std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max(), value)) {
    throw EConvertError("'" + text + "' is not a valid integer value");
  }
  return value;
}

// The character screen rejects "inf", "nan", hexadecimal and digit-free texts such as "."; strtod
// must then consume the whole trimmed text, so "1.2.3" and "1e" fail, and an ERANGE result fails
// too.
double StrToFloat(const std::string& text) {
  const std::string trimmed = TrimText(text);
  // Plain decimal notation with an optional exponent; no hexadecimal, no
  // "inf" or "nan".
  bool valid = !trimmed.empty();
  bool digits = false;
  for (std::size_t i = 0; valid && i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (!(c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) {
      valid = false;
    }
  }
  double value = 0.0;
  if (valid && digits) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(trimmed.c_str(), &end);
    valid = end == trimmed.c_str() + trimmed.size() && errno != ERANGE;
  } else {
    valid = false;
  }
  if (!valid) throw EConvertError("'" + text + "' is not a valid floating point value");
  return value;
}

// The va_list is opened and closed here; media::FormatText does the formatting.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = media::FormatText(format, args);
  va_end(args);
  return result;
}

// The negation is done on the unsigned copy so that the minimum value does not overflow. Example:
// 3723456789 gives 3723456 ms and 3723 s, so "01:02:03.456". Parts are truncated, not rounded, and
// hours do not wrap.
std::string FormatTime(std::int64_t microseconds) {
  if (microseconds == media::kNoPtsValue) return "N/A";
  std::string sign;
  std::uint64_t value = static_cast<std::uint64_t>(microseconds);
  if (microseconds < 0) {
    sign = "-";
    value = 0 - value;
  }
  const std::uint64_t milliseconds = value / 1000;
  const std::uint64_t seconds = milliseconds / 1000;
  return sign + Format("%.2llu:%.2d:%.2d.%.3d", static_cast<unsigned long long>(seconds / 3600),
                       static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                       static_cast<int>(milliseconds % 1000));
}

std::string ErrorText(const std::string& fileName, int errorCode) {
  return fileName + ": " + media::OpenErrorMessage(errorCode);
}

std::string SystemReason(int errorCode) {
  // Only codes from -1 down to -4095, other than AVERROR(EINVAL), get a system text, looked up by
  // the positive code; any other code gives an empty string.
  if (errorCode >= 0 || errorCode < -4095 || errorCode == AVERROR(EINVAL)) return "";
  return ": " + platform::SystemErrorText(-errorCode);
}

std::string SameFileText(const std::string& output, const std::string& input) {
  return output + ": the output is the same file as the input '" + input +
         "'; a source is never overwritten";
}

std::string MediaTypeName(int kind) {
  // Any number outside 0 to 4, negatives included, gives "Unknown".
  switch (kind) {
    case 0:
      return "Video";
    case 1:
      return "Audio";
    case 2:
      return "Data";
    case 3:
      return "Subtitle";
    case 4:
      return "Attachment";
    default:
      return "Unknown";
  }
}

std::string MetadataValue(const AVDictionary* metadata, const std::string& key,
                          const std::string& defaultValue) {
  // A null dictionary, a missing key or an entry with a null value all give defaultValue; flags 0
  // make av_dict_get match the key ignoring case.
  if (metadata == nullptr) return defaultValue;
  const AVDictionaryEntry* entry = media::lib::av_dict_get(metadata, key.c_str(), nullptr, 0);
  return entry != nullptr && entry->value != nullptr ? std::string(entry->value) : defaultValue;
}

bool IsAnyOf(const std::string& name, std::initializer_list<const char*> names) {
  // The comparison is exact and case-sensitive; an empty list gives false.
  for (const char* candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

}  // namespace engine
