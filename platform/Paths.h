#pragma once

#include <string>

namespace platform {

// Folder that holds the running program, with a trailing "/".
std::string programFolder();

// Folder of the settings files: $TARVEX_CONFIG_DIR when set, else
// $XDG_CONFIG_HOME/tarvex, else ~/.config/tarvex. Always ends with "/".
std::string configFolder();

// The user's home folder ($HOME, else the password database).
std::string homeFolder();

// Appends "/" unless the text already ends with one (or is empty).
std::string withTrailingSeparator(const std::string& folder);

bool fileExists(const std::string& path);       // exists and is not a directory
bool directoryExists(const std::string& path);  // exists and is a directory

}  // namespace platform
