/*
 * Splits comma-separated choice lists, decides whether a list counts as offered, and reads a
 * numeric range from a list's ends. It also parses whole and decimal numbers strictly.
 * ChoiceListRange splits the text with SplitChoiceList and reads each end with DecimalNumber,
 * which tries WholeNumber first.
 */
#include "profiles/ChoiceList.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

#include "profiles/ProfileText.h"

namespace profiles {

// Empty text gives no entries. Doubled commas give empty entries, but a trailing comma adds none:
// "a,,b," gives "a", "", "b".
std::vector<std::string> SplitChoiceList(const std::string& text) {
  std::vector<std::string> entries;
  if (text.empty()) return entries;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      if (start < text.size()) entries.push_back(text.substr(start));
      break;
    }
    entries.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return entries;
}

// Text "null" is never offered; empty text is offered only when emptyIsOffered.
bool ChoiceListOffered(const std::string& text, bool emptyIsOffered) {
  if (text == "null") return false;
  return emptyIsOffered || !text.empty();
}

// Needs a comma after a non-empty start, so entries has at least one element. A leading kAsSource
// entry (any case) moves low to the second entry. "1,5,10" gives {1, 10}.
std::optional<TChoiceRange> ChoiceListRange(const std::string& text) {
  const size_t firstComma = text.find(',');
  if (firstComma == std::string::npos || firstComma == 0) return std::nullopt;
  std::vector<std::string> entries = SplitChoiceList(text);
  size_t lowIndex = 0;
  if (SameTextIgnoringCase(entries[0], kAsSource) && entries.size() > 1) lowIndex = 1;
  std::optional<double> low = DecimalNumber(TrimBlanks(entries[lowIndex]));
  std::optional<double> high = DecimalNumber(TrimBlanks(entries.back()));
  if (!low || !high) return std::nullopt;
  return TChoiceRange{*low, *high};
}

std::optional<int32_t> WholeNumber(const std::string& text) {
  // Leading blanks are refused here because strtoll would skip them.
  if (text.empty() || text[0] == ' ' || text[0] == '\t') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be read, so "12a" fails.
  if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<double> DecimalNumber(const std::string& text) {
  if (auto whole = WholeNumber(text)) return *whole;
  // Digits, one point, digits; an optional sign; nothing else.
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  // At least one digit and exactly one point, so ".5" and "5." pass this check but "." does not.
  if (digits == 0 || !point) return std::nullopt;
  // from_chars reads a point whatever the process locale says.
  const char* first = text.data();
  // from_chars does not take a leading plus, so it is skipped.
  if (*first == '+') ++first;
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace profiles
