// The built-in x264 presets: the table of names and option lines and the lookup by name.
#pragma once

#include <span>
#include <string>

// A built-in preset: a name and option lines (key=value, each ending with a
// line feed). The table is generated at build time from data/presets (one
// NAME.ffpreset file per preset, in the order of data/presets/presets.list).
namespace engine {

struct TOptionsPreset {
  const char* Name;
  const char* Options;
};

std::span<const TOptionsPreset> BuiltInPresets();

// The preset of that name, letter case ignored; null when there is none.
const TOptionsPreset* FindBuiltInPreset(const std::string& name);

}  // namespace engine
