#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "profiles/IniFile.h"

namespace profiles {

class TGlobalObject;

// The INI files a conversion reads its profile from: the user's settings, the
// catalogue, and the shipped copy of the settings, the file that the first
// run copies into the settings folder.
struct TProfileFiles {
  IniFile Settings;
  IniFile Catalogue;
  // No path: there is no shipped copy to fall back on.
  IniFile ShippedSettings;
  // Values of this run that replace the settings' values of every profile.
  std::map<std::string, std::string> RunValues;

  // The files of the global object's settings folder and the shipped settings
  // file found beside the program or in the installed data folder.
  static TProfileFiles FromGlobal(const TGlobalObject& global);

  // A value of profile `code` from the user's settings. A key that the user's
  // file does not hold (its section may be missing altogether) is read from
  // the shipped settings, so that such a profile converts as the shipped one
  // does; `def` when neither file has the key. A value of RunValues comes
  // before both. The user's file is not written.
  std::string ProfileValue(int32_t code, const std::string& key, const std::string& def) const;
};

// Empty when profile `code` can be converted. Otherwise the message naming the
// profile and what is missing: its catalogue section, or an encoder that the
// catalogue offers but neither the user's nor the shipped settings set (read
// as empty, that encoder's stream would be dropped without a word).
std::string MissingProfileSettings(const TProfileFiles& files, int32_t code);

}  // namespace profiles
