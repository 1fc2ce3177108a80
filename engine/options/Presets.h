#pragma once

#include <span>
#include <string>

// The built-in x264 presets: a name and option lines (key=value, each ending
// with a line feed).
namespace engine {

struct TOptionsPreset {
  const char* Name;
  const char* Options;
};

std::span<const TOptionsPreset> BuiltInPresets();

// The preset of that name, letter case ignored; null when there is none.
const TOptionsPreset* FindBuiltInPreset(const std::string& name);

}  // namespace engine
