// Looking up built-in presets by name, reading preset files and applying preset lines.
// The table itself is generated from data/presets at build time.
#include "engine/options/Presets.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/FFmpegUtils.h"
#include "engine/options/CustomFFmpeg.h"
#include "platform/Paths.h"

namespace engine {

// The scan follows table order, so when two names match without regard to case, the earlier entry
// is returned.
const TOptionsPreset* FindBuiltInPreset(const std::string& name) {
  for (const TOptionsPreset& preset : BuiltInPresets()) {
    if (SameTextIgnoringCase(preset.Name, name)) return &preset;
  }
  return nullptr;
}

// Returns the preset's option text and sets presetName, the name that error messages use: value
// itself, or codec-value when the codec prefix was tried. The prefixed name stays even when that
// lookup fails and a file is read. fpre always reads a file; the other options try the built-in
// table first.
std::string TCustomFFmpeg::LoadPreset(const std::string& optionName, const std::string& value,
                                      std::string& presetName) const {
  presetName = value;
  if (value.empty()) return {};
  if (optionName != "fpre") {
    const TOptionsPreset* preset = FindBuiltInPreset(value);
    if (preset == nullptr) {
      std::string codecName;
      // Example: vpre=fast, with video codec libx264 and no preset named fast, looks up
      // libx264-fast.
      if (optionName == "vpre" && !settings_.VideoCodecName.empty()) {
        codecName = settings_.VideoCodecName;
      } else if (optionName == "apre" && !settings_.AudioCodecName.empty()) {
        codecName = settings_.AudioCodecName;
      } else if (!settings_.SubtitleCodecName.empty()) {
        codecName = settings_.SubtitleCodecName;
      }
      if (!codecName.empty()) {
        presetName = codecName + "-" + value;
        preset = FindBuiltInPreset(presetName);
      }
    }
    if (preset != nullptr) return preset->Options;
  }
  // If no built-in preset matched, value is a file path. A missing file and one that cannot be
  // opened both give the same not-found error.
  std::ifstream file(value, std::ios::binary);
  if (!platform::fileExists(value) || !file.is_open()) {
    throw FFmpegException("Preset \"" + value + "\" not found");
  }
  // A preset is a few lines; refuse to read arbitrary large files whole.
  constexpr std::uintmax_t kMaxPresetFileSize = 1 << 20;
  std::error_code error;
  // A size query that fails also rejects the file.
  if (std::filesystem::file_size(value, error) > kMaxPresetFileSize || error) {
    throw FFmpegException("Preset \"" + value + "\" is too large");
  }
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void TCustomFFmpeg::ApplyPreset(const std::string& optionName, const std::string& value) {
  std::string presetName;
  const std::string text = LoadPreset(optionName, value, presetName);
  // An empty value applies nothing; LoadPreset returned empty text for it without touching any
  // file.
  if (value.empty()) return;
  ApplyPresetText(presetName, text);
}

void TCustomFFmpeg::ApplyPresetText(const std::string& presetName, const std::string& text) {
  // Line breaks are normalised so that getline splits on line feeds. Each line is split at its
  // first '=', so a value may itself contain '='. A line with no '=' or with an empty side throws.
  std::istringstream lines(NormaliseLineBreaks(TrimText(text)));
  std::string rawLine;
  while (std::getline(lines, rawLine)) {
    const std::string line = TrimText(rawLine);
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    const std::string key = equals == std::string::npos ? line : line.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    if (key.empty() || value.empty()) {
      throw FFmpegException(presetName + ": Invalid syntax: \"" + line + "\"");
    }
    // Only the codec keys are matched without regard to case; other keys go to SetLibraryOption as
    // written. A line it refuses throws after the earlier lines have already been applied.
    const std::string lowerKey = LowerText(key);
    if (lowerKey == "acodec") {
      SetCodecName(skAudio, value);
    } else if (lowerKey == "vcodec") {
      SetCodecName(skVideo, value);
    } else if (lowerKey == "scodec") {
      SetCodecName(skSubtitle, value);
    } else if (!SetLibraryOption(key, value)) {
      throw FFmpegException(presetName + ": Invalid option or argument: \"" + line +
                            "\", parsed as \"" + key + "\" = \"" + value + "\"");
    }
  }
}

}  // namespace engine
