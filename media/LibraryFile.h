// The DT_NEEDED dependencies of a shared library file.
#pragma once

#include <string>
#include <vector>

namespace media {

// The DT_NEEDED names of an ELF shared library (its direct dependencies), in
// file order. Empty when the file is unreadable or not an ELF library of this
// machine's class.
std::vector<std::string> NeededLibraries(const std::string& path);

}  // namespace media
