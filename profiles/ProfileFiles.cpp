/*
 * Gathers the user's settings, the catalogue and the shipped settings into one record. A profile
 * value is taken from the run values first, then the user's file, then the shipped copy. Before a
 * conversion, MissingProfileSettings checks that every file can be read, that the profile has a
 * catalogue section, and that each encoder the catalogue offers has a setting in one of the two
 * settings files.
 */
#include "profiles/ProfileFiles.h"

#include "profiles/ChoiceList.h"
#include "profiles/GlobalObject.h"
#include "profiles/ProfileList.h"

namespace profiles {

namespace {

// The encoder keys of the settings and the catalogue lists that offer them.
struct TEncoderKey {
  const char* SettingsKey;
  const char* CatalogueKey;
};
constexpr TEncoderKey kEncoderKeys[] = {{"paraVideoEncoder", "VideoEncoder"},
                                        {"paraAudioEncoder", "AudioEncoder"}};

std::string ProfileTitle(int32_t code) {
  const std::string name = BuiltInFormatName(code);
  // For example, code 7 whose name is "X" gives "profile 7 (X)", and a code outside the built-in
  // list gives just "profile 7".
  return "profile " + std::to_string(code) + (name.empty() ? std::string() : " (" + name + ")");
}

}  // namespace

TProfileFiles TProfileFiles::FromGlobal(const TGlobalObject& global) {
  return TProfileFiles{
      IniFile(global.SettingsFile()), IniFile(global.CatalogueFile()),
      IniFile(FindShippedFile(TGlobalObject::kSettingsFileName, ShippedDataFolders())),
      global.RunProfileValues()};
}

std::string TProfileFiles::ProfileValue(int32_t code, const std::string& key,
                                        const std::string& def) const {
  if (auto run = RunValues.find(key); run != RunValues.end()) return run->second;
  const std::string section = ProfileSection(code);
  // When no shipped file was found, the user's file is read even without the key, so `def` comes
  // from there.
  if (Settings.ValueExists(section, key) || ShippedSettings.path().empty())
    return Settings.ReadString(section, key, def);
  return ShippedSettings.ReadString(section, key, def);
}

std::string MissingProfileSettings(const TProfileFiles& files, int32_t code) {
  const std::string section = ProfileSection(code);
  // A file that cannot be read is named with the system's reason, not taken
  // for one without the profile.
  for (const IniFile* file : {&files.Catalogue, &files.Settings})
    if (std::string failure = file->ReadFailure(); !failure.empty())
      return ProfileTitle(code) + " cannot be converted: " + failure;
  if (!files.Catalogue.SectionExists(section))
    return ProfileTitle(code) + " cannot be converted: section [" + section + "] is missing from " +
           files.Catalogue.path();
  std::string missing;
  for (const TEncoderKey& key : kEncoderKeys) {
    // The catalogue key is read with "null" when it is absent; an encoder list that
    // ChoiceListOffered rejects needs no setting.
    if (!ChoiceListOffered(files.Catalogue.ReadString(section, key.CatalogueKey, "null"), false))
      continue;
    if (files.Settings.ValueExists(section, key.SettingsKey) ||
        files.ShippedSettings.ValueExists(section, key.SettingsKey))
      continue;
    // Builds a quoted, comma-separated list, for example "paraVideoEncoder", "paraAudioEncoder"
    // when both are missing.
    missing += (missing.empty() ? "\"" : ", \"") + std::string(key.SettingsKey) + "\"";
  }
  if (missing.empty()) return std::string();
  std::string where = "section [" + section + "] of " + files.Settings.path();
  // Without a shipped file only the user's file was searched, and the message says that no shipped
  // file was found.
  if (files.ShippedSettings.path().empty())
    return ProfileTitle(code) + " cannot be converted: " + where + " has no " + missing +
           ", and no shipped settings file was found";
  return ProfileTitle(code) + " cannot be converted: " + where + " and of the shipped " +
         files.ShippedSettings.path() + " has no " + missing;
}

}  // namespace profiles
