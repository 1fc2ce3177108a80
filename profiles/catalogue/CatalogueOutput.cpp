#include "profiles/catalogue/CatalogueOutput.h"

#include "profiles/ChoiceList.h"
#include "profiles/EncoderLabels.h"
#include "profiles/ProfileText.h"

namespace profiles::catalogue {

namespace {

std::string Section(int32_t code) {
  return "[formatInfo" + std::to_string(code) + "]\n";
}

// A C++ string literal holding `text`.
std::string Literal(const std::string& text) {
  std::string literal = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') literal += '\\';
    literal += c;
  }
  return literal + "\"";
}

// The default entry of a list, mapped the way the settings store it; empty
// when the list offers nothing.
std::string StoredDefault(const TProfile& profile, const TChoiceSetting& setting) {
  const std::string list = profile.Value(setting.ListKey);
  if (!ChoiceListOffered(list, false)) return std::string();
  const std::vector<std::string> entries = SplitChoiceList(list);
  const size_t position =
      static_cast<size_t>(WholeNumber(profile.Value(setting.PositionKey)).value_or(0));
  const std::string entry = position < entries.size() ? entries[position] : std::string();
  const std::string key = setting.ListKey;
  std::optional<std::string> stored = entry;
  if (key == "VideoEncoder") stored = VideoEncoderForLabel(entry);
  if (key == "AudioEncoder") stored = AudioEncoderForLabel(entry);
  if (key == "Channel") stored = ChannelForLabel(entry);
  if (key == "Volume") stored = VolumeFactorForEntry(entry);
  return stored.value_or(std::string());
}

const TChoiceSetting& Setting(const std::string& listKey) {
  for (const TChoiceSetting& setting : kChoiceSettings)
    if (listKey == setting.ListKey) return setting;
  return kChoiceSettings[0];
}

std::string DefaultLabel(const TProfile& profile, const TChoiceSetting& setting) {
  const std::vector<std::string> entries = SplitChoiceList(profile.Value(setting.ListKey));
  const size_t position =
      static_cast<size_t>(WholeNumber(profile.Value(setting.PositionKey)).value_or(0));
  return position < entries.size() ? entries[position] : std::string();
}

std::string DefaultLabel(const TProfile& profile, const char* listKey) {
  const std::vector<std::string> entries = SplitChoiceList(profile.Value(listKey));
  const size_t position =
      static_cast<size_t>(WholeNumber(profile.Value(Setting(listKey).PositionKey)).value_or(0));
  return position < entries.size() ? entries[position] : std::string();
}

}  // namespace

std::string CatalogueIniText(const TCatalogue& catalogue) {
  std::string text =
      "; Tarvex profile catalogue: one section per profile code of the built-in list.\n"
      "; Made by the build from data/catalogue.txt. Read only. See data/README.md for what\n"
      "; each profile targets.\n";
  for (const TProfile& profile : catalogue.Profiles) {
    text += "\n" + Section(profile.Code) + "; " + profile.Name + "\n";
    for (const TEntry& entry : profile.CatalogueEntries)
      text += entry.Key + "=" + entry.Value + "\n";
  }
  return text;
}

std::vector<std::pair<std::string, std::string>> ShippedSettingsValues(const TProfile& profile) {
  std::vector<std::pair<std::string, std::string>> values;
  const auto set = [&](const std::string& key, const std::string& value) {
    for (auto& [existing, stored] : values)
      if (existing == key) {
        stored = value;
        return;
      }
    values.emplace_back(key, value);
  };
  set("Description", profile.Name);
  for (const TChoiceSetting& setting : kChoiceSettings) {
    const bool offered = ChoiceListOffered(profile.Value(setting.ListKey), false);
    set(setting.PositionKey, offered ? profile.Value(setting.PositionKey) : "-1");
  }
  const auto stored = [&](const char* listKey) {
    const TChoiceSetting& setting = Setting(listKey);
    set(setting.ValueKey, StoredDefault(profile, setting));
  };
  if (profile.HasVideo()) {
    stored("VideoSize");
    stored("VideoBitRate");
    stored("FrameRate");
    set("paraZoom", profile.Zoom);
    stored("VideoEncoder");
    if (LowerCase(DefaultLabel(profile, "VideoEncoder")) == kH264Label)
      for (const char* key : kH264ExtraKeys)
        if (H264ExtraIsCopied(key, profile.Value(key))) set(key, profile.Value(key));
  }
  for (const TChoiceSetting& setting : kQualitySettings) {
    if (!profile.HasVideo() || !ChoiceListOffered(profile.Value(setting.ListKey), false)) continue;
    set(setting.PositionKey, profile.Value(setting.PositionKey));
    set(setting.ValueKey, DefaultLabel(profile, setting));
  }
  stored("SampleRate");
  stored("AudioBitRate");
  stored("Channel");
  stored("Volume");
  stored("AudioEncoder");
  // The GSM encoder takes 8000 Hz mono only.
  if (LowerCase(DefaultLabel(profile, "AudioEncoder")) == kGsmLabel) {
    set("paraSampleRate", "8000");
    set("paraChannel", "1");
  }
  return values;
}

