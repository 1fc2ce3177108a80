/*
 * Holds the process-wide settings object and the shell services around it, and installs the
 * shipped INI files into the configuration folder. GlobalObject() creates the single TGlobalObject
 * on first use. Its constructor sets the default title, addresses and version text, then points
 * both INI paths into the platform's configuration folder through the same length-checked setters
 * that callers use. ShippedDataFolders gives the search order that FindShippedFile and
 * InstallShippedSettings walk, with the first hit winning. The version and data-folder macros fall
 * back to zeros and a default install path when the build does not define them.
 */
#include "profiles/GlobalObject.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/UserFolders.h"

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

// Creates `folder` one component at a time: "/a/b" tries "/a/" and then "/a/b/". An existing
// component is no error, and empty parts from doubled slashes are skipped. The final directory
// test catches a component that exists but is not a folder, whose EEXIST the loop let pass.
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

}  // namespace

TGlobalObject::TGlobalObject()
    : helpPageAddress_("https://tarvex.example.org/help/"),
      appTitle_("Tarvex"),
      versionText_(ProductVersionText()),
      websiteAddress_("https://tarvex.example.org/") {
  // Runs after the member initializers. The built paths end in file names of ten or more
  // characters, so the setters' length check always accepts them.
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
      path = platform::xdgUserFolder("DESKTOP", "Desktop");
      break;
    case TSpecialFolder::sfDocuments:
      path = platform::xdgUserFolder("DOCUMENTS", "Documents");
      break;
    case TSpecialFolder::sfVideos:
      path = platform::xdgUserFolder("VIDEOS", "Videos");
      break;
    case TSpecialFolder::sfPictures:
      path = platform::xdgUserFolder("PICTURES", "Pictures");
      break;
  }
  return platform::withTrailingSeparator(path);
}

std::string TGlobalObject::UserName() {
  return platform::userName();
}

bool TGlobalObject::FolderIsWritable(const std::string& folder) {
  return platform::folderIsWritable(folder);
}

std::string TGlobalObject::BuildVersionText(int major, int minor, int release, int build) {
  return " " + std::to_string(major) + "." + std::to_string(minor) + std::to_string(release) +
         std::to_string(build) + " ";
}

std::string TGlobalObject::ProgramVersionText() {
  return BuildVersionText(TARVEX_VERSION_MAJOR, TARVEX_VERSION_MINOR, TARVEX_VERSION_PATCH,
                          TARVEX_VERSION_TWEAK);
}

std::string TGlobalObject::ProductVersionText() {
  return std::string(" ver ") + TARVEX_VERSION_TEXT + " ";
}

TGlobalObject& GlobalObject() {
  // A function-local static is built on the first call, with initialization the language makes
  // thread-safe, and is shared by every later call.
  static TGlobalObject instance;
  return instance;
}

std::vector<std::string> ShippedDataFolders() {
  return {platform::programFolder(), platform::withTrailingSeparator(TARVEX_DATA_INSTALL_DIR)};
}

std::string FindShippedFile(const std::string& name,
                            const std::vector<std::string>& shippedFolders) {
  for (const std::string& folder : shippedFolders) {
    const std::string path = platform::withTrailingSeparator(folder) + name;
    if (platform::fileExists(path)) return path;
  }
  return std::string();
}

bool InstallShippedSettings(const std::string& configFolder,
                            const std::vector<std::string>& shippedFolders, std::string* reason) {
  const std::string base = platform::withTrailingSeparator(configFolder);
  std::string why;
  // Only a missing folder is created, and failing to create it ends the whole install before
  // either file is looked at.
  if (!platform::directoryExists(base) && !MakeFolders(base)) {
    if (reason) *reason = std::string("the folder cannot be made: ") + std::strerror(errno);
    return false;
  }
  for (const char* name : {TGlobalObject::kSettingsFileName, TGlobalObject::kCatalogueFileName}) {
    const std::string target = base + name;
    if (platform::fileExists(target)) continue;
    bool copied = false;
    // This stays as the reason when no shipped folder holds the file. A failed copy replaces it,
    // so a later folder's failure overrides an earlier one unless some copy succeeds.
    std::string failure = std::string("no shipped ") + name + " was found";
    for (const std::string& folder : shippedFolders) {
      const std::string source = platform::withTrailingSeparator(folder) + name;
      if (!platform::fileExists(source)) continue;
      // Cleared so that an errno left over from an earlier call is not reported; EIO is reported
      // when the copy fails without setting one.
      errno = 0;
      if (platform::copyFileAtomically(source, target)) {
        copied = true;
        break;
      }
      failure = source + " cannot be copied to " + target + ": " +
                std::strerror(errno != 0 ? errno : EIO);
    }
    // Another process may have installed it at the same moment.
    if (!copied && !platform::fileExists(target) && why.empty()) why = failure;
  }
  // Only the first file's failure is kept. On success *reason is set to empty text, clearing
  // whatever the caller had there.
  if (reason) *reason = why;
  return why.empty();
}

}  // namespace profiles
