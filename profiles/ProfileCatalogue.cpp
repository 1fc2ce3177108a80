/*
 * Finds catalogue profiles by code and tests "Format" values against the generated keyword lists.
 * Both lookups scan their tables from the start and stop at the first match.
 */
#include "profiles/ProfileCatalogue.h"

#include <algorithm>

#include "profiles/ProfileText.h"

namespace profiles {

namespace {

// The value is lower-cased once and then compared exactly, so the test ignores case only if the
// keyword lists are stored in lower case.
bool Holds(std::span<const char* const> keywords, const std::string& format) {
  const std::string lower = LowerCase(format);
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](const char* keyword) { return lower == keyword; });
}

}  // namespace

const TCatalogueProfile* FindCatalogueProfile(int32_t code) {
  for (const TCatalogueProfile& profile : CatalogueProfiles())
    if (profile.Code == code) return &profile;
  return nullptr;
}

bool ChoosesVideoContainer(const std::string& format) {
  return Holds(VideoContainerKeywords(), format);
}

bool ChoosesAudioContainer(const std::string& format) {
  return Holds(AudioContainerKeywords(), format);
}

}  // namespace profiles
