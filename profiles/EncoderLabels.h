#pragma once

#include <optional>
#include <string>

namespace profiles {

// The labels of the settings dialog's lists and the values stored for them in
// the settings file.

// Video encoder label (compared in lower case) -> "paraVideoEncoder" value.
std::optional<std::string> VideoEncoderForLabel(const std::string& label);
// Audio encoder label (compared in lower case) -> "paraAudioEncoder" value.
std::optional<std::string> AudioEncoderForLabel(const std::string& label);
// The encoder label of both lists that copies the source's stream without
// re-encoding, and the value stored for it (the engine's "copy").
inline constexpr const char* kStreamCopyLabel = "same as source";
inline constexpr const char* kStreamCopy = "copy";
// The video label whose choice also copies the catalogue's H.264 extras.
inline constexpr const char* kH264Label = "h264";
// Whether the settings take an H.264 extra of the catalogue (`key` one of
// kH264ExtraKeys, `text` the catalogue's value): "paraBitExact" when it is
// "true" in any case, "paraCoder" when it is a whole number of 0 or more, the
// others when they are whole numbers above 0.
bool H264ExtraIsCopied(const std::string& key, const std::string& text);
// The audio label that also fixes the sample rate to 8000 and one channel.
inline constexpr const char* kGsmLabel = "gsm";
// Channel label (exact text) -> "paraChannel" value.
std::optional<std::string> ChannelForLabel(const std::string& label);
// Volume entry (a percentage and one more character, "100%") -> "paraVolume"
// value, the engine's factor; only the twelve listed percentages have one.
std::optional<std::string> VolumeFactorForEntry(const std::string& entry);

}  // namespace profiles
