#include "app/Folders.h"

#include "platform/Paths.h"
#include "profiles/ProfileList.h"

namespace app {

std::string DefaultOutputFolder() {
  return platform::withTrailingSeparator(platform::homeFolder()) + "morvane";
}

std::string ReadOutputFolder(const profiles::IniFile& settings) {
  return settings.ReadString(profiles::kSettingsSection, kOutputFolderKey, DefaultOutputFolder());
}

}  // namespace app
