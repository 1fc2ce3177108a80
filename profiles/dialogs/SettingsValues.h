#pragma once

// The settings dialog's rules without widgets: its nine lists and their keys,
// the checks of typed values, and the values its Ok stores in a profile's
// section of the settings file.

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "profiles/IniFile.h"

namespace profiles::dialogs {

// The nine lists in the dialog's order (video group, then audio group).
enum TSettingList {
  slVideoSize,
  slVideoEncoder,
  slVideoBitRate,
  slFrameRate,
  slSampleRate,
  slAudioEncoder,
  slChannel,
  slAudioBitRate,
  slVolume,
};
inline constexpr int kSettingListCount = 9;

struct TSettingListKeys {
  const char* ObjectName;   // the list's name on the form: "cmbVideoSize"
  const char* ListKey;      // catalogue: the entries, "VideoSize"
  const char* PositionKey;  // both files: the chosen position, "iVideoSize"
  const char* ValueKey;     // settings file: the value, "paraVideoSize"
  bool Typed;               // the user may type a value of his own
  bool EmptyIsOffered;      // an empty catalogue value still offers the list
};
inline constexpr std::array<TSettingListKeys, kSettingListCount> kSettingLists = {{
    {"cmbVideoSize", "VideoSize", "iVideoSize", "paraVideoSize", true, true},
    {"cmbVideoEncoder", "VideoEncoder", "iVideoEncoder", "paraVideoEncoder", false, false},
    {"cmbVideoBitRate", "VideoBitRate", "iVideoBitRate", "paraVideoBitRate", true, true},
    {"cmbFrameRate", "FrameRate", "iFrameRate", "paraFrameRate", false, true},
    {"cmbSamplerate", "SampleRate", "iSampleRate", "paraSampleRate", true, false},
    {"cmbAudioEncoder", "AudioEncoder", "iAudioEncoder", "paraAudioEncoder", false, false},
    {"cmbChannel", "Channel", "iChannel", "paraChannel", false, false},
    {"cmbAudioBitRate", "AudioBitRate", "iAudioBitRate", "paraAudioBitRate", true, false},
    {"cmbVolume", "Volume", "iVolume", "paraVolume", false, false},
}};

// What a typed list shows when its stored position is below 0 and the
// settings file holds no value.
std::string TypedValueDefault(TSettingList list);

// The zoom list: its fixed entries and the values of positions 0 to 3.
inline constexpr std::array<const char*, 3> kZoomEntries = {"Full screen", "Letterbox",
                                                            "Pan and Scan"};
inline constexpr std::array<const char*, 4> kZoomValues = {"full", "lbox", "pan", "center"};
// The position of a "paraZoom" value, none for any other value.
std::optional<int> ZoomPosition(const std::string& value);

// ---- typed values -------------------------------------------------------------------
// The program's fixed message texts. "\n" in the frame-size correction is two
// ordinary characters of the text, a backslash and an "n", not a line break.
inline constexpr const char* kFrameSizeInvalid = "Frame Size is not a valid value!";
inline constexpr const char* kFrameSizeOdd =
    "Frame Size must be a multiple of 2.\\nThe correct value:";
inline constexpr const char* kInputErrorCaption = "Input Error!";
inline constexpr const char* kVideoBitRateInvalid = "Video BitRate is not a valid value!";
inline constexpr const char* kAudioBitRateInvalid = "Audio BitRate is not a valid value!";
inline constexpr const char* kSampleRateInvalid = "Audio SampleRate is not a valid value!";
inline constexpr const char* kPleaseEnterNumerical = "Please enter numerical.";

// The outcome of leaving a typed field.
struct TTypedCheck {
  bool Accepted = true;
  std::string Message;             // shown when not accepted
  std::string Caption;             // empty: the application's title
  std::string Corrected;           // non-empty: the field takes this text
  bool SelectSecondEntry = false;  // the list's second entry is selected (when it has one)
};
// A side that is negative or above 16384 is refused like text that is no size.
TTypedCheck CheckFrameSize(const std::string& text);
// For the bit rates and the sample rate; 0 and negative numbers are refused
// like text that is no number.
TTypedCheck CheckTypedNumber(TSettingList list, const std::string& text);

// Typing: whether a character key is taken. `key` is the character typed,
// '\b' for Backspace.
bool FrameSizeKeyAccepted(const std::string& fieldText, char key);
bool NumberKeyAccepted(char key);

// ---- encoders of this machine -----------------------------------------------------
// Empty when the encoder label's choice can convert with the codec libraries
// loaded in this process; otherwise why it cannot. A video label that names a
// container ("3gp", "mov", ...) leaves the encoder to the container and is
// available. Nothing can be told, and empty is returned, while the libraries
// are not loaded.
std::string EncoderUnavailableReason(bool video, const std::string& label);

// ---- Ok -----------------------------------------------------------------------------
// What one list shows: the selected position (-1 when the user typed a value
// or nothing is selected) and the text of its field.
struct TShownList {
  int Position = -1;
  std::string Text;
};
struct TShownSettings {
  std::array<TShownList, kSettingListCount> Lists;
  int Zoom = 0;
  // The constant-quality and speed lists, for a profile that offers them.
  std::optional<TShownList> Quality;
  std::optional<TShownList> Speed;
};

// ---- constant quality and speed -----------------------------------------------------
// The text of the quality list's label for the video encoder label chosen:
// the encoder's quality option and range, "Quality (CRF 0-51):"; "Quality:"
// for an encoder without constant quality.
std::string QualityLabelText(const std::string& videoEncoderLabel);
// Leaving the typed quality field: "bit rate" and a whole number in the
// encoder's range are taken; anything else is refused with a message naming
// the value and the range, and the field goes back to `fallback`.
TTypedCheck CheckTypedQuality(const std::string& videoEncoderLabel, const std::string& text,
                              const std::string& fallback);
// True when the shown quality converts by constant quality, which leaves the
// video bit rate unused.
bool ConvertsByQuality(const TShownSettings& shown);

// ---- the summary line ---------------------------------------------------------------
// One line saying what the output will be for the choices shown: container,
// video encoder, size, frame rate and bit rate, audio encoder, sample rate,
// channels and bit rate, and an estimate of the output's size for a source of
// `seconds` (none when `seconds` is 0 or below; none either when a bit rate
// is taken from the source). A group without an encoder list is left out.
std::string SummaryLine(const std::string& fileExt, const TShownSettings& shown, bool video,
                        bool audio, double seconds);

// The keys and values Ok stores in `section` of the settings file, in the
// order they are written; a later value of the same key replaces an earlier
// one ("gsm" fixes sample rate and channels after they were set). The H.264
// extras come from the catalogue's `section`; the quality and the speed, when
// shown, come last.
std::vector<std::pair<std::string, std::string>> StoredValues(const TShownSettings& shown,
                                                              const std::string& profileName,
                                                              const IniFile& catalogue,
                                                              const std::string& section);

}  // namespace profiles::dialogs