namespace {
constexpr int kShippedVolume = 100;
}  // namespace

std::string SettingsIniText(const TCatalogue& catalogue) {
  const TProfile* first = catalogue.FindProfile(catalogue.FirstProfile);
  // A first start plays the preview with sound: without the key the volume
  // would read as 0.
  std::string text = "[settings]\nFormatCode=" + std::to_string(catalogue.FirstProfile) +
                     "\nFormatName=" + (first ? first->Name : std::string()) +
                     "\nvolume=" + std::to_string(kShippedVolume) + "\n";
  if (!catalogue.OpenCategories.empty()) {
    text += "\n[lstformat]\n";
    for (int32_t category : catalogue.OpenCategories)
      text += std::to_string(category) + "=0\n";
  }
  for (const TProfile& profile : catalogue.Profiles) {
    text += "\n" + Section(profile.Code);
    for (const auto& [key, value] : ShippedSettingsValues(profile))
      text += key + "=" + value + "\n";
  }
  return text;
}

std::string CatalogueTableSource(const TCatalogue& catalogue, const std::string& sourceName) {
  std::string text = "// Made by the build from " + sourceName +
                     " (profiles/catalogue/MakeCatalogue.cpp): do not edit.\n"
                     "#include <array>\n\n"
                     "#include \"profiles/ProfileCatalogue.h\"\n\n"
                     "namespace profiles {\n\nnamespace {\n\n";
  text += "constexpr std::array<TCatalogueCategory, " +
          std::to_string(catalogue.Categories.size()) + "> kCategories = {{\n";
  for (const TCategory& category : catalogue.Categories)
    text += "    {" + std::to_string(category.Index) + ", " + Literal(category.Caption) + "},\n";
  text += "}};\n\nconstexpr std::array<TCatalogueProfile, " +
          std::to_string(catalogue.Profiles.size()) + "> kProfiles = {{\n";
  for (const TProfile& profile : catalogue.Profiles)
    text += "    {" + std::to_string(profile.Code) + ", " + std::to_string(profile.Category) +
            ", " + Literal(profile.Name) + "},\n";
  text += "}};\n\n";
  const auto keywords = [&](const char* name, const std::vector<std::string>& list) {
    text +=
        "constexpr std::array<const char*, " + std::to_string(list.size()) + "> " + name + " = {";
    for (size_t i = 0; i < list.size(); ++i)
      text += (i ? ", " : "") + Literal(list[i]);
    text += "};\n";
  };
  keywords("kVideoContainers", catalogue.VideoContainers);
  keywords("kAudioContainers", catalogue.AudioContainers);
  text +=
      "\n}  // namespace\n\n"
      "std::span<const TCatalogueCategory> CatalogueCategories() {\n  return kCategories;\n}\n\n"
      "std::span<const TCatalogueProfile> CatalogueProfiles() {\n  return kProfiles;\n}\n\n"
      "std::span<const char* const> VideoContainerKeywords() {\n  return kVideoContainers;\n}\n\n"
      "std::span<const char* const> AudioContainerKeywords() {\n  return kAudioContainers;\n}\n\n"
      "}  // namespace profiles\n";
  return text;
}

}  // namespace profiles::catalogue
