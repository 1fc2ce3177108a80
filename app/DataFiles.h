#pragma once

// Files the program ships beside itself: in the build tree they lie in the
// program's folder, when installed under ../share/tarvex.

#include <string>
#include <vector>

namespace app {

// The folders searched, in order, each ending with "/": the program's
// folder, ../share/tarvex beside it, the configured installation folder.
std::vector<std::string> DataFolders();

// The full path of a shipped file (e.g. "skin/lvBack.bmp"), or empty when no
// folder holds it.
std::string FindDataFile(const std::string& relativePath);

}  // namespace app
