#pragma once

// The built-in profile list: the categories, the profiles with their explicit
// codes and names, and the "Format" keywords that choose a container. The
// build makes it from data/catalogue.txt, which also gives the shipped INI
// files their sections; nothing here is written by hand.

#include <cstdint>
#include <span>
#include <string>

namespace profiles {

struct TCatalogueCategory {
  int32_t Index;  // the "lstformat" key and the category row's code
  const char* Caption;
};

struct TCatalogueProfile {
  int32_t Code;  // the section formatInfo<Code> in both INI files
  int32_t Category;
  const char* Name;  // the row's text, stored as "FormatName"
};

// The categories by index (0, 1, 2 ... without a gap).
std::span<const TCatalogueCategory> CatalogueCategories();
// Every profile in list order: by category, and within a category in the
// order of the catalogue.
std::span<const TCatalogueProfile> CatalogueProfiles();
// "Format" keywords (lower case) that name the container of a video profile,
// and those of a profile without video; any other keyword leaves the
// container to the file extension.
std::span<const char* const> VideoContainerKeywords();
std::span<const char* const> AudioContainerKeywords();

// The profile with this code, none when the list has no such profile.
const TCatalogueProfile* FindCatalogueProfile(int32_t code);

// Whether a catalogue "Format" value (compared in any case) names the
// container of a video profile, of a profile without video.
bool ChoosesVideoContainer(const std::string& format);
bool ChoosesAudioContainer(const std::string& format);

}  // namespace profiles
