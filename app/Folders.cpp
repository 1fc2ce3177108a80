/*
 * Decides which folder the output and snapshot settings hold, and whether a folder sits on a disc
 * mount. At start-up an unwritable stored folder is replaced by the home-folder default. For a
 * folder the user picked, its length and writability are checked, and then it or the fallback is
 * stored, with problems reported through the prompts. A failed settings write never stops either
 * path: it is shown or logged.
 */
#include "app/Folders.h"

#include <fstream>
#include <sstream>

#include "platform/Paths.h"
#include "profiles/GlobalObject.h"
#include "profiles/ProfileList.h"

namespace app {

namespace {

constexpr const char* kWarningCaption = "Warning";

// Mount points in /proc/self/mounts write blanks and a few other characters
// as octal escapes ("\040").
std::string UnescapeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // An escape needs three characters after the backslash. A trailing backslash, or one followed
    // by anything but three octal digits, is copied as it is. For example, "/media/My\040Disc"
    // gives "/media/My Disc".
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
        // Skips the three digits, and the loop's own increment moves past the last one.
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// "/" holds every path. Otherwise the path must equal the mount point or continue it after a '/',
// so "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
bool ContainsPath(const std::string& mountPoint, const std::string& path) {
  if (mountPoint == "/") return true;
  return path == mountPoint ||
         (path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
          path[mountPoint.size()] == '/');
}

}  // namespace

std::string DefaultOutputFolder() {
  return platform::withTrailingSeparator(platform::homeFolder()) + "morvane";
}

std::string ReadOutputFolder(const profiles::IniFile& settings) {
  return settings.ReadString(profiles::kSettingsSection, kOutputFolderKey, DefaultOutputFolder());
}

std::string FallbackFolder() {
  return DefaultOutputFolder();
}

std::string CheckFolderAtStart(profiles::IniFile& settings, const std::string& key) {
  std::string folder = settings.ReadString(profiles::kSettingsSection, key, DefaultOutputFolder());
  // The fallback is stored without checking that it is writable or creating it.
  if (!profiles::TGlobalObject::FolderIsWritable(folder)) {
    folder = FallbackFolder();
    profiles::LogIfNotWritten(settings.WriteString(profiles::kSettingsSection, key, folder),
                              settings, key);
  }
  return folder;
}

TChooseResult ApplyChosenFolder(profiles::IniFile& settings, const std::string& key,
                                const std::string& chosen, const std::string& shown,
                                profiles::UserPrompts& prompts) {
  // A cancel or an unchanged choice returns Unchanged with an empty path, and nothing is written.
  if (chosen.empty() || chosen == shown) return {};
  // A path of three characters or fewer, such as "/a", is refused; "/tmp" (four) passes.
  if (chosen.size() < 4) {
    prompts.ShowMessage(kWarningCaption, "The path " + chosen + " is not a valid directory.");
    return {TChooseOutcome::Invalid, {}};
  }
  if (profiles::TGlobalObject::FolderIsWritable(chosen)) {
    // Stored is returned even when the write failed; the user only sees the warning.
    if (!settings.WriteString(profiles::kSettingsSection, key, chosen))
      prompts.ShowMessage(kWarningCaption, profiles::WriteFailureText(settings, key) + ".");
    return {TChooseOutcome::Stored, chosen};
  }
  // The program's fixed text, blank before the point included.
  prompts.ShowMessage(kWarningCaption,
                      "You login as " + profiles::TrimBlanks(profiles::TGlobalObject::UserName()) +
                          " .You don't have permission to write to directory:" + chosen);
  // The fallback is stored without a writability check of its own.
  const std::string fallback = FallbackFolder();
  if (!settings.WriteString(profiles::kSettingsSection, key, fallback))
    prompts.ShowMessage(kWarningCaption, profiles::WriteFailureText(settings, key) + ".");
  return {TChooseOutcome::Fallback, fallback};
}

bool IsOnDiscMount(const std::string& folder, const std::string& mountsFile) {
  std::ifstream in(mountsFile);
  std::string line;
  std::string bestPoint;
  std::string bestType;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    // Lines with fewer than three fields are skipped.
    if (!(fields >> device >> point >> type)) continue;
    point = UnescapeMountField(point);
    // The longest mount point containing the folder wins, and ">=" lets a later line for the same
    // point replace an earlier one. With "/" as ext4 and "/media/cd" as iso9660, "/media/cd/x"
    // gives iso9660.
    if (ContainsPath(point, folder) && point.size() >= bestPoint.size()) {
      bestPoint = point;
      bestType = type;
    }
  }
  // A mount table that cannot be opened leaves the type empty, so the answer is false.
  return bestType == "iso9660" || bestType == "udf";
}

}  // namespace app
