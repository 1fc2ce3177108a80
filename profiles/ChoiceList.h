#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace profiles {

// The catalogue keys that hold choice lists, with the keys of their default
// positions ("i" + key) and of the user's values.
struct TChoiceSetting {
  const char* ListKey;      // catalogue: "VideoSize"
  const char* PositionKey;  // "iVideoSize"
  const char* ValueKey;     // settings file: "paraVideoSize"
};
inline constexpr TChoiceSetting kChoiceSettings[] = {
    {"VideoSize", "iVideoSize", "paraVideoSize"},
    {"VideoBitRate", "iVideoBitRate", "paraVideoBitRate"},
    {"VideoEncoder", "iVideoEncoder", "paraVideoEncoder"},
    {"FrameRate", "iFrameRate", "paraFrameRate"},
    {"SampleRate", "iSampleRate", "paraSampleRate"},
    {"AudioBitRate", "iAudioBitRate", "paraAudioBitRate"},
    {"Channel", "iChannel", "paraChannel"},
    {"Volume", "iVolume", "paraVolume"},
    {"AudioEncoder", "iAudioEncoder", "paraAudioEncoder"},
};

// The constant-quality and encoder-speed lists of the newer video encoders.
// Unlike the lists above they are optional: a profile without them converts
// by bit rate at the encoder's own speed, and its settings hold no such keys.
inline constexpr TChoiceSetting kQualitySettings[] = {
    {"Quality", "iQuality", "paraQuality"},
    {"Speed", "iSpeed", "paraSpeed"},
};
// The Quality entry that converts by the video bit rate instead.
inline constexpr const char* kByBitRate = "bit rate";

// The H.264 extras of a catalogue section.
inline constexpr const char* kH264ExtraKeys[] = {"paraBitExact", "paraMaxBitrate", "paraBufferSize",
                                                 "paraLevel",    "paraQscale",     "paraGop",
                                                 "paraCoder"};

inline constexpr const char* kAsSource = "as source";

// Splits a choice list: every comma ends an entry, the end of the text ends
// the last one; entries are kept as written, blanks included. An empty text
// gives no entries.
std::vector<std::string> SplitChoiceList(const std::string& text);

// True when the list is offered: not "null" and, unless `emptyIsOffered`
// (frame size, video bit rate and frame rate), not empty.
bool ChoiceListOffered(const std::string& text, bool emptyIsOffered);

// The range of a list: its first entry is the lower bound (the second one when
// the first is "as source", in any case, and more text follows), its last
// entry the upper bound. A list without a comma, or whose first comma is its
// first character, has no range; so has a list whose bounds are no numbers.
struct TChoiceRange {
  double Low = 0;
  double High = 0;
};
std::optional<TChoiceRange> ChoiceListRange(const std::string& text);

// Number tests of the profile values. A whole number converts completely to a
// 32-bit integer; a number is a whole number or a decimal fraction with a
// point.
std::optional<int32_t> WholeNumber(const std::string& text);
std::optional<double> DecimalNumber(const std::string& text);

}  // namespace profiles
