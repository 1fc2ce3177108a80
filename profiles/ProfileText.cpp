/*
 * Text helpers that treat only spaces and tabs as blanks and fold only 'A' to 'Z', so every other
 * byte, including those of multibyte encodings, passes unchanged.
 */
#include "profiles/ProfileText.h"

namespace profiles {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string TrimBlanks(const std::string& text) {
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first]))
    ++first;
  size_t last = text.size();
  // Stopping at `first` makes an all-blank or empty text give an empty string.
  while (last > first && IsBlank(text[last - 1]))
    --last;
  return text.substr(first, last - first);
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string LowerCase(std::string text) {
  for (char& c : text)
    c = LowerAscii(c);
  return text;
}

}  // namespace profiles
