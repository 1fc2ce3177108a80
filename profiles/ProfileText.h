#pragma once

// Text helpers shared by everything that reads profile values: the INI files,
// the choice lists and the catalogue tool.

#include <string>

namespace profiles {

// Without the blanks (spaces and tabs) at either end.
std::string TrimBlanks(const std::string& text);
// Equal when compared without regard to the case of ASCII letters.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);
// ASCII letters in lower case, every other byte unchanged.
std::string LowerCase(std::string text);

}  // namespace profiles
