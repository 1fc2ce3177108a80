/*
 * Lists the folders that may hold the program's shipped files and returns the first full path
 * under them where a given file exists.
 */
#include "app/DataFiles.h"

#include "platform/Paths.h"
#include "profiles/GlobalObject.h"

namespace app {

std::vector<std::string> DataFolders() {
  const std::string program = platform::programFolder();
  std::vector<std::string> folders{program, program + "../share/tarvex/"};
  // Each configured folder gets a trailing separator and is added only when no earlier entry
  // equals it exactly as a string.
  for (const std::string& folder : profiles::ShippedDataFolders()) {
    const std::string withSlash = platform::withTrailingSeparator(folder);
    bool known = false;
    for (const std::string& f : folders)
      known = known || f == withSlash;
    if (!known) folders.push_back(withSlash);
  }
  return folders;
}

std::string FindDataFile(const std::string& relativePath) {
  for (const std::string& folder : DataFolders())
    if (platform::fileExists(folder + relativePath)) return folder + relativePath;
  return {};
}

}  // namespace app
