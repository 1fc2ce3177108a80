#pragma once

// What the build makes of the profile catalogue: the two shipped INI files and
// the C++ source of the built-in profile list.

#include <string>
#include <utility>
#include <vector>

#include "profiles/catalogue/CatalogueSource.h"

namespace profiles::catalogue {

// tarvexformat.ini: one section formatInfo<code> per profile, in list order,
// holding the profile's catalogue keys as written in the source.
std::string CatalogueIniText(const TCatalogue& catalogue);

// The keys and values of a profile's section in the shipped settings: what the
// settings dialog's Ok stores when the user keeps every default of the
// catalogue. Its name as "Description"; every list's default position (-1 for
// a list that offers nothing) and the value of its default entry as the
// settings hold it (encoder names for encoder labels, "2" for "stereo 2
// channels", the volume factor for a percentage; empty for a list that offers
// nothing); the picture fit and the video values only for a profile with
// video; the catalogue's H.264 extras when the default video encoder is H.264.
std::vector<std::pair<std::string, std::string>> ShippedSettingsValues(const TProfile& profile);

// The initial tarvex.ini: section "settings" naming the first start's profile,
// section "lstformat" opening its categories, then one section per profile
// with ShippedSettingsValues.
std::string SettingsIniText(const TCatalogue& catalogue);

// The C++ source that defines the built-in list (profiles/ProfileCatalogue.h):
// the categories, the profiles in list order and the container keywords.
std::string CatalogueTableSource(const TCatalogue& catalogue, const std::string& sourceName);

}  // namespace profiles::catalogue
