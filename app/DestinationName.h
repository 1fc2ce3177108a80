#pragma once

// The naming rule of converted files: the output folder, the source's name
// without its extension, "_(new)" or the first free "_(new_n)", then the
// extension text.

#include <string>
#include <vector>

#include "profiles/IniFile.h"
#include "profiles/UserPrompts.h"

namespace app {

// The full destination path for `sourceFile` in the folder of
// "settings"/"OutPutDir", with `extensionText` appended as it stands (the
// caller includes the point, e.g. ".mp4"). When the folder is missing and
// cannot be created, `prompts` shows a warning, the default folder is created
// and written as the setting, and used instead. A candidate is taken only
// when no file of that name exists and it is not in `reserved` (names given
// to other files of the same run).
std::string MakeDestinationName(const std::string& sourceFile, const std::string& extensionText,
                                profiles::IniFile& settings, profiles::UserPrompts& prompts,
                                const std::vector<std::string>& reserved = {});

// The folder itself when it exists or can be created (with its missing
// parents). Otherwise `prompts` shows the warning, the default folder is
// created, stored as "OutPutDir" and returned.
std::string EnsureOutputFolder(const std::string& folder, profiles::IniFile& settings,
                               profiles::UserPrompts& prompts);

// The first name of the naming rule in `folder` that no file takes and that
// is not in `reserved`. Looks at the disk only.
std::string FreeDestinationName(const std::string& folder, const std::string& sourceFile,
                                const std::string& extensionText,
                                const std::vector<std::string>& reserved = {});

// The file name part of a path (after the last "/").
std::string FileNamePart(const std::string& path);

}  // namespace app
