/*
 * Parses the text values of the convert command's job options into the structs declared in the
 * header, returning an empty string on success or a readable reason on failure. Each public reader
 * splits its text with Split, turns the pieces into integers with ReadInt through ReadInts, then
 * checks signs and ranges. The output argument is assigned only after every check passes, so it
 * stays unchanged on any error.
 */
#include "cli/ConvertOptions.h"

#include <charconv>
#include <climits>
#include <vector>

namespace cli {
namespace {

// Always returns at least one part: an empty text gives one empty part, and "a:b:" gives "a", "b"
// and "".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(separator, begin);
    parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return parts;
    begin = end + 1;
  }
}

// std::from_chars takes a leading '-' but not a '+', so one '+' is skipped first. An overflow or
// any trailing character makes this return false.
bool ReadInt(const std::string& text, int& value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (*first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last;
}

// Reads parts of text split at separator into values; false unless every
// part is a whole number and there are exactly count of them.
bool ReadInts(const std::string& text, char separator, std::size_t count,
              std::vector<int>& values) {
  const std::vector<std::string> parts = Split(text, separator);
  if (parts.size() != count) return false;
  values.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i)
    if (!ReadInt(parts[i], values[i])) return false;
  return true;
}

std::string OutOfRange(const char* what, int value, int low, int high) {
  return std::string(what) + " " + std::to_string(value) + " is outside " + std::to_string(low) +
         ".." + std::to_string(high);
}

}  // namespace

std::string ReadTrim(const std::string& text, TTrimRange& trim) {
  std::vector<int> v;
  if (!ReadInts(text, ':', 2, v)) return "'" + text + "' is not START:END in whole seconds";
  if (v[0] < 0) return "the start " + std::to_string(v[0]) + " is negative";
  if (v[0] >= v[1])
    return "the start " + std::to_string(v[0]) + " is not before the end " + std::to_string(v[1]);
  trim = {v[0], v[1]};
  return {};
}

std::string ReadCrop(const std::string& text, TCropMargins& crop) {
  std::vector<int> v;
  if (!ReadInts(text, ',', 4, v)) return "'" + text + "' is not TOP,LEFT,BOTTOM,RIGHT in pixels";
  for (int margin : v)
    if (margin < 0) return "the margin " + std::to_string(margin) + " is negative";
  // Clearing the lowest bit rounds down to even, so 5 becomes 4 and 6 stays 6. This is valid only
  // because negatives were already rejected.
  crop = {v[0] & ~1, v[1] & ~1, v[2] & ~1, v[3] & ~1};
  return {};
}

std::string ReadEffects(const std::string& text, TEffectValues& effects) {
  std::vector<int> v;
  if (!ReadInts(text, ',', 4, v))
    return "'" + text + "' is not BRIGHTNESS,CONTRAST,SATURATION,EXPOSURE";
  if (v[0] < 0 || v[0] > 512) return OutOfRange("brightness", v[0], 0, 512);
  if (v[1] < -100 || v[1] > 100) return OutOfRange("contrast", v[1], -100, 100);
  if (v[2] < 0 || v[2] > 512) return OutOfRange("saturation", v[2], 0, 512);
  if (v[3] < -255 || v[3] > 512) return OutOfRange("exposure", v[3], -255, 512);
  effects = {v[0], v[1], v[2], v[3]};
  return {};
}

std::string ReadWatermark(const std::string& text, TWatermarkArgument& item) {
  // A subject holding "@" splits into several leading parts, which are joined back at the end.
  const std::vector<std::string> parts = Split(text, '@');
  const std::string form = "'" + text + "' is not ITEM@LEFT,TOP[@OPACITY[@START:END]]";
  // The fields after the subject, read from the end: a range has a ":", an
  // opacity is a lone number, the position has a ",".
  std::size_t last = parts.size();
  TWatermarkArgument read;
  std::vector<int> v;
  // A range is taken only when it follows an opacity, so it needs at least four parts. For
  // "logo.png@10,20@128@5:9", the range is 5..9, the opacity 128, the position 10,20 and the
  // subject "logo.png".
  if (last >= 4 && parts[last - 1].find(':') != std::string::npos) {
    if (!ReadInts(parts[last - 1], ':', 2, v)) return form;
    if (v[0] < 0 || v[1] < v[0])
      return "the seconds " + parts[last - 1] + " are not START:END with START <= END";
    read.StartSecond = v[0];
    read.EndSecond = v[1];
    --last;
    if (!ReadInt(parts[last - 1], read.Opacity)) return form;
    --last;
  } else if (last >= 3 && parts[last - 1].find(',') == std::string::npos) {
    if (!ReadInt(parts[last - 1], read.Opacity)) return form;
    --last;
  }
  if (last < 2 || !ReadInts(parts[last - 1], ',', 2, v)) return form;
  read.Left = v[0];
  read.Top = v[1];
  --last;
  if (read.Opacity < 0 || read.Opacity > 255) return OutOfRange("opacity", read.Opacity, 0, 255);
  // For "a@b@10,20", the parts left after the position are "a" and "b", which give the subject
  // "a@b".
  for (std::size_t i = 0; i < last; ++i)
    read.Subject += (i > 0 ? "@" : "") + parts[i];
  if (read.Subject.empty()) return form;
  item = read;
  return {};
}

}  // namespace cli
