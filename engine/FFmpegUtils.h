// Small shared routines of the engine: texts, value conversions, message texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

struct AVDictionary;

// Small shared routines of the engine: text helpers, value conversions and
// the texts used in messages.
namespace engine {

// Removes characters up to and including the space from both ends.
std::string TrimText(const std::string& text);
// Carriage returns and CR-LF pairs become line feeds.
std::string NormaliseLineBreaks(const std::string& text);
// ASCII lower case.
std::string LowerText(const std::string& text);
bool SameTextIgnoringCase(const std::string& a, const std::string& b);
// True when name equals one of names.
bool IsAnyOf(const std::string& name, std::initializer_list<const char*> names);

// Strict decimal conversions (optional blanks before, a sign, "$" or "0x"
// for hexadecimal integers). A malformed text throws EConvertError with
// "'%s' is not a valid integer value" or "'%s' is not a valid floating point
// value".
int StrToInt(const std::string& text);
std::int64_t StrToInt64(const std::string& text);
double StrToFloat(const std::string& text);

// printf-style formatting into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%.2d:%.2d:%.2d.%.3d" of hours, minutes, seconds and milliseconds of a
// microsecond count; media::kNoPtsValue gives "N/A". Negative values get a leading "-".
std::string FormatTime(std::int64_t microseconds);

// file name + ": " + the text of a library error code.
std::string ErrorText(const std::string& fileName, int errorCode);

// "Video", "Audio", "Data", "Subtitle", "Attachment" or "Unknown".
std::string MediaTypeName(int kind);

// Value of the first entry with that key (letter case ignored), else the default.
std::string MetadataValue(const AVDictionary* metadata, const std::string& key,
                          const std::string& defaultValue);

}  // namespace engine
