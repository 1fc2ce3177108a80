#pragma once

// The profile catalogue's source file (data/catalogue.txt) read and checked:
// its categories, its profiles with their catalogue keys, the container
// keywords and the profile of a first start. The build's catalogue tool turns
// it into the built-in profile list and the two shipped INI files.

#include <cstdint>
#include <string>
#include <vector>

namespace profiles::catalogue {

// One key=value line of a block, with its line number for messages.
struct TEntry {
  std::string Key;
  std::string Value;
  int Line = 0;
};

struct TCategory {
  int32_t Index = 0;
  std::string Caption;
  int Line = 0;
};

struct TProfile {
  int32_t Code = 0;
  int32_t Category = 0;
  std::string Name;
  // The settings' picture fit ("full", "lbox" or "pan"); empty for a profile
  // without video.
  std::string Zoom;
  // The keys of the profile's catalogue section, in the order written.
  std::vector<TEntry> CatalogueEntries;
  int Line = 0;

  // The catalogue value of `key` (compared without regard to case), empty
  // when the block has none.
  std::string Value(const std::string& key) const;
  // True when the profile offers a video encoder.
  bool HasVideo() const;
};

struct TCatalogue {
  std::vector<TCategory> Categories;  // by index, 0, 1, 2 ...
  std::vector<TProfile> Profiles;     // list order: by category, then as written
  // "Format" keywords that choose the container of a video profile and of a
  // profile without video (lower case).
  std::vector<std::string> VideoContainers;
  std::vector<std::string> AudioContainers;
  // The profile the shipped settings name, and the categories they open.
  int32_t FirstProfile = 0;
  std::vector<int32_t> OpenCategories;

  const TProfile* FindProfile(int32_t code) const;
};

// The most formats a category may hold: the profile list shows the first 31
// of a category that is open when the list is built.
inline constexpr int kMostFormatsInACategory = 31;

// Reads the catalogue from `text`. Every problem found is added to `errors` as
// "<fileName>:<line>: <what is wrong>"; the catalogue is only usable when
// `errors` stays empty.
TCatalogue ReadCatalogue(const std::string& text, const std::string& fileName,
                         std::vector<std::string>& errors);

}  // namespace profiles::catalogue
