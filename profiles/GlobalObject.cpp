#include "profiles/GlobalObject.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Paths.h"

#ifndef TARVEX_VERSION_MAJOR
#define TARVEX_VERSION_MAJOR 0
#endif
#ifndef TARVEX_VERSION_MINOR
#define TARVEX_VERSION_MINOR 0
#endif
#ifndef TARVEX_VERSION_PATCH
#define TARVEX_VERSION_PATCH 0
#endif
#ifndef TARVEX_VERSION_TWEAK
#define TARVEX_VERSION_TWEAK 0
#endif
#ifndef TARVEX_DATA_INSTALL_DIR
#define TARVEX_DATA_INSTALL_DIR "/usr/local/share/tarvex"
#endif

namespace profiles {

namespace {

// The folder of an XDG user directory ("DESKTOP", "DOCUMENTS" ...) from
// user-dirs.dirs, or $HOME/<fallback>.
std::string XdgUserFolder(const std::string& name, const std::string& fallback) {
  const std::string home = platform::homeFolder();
  std::string configHome;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    configHome = xdg;
  else
    configHome = platform::withTrailingSeparator(home) + ".config";
  std::ifstream in(platform::withTrailingSeparator(configHome) + "user-dirs.dirs");
  const std::string prefix = "XDG_" + name + "_DIR=";
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return platform::withTrailingSeparator(home) + fallback;
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  std::string path;
  std::stringstream parts(folder);
  std::string part;
  if (folder[0] == '/') path = "/";
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    path += part + "/";
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return platform::directoryExists(folder);
}

// Copies through a temporary file and a rename, so that the target is either
// absent or complete.
bool CopyFileAtomically(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::string temp = to + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  ::fchmod(fd, 0644);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string data = buffer.str();
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  // link() refuses to replace a file that appeared meanwhile.
  ok = ok && ::link(temp.c_str(), to.c_str()) == 0;
  ::unlink(temp.c_str());
  return ok;
}

}  // namespace

TGlobalObject::TGlobalObject()
    : helpPageAddress_("https://tarvex.example.org/help/"),
      appTitle_("Tarvex"),
      versionText_(" ver 1.80 "),
      websiteAddress_("https://tarvex.example.org/") {
  UseConfigFolder(platform::configFolder());
}

void TGlobalObject::SetHelpPageAddress(const std::string& value) {
  if (!value.empty()) helpPageAddress_ = value;
}
void TGlobalObject::SetSettingsFile(const std::string& value) {
  if (value.size() > 3) settingsFile_ = value;
}
void TGlobalObject::SetCatalogueFile(const std::string& value) {
  if (value.size() > 3) catalogueFile_ = value;
}
void TGlobalObject::SetAppTitle(const std::string& value) {
  if (!value.empty()) appTitle_ = value;
}
void TGlobalObject::SetVersionText(const std::string& value) {
  if (!value.empty()) versionText_ = value;
}
void TGlobalObject::SetWebsiteAddress(const std::string& value) {
  if (!value.empty()) websiteAddress_ = value;
}

void TGlobalObject::UseConfigFolder(const std::string& folder) {
  const std::string base = platform::withTrailingSeparator(folder);
  SetSettingsFile(base + kSettingsFileName);
  SetCatalogueFile(base + kCatalogueFileName);
}

std::string TGlobalObject::SpecialFolder(TSpecialFolder folder) {
  std::string path;
  switch (folder) {
    case TSpecialFolder::sfCommonAppData:
      path = platform::configFolder();
      break;
    case TSpecialFolder::sfHome:
      path = platform::homeFolder();
      break;
    case TSpecialFolder::sfDesktop:
      path = XdgUserFolder("DESKTOP", "Desktop");
      break;
    case TSpecialFolder::sfDocuments:
      path = XdgUserFolder("DOCUMENTS", "Documents");
      break;
    case TSpecialFolder::sfVideos:
      path = XdgUserFolder("VIDEOS", "Videos");
      break;
    case TSpecialFolder::sfPictures:
      path = XdgUserFolder("PICTURES", "Pictures");
      break;
  }
  return platform::withTrailingSeparator(path);
}

std::string TGlobalObject::UserName() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return std::string();
}

bool TGlobalObject::FolderIsWritable(const std::string& folder) {
  if (folder.empty()) return false;
  std::string name = platform::withTrailingSeparator(folder) + "DAXXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::close(fd);
  return ::unlink(name.c_str()) == 0;
}

std::string TGlobalObject::BuildVersionText(int major, int minor, int release, int build) {
  return " " + std::to_string(major) + "." + std::to_string(minor) + std::to_string(release) +
         std::to_string(build) + " ";
}

std::string TGlobalObject::ProgramVersionText() {
  return BuildVersionText(TARVEX_VERSION_MAJOR, TARVEX_VERSION_MINOR, TARVEX_VERSION_PATCH,
                          TARVEX_VERSION_TWEAK);
}

TGlobalObject& GlobalObject() {
  static TGlobalObject instance;
  return instance;
}

std::vector<std::string> ShippedDataFolders() {
  return {platform::programFolder(), platform::withTrailingSeparator(TARVEX_DATA_INSTALL_DIR)};
}

bool InstallShippedSettings(const std::string& configFolder,
                            const std::vector<std::string>& shippedFolders) {
  const std::string base = platform::withTrailingSeparator(configFolder);
  if (!platform::directoryExists(base) && !MakeFolders(base)) return false;
  bool complete = true;
  for (const char* name : {TGlobalObject::kSettingsFileName, TGlobalObject::kCatalogueFileName}) {
    const std::string target = base + name;
    if (platform::fileExists(target)) continue;
    bool copied = false;
    for (const std::string& folder : shippedFolders) {
      const std::string source = platform::withTrailingSeparator(folder) + name;
      if (platform::fileExists(source) && CopyFileAtomically(source, target)) {
        copied = true;
        break;
      }
    }
    // Another process may have installed it at the same moment.
    complete = complete && (copied || platform::fileExists(target));
  }
  return complete;
}

}  // namespace profiles
