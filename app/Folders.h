#pragma once

// The output folder setting and its fixed default.

#include <string>

#include "profiles/IniFile.h"

namespace app {

inline constexpr const char* kOutputFolderKey = "OutPutDir";

// The fixed default output folder: "morvane" in the user's home folder.
std::string DefaultOutputFolder();

// "settings"/"OutPutDir", the default folder when the key is missing.
std::string ReadOutputFolder(const profiles::IniFile& settings);

}  // namespace app
