/*
 * Finds the login name, reads a named folder from the XDG user-dirs.dirs file, and tests whether a
 * folder takes new files. xdgUserFolder builds its paths with homeFolder and
 * withTrailingSeparator.
 */
#include "platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/Paths.h"

namespace platform {

std::string userName() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return std::string();
}

std::string xdgUserFolder(const std::string& name, const std::string& fallback) {
  const std::string home = homeFolder();
  std::string configHome;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    configHome = xdg;
  else
    configHome = withTrailingSeparator(home) + ".config";
  std::ifstream in(withTrailingSeparator(configHome) + "user-dirs.dirs");
  // Name "DOCUMENTS" matches lines starting XDG_DOCUMENTS_DIR=. The first match whose value is
  // absolute wins; a missing file reads as empty and gives the fallback.
  const std::string prefix = "XDG_" + name + "_DIR=";
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // "$HOME/Videos" becomes home + "/Videos"; values still relative after this are skipped.
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return withTrailingSeparator(home) + fallback;
}

bool folderIsWritable(const std::string& folder) {
  if (folder.empty()) return false;
  std::string name = withTrailingSeparator(folder) + "DAXXXXXX";
  // mkstemp replaces the six X with a unique suffix and creates the file, failing where the folder
  // refuses it.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::close(fd);
  // Counted as writable only when the probe file is also removed.
  return ::unlink(name.c_str()) == 0;
}

}  // namespace platform
