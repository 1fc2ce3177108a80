/*
 * Holds the helpers behind the settings dialog that need no widgets: checks on typed frame sizes,
 * rates and quality values, key filters for typed fields, the reason an encoder entry cannot
 * convert, the summary line with its size estimate, and the key/value pairs that Ok writes. A
 * refusal sets `Accepted` to false and carries a message. It may also carry a corrected value or
 * ask for the second entry to be selected. Accepted values return a default `TTypedCheck`. Quality
 * checks and labels look the encoder up from the list label, so an unknown label or an encoder
 * without constant quality skips them.
 */
#include "profiles/dialogs/SettingsValues.h"

#include <cmath>
#include <cstdio>

#include "engine/options/LegacyNames.h"
#include "media/FFmpegLoader.h"
#include "profiles/ChoiceList.h"
#include "profiles/EncoderLabels.h"
#include "profiles/EncoderQuality.h"
#include "profiles/ProfileText.h"

namespace profiles::dialogs {

namespace {

// Inclusive upper bound on each side of a typed frame size.
constexpr int32_t kLargestFrameSide = 16384;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The match is on the lowercased text and may sit anywhere in it, so any text containing the
// as-source words counts as a size.
bool HoldsAsSource(const std::string& text) {
  return LowerCase(text).find(kAsSource) != std::string::npos;
}

// A plain refusal has no caption and no corrected value; the field falls back to its second entry
// instead.
TTypedCheck Refused(const char* message) {
  TTypedCheck check;
  check.Accepted = false;
  check.Message = message;
  check.SelectSecondEntry = true;
  return check;
}

// Rounded toward zero to an even number; 0 becomes 2.
int32_t EvenSide(int32_t side) {
  // Examples: 641 gives 640, 1 gives 0 and then 2, and 0 gives 2. Callers pass only sides of 0 or
  // more.
  const int32_t even = side - side % 2;
  return even == 0 ? 2 : even;
}

// The catalogue's H.264 extras that Ok copies: the text as the catalogue has it.
void AddH264Extras(const IniFile& catalogue, const std::string& section,
                   std::vector<std::pair<std::string, std::string>>& values) {
  for (const char* key : kH264ExtraKeys) {
    const std::string text = catalogue.ReadString(section, key, "");
    // Only keys that `H264ExtraIsCopied` passes are added, in the order of `kH264ExtraKeys`.
    if (H264ExtraIsCopied(key, text)) values.emplace_back(key, text);
  }
}

std::optional<TEncoderQuality> QualityOfVideoLabel(const std::string& label) {
  // The label is trimmed before the lookup. The result is empty when the label names no known
  // encoder or the encoder has no quality mode.
  const std::optional<std::string> encoder = VideoEncoderForLabel(TrimBlanks(label));
  return encoder ? QualityOfEncoder(*encoder) : std::nullopt;
}

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::string QualityLabelText(const std::string& videoEncoderLabel) {
  const std::optional<TEncoderQuality> quality = QualityOfVideoLabel(videoEncoderLabel);
  if (!quality) return "Quality:";
  // For a quality option "q" with the range 1 to 31, this gives "Quality (Q 1-31):".
  return "Quality (" + UpperCase(quality->QualityOption) + " " + std::to_string(quality->Lowest) +
         "-" + std::to_string(quality->Highest) + "):";
}

TTypedCheck CheckTypedQuality(const std::string& videoEncoderLabel, const std::string& text,
                              const std::string& fallback) {
  const std::string value = TrimBlanks(text);
  // The by-bit-rate word is accepted in any case, even for an encoder without a quality range.
  if (SameTextIgnoringCase(value, kByBitRate)) return {};
  const std::optional<TEncoderQuality> quality = QualityOfVideoLabel(videoEncoderLabel);
  // Without an encoder that has constant quality there is nothing to check.
  if (!quality) return {};
  std::string problem = CheckQualityValue(*quality, value);
  if (problem.empty()) return {};
  problem[0] = static_cast<char>(problem[0] - 'a' + 'A');
  TTypedCheck check;
  check.Accepted = false;
  check.Message = problem + "; \"" + kByBitRate + "\" converts by the video bit rate.";
  check.Caption = kInputErrorCaption;
  // The field is reset to `fallback` rather than to a second list entry.
  check.Corrected = fallback;
  return check;
}

// True only when a quality list exists and its trimmed text is neither empty nor the by-bit-rate
// word.
bool ConvertsByQuality(const TShownSettings& shown) {
  return shown.Quality && !TrimBlanks(shown.Quality->Text).empty() &&
         !SameTextIgnoringCase(TrimBlanks(shown.Quality->Text), kByBitRate);
}

// These are the values a typed field is reset to. The other lists have no typed default.
std::string TypedValueDefault(TSettingList list) {
  switch (list) {
    case slVideoSize:
      return "320x240";
    case slVideoBitRate:
      return "800";
    case slSampleRate:
      return "44100";
    case slAudioBitRate:
      return "96";
    default:
      return "";
  }
}

// Only exact, case-sensitive matches find a position.
std::optional<int> ZoomPosition(const std::string& value) {
  for (size_t i = 0; i < kZoomValues.size(); ++i)
    if (value == kZoomValues[i]) return static_cast<int>(i);
  return std::nullopt;
}

TTypedCheck CheckFrameSize(const std::string& text) {
  if (HoldsAsSource(text)) return {};
  // The last 'x' splits the text, so "320x240" gives the width "320" and the height "240".
  const size_t x = text.rfind('x');
  if (x == std::string::npos) return Refused(kFrameSizeInvalid);
  const std::optional<int32_t> width = WholeNumber(text.substr(0, x));
  const std::optional<int32_t> height = WholeNumber(text.substr(x + 1));
  // A negative side is no size either, nor one beyond what encoders take.
  if (!width || !height || *width < 0 || *height < 0 || *width > kLargestFrameSide ||
      *height > kLargestFrameSide)
    return Refused(kFrameSizeInvalid);
  // Accepted only when both sides are even and not zero. For example, "321x0" is refused and
  // corrected to "320x2".
  if (*width % 2 == 0 && *height % 2 == 0 && *width != 0 && *height != 0) return {};
  TTypedCheck check;
  check.Accepted = false;
  check.Corrected = std::to_string(EvenSide(*width)) + "x" + std::to_string(EvenSide(*height));
  check.Message = kFrameSizeOdd + check.Corrected;
  check.Caption = kInputErrorCaption;
  return check;
}

TTypedCheck CheckTypedNumber(TSettingList list, const std::string& text) {
  // Zero and negative rates are no values either.
  const std::optional<int32_t> number = WholeNumber(text);
  const bool whole = number && *number > 0;
  switch (list) {
    case slVideoBitRate:
      // Here as-source must match exactly, unlike the case-insensitive substring test for frame
      // sizes.
      if (whole || text == kAsSource) return {};
      return Refused(kVideoBitRateInvalid);
    case slAudioBitRate:
      // Audio bit rates also accept a positive decimal, such as "96.5".
      if (whole || DecimalNumber(text).value_or(0) > 0 || text == kAsSource) return {};
      return Refused(kAudioBitRateInvalid);
    case slSampleRate:
      if (whole || text == kAsSource) return {};
      return Refused(kSampleRateInvalid);
    default:
      return {};
  }
}

std::string EncoderUnavailableReason(bool video, const std::string& label) {
  // While the encoder libraries are not loaded, no reason is given, so no entry is greyed.
  if (!media::FFLoader().LibsLoaded(media::EncoderLibraries)) return "";
  const std::optional<std::string> encoder =
      video ? VideoEncoderForLabel(label) : AudioEncoderForLabel(label);
  if (!encoder) return "\"" + label + "\" is no encoder this program knows.";
  // Labels that stand for a container whose own encoder is used.
  for (const char* container : {"3gp", "3g2", "mov", "swf"})
    if (*encoder == container) return "";
  // Copying a stream needs no encoder.
  if (*encoder == kStreamCopy) return "";
  // An encoder the loaded libraries can find needs no reason. Otherwise the message names the
  // encoder as `CurrentEncoderName` gives it.
  if (engine::FindEncoderByName(*encoder) != nullptr) return "";
  return "The codec libraries of this machine have no \"" + engine::CurrentEncoderName(*encoder) +
         "\" encoder: this choice cannot convert here.";
}

// An empty field takes any key. Otherwise digits, backspace and a single 'x' pass: "320" accepts
// 'x', but "320x2" refuses a second one.
bool FrameSizeKeyAccepted(const std::string& fieldText, char key) {
  if (fieldText.empty()) return true;
  if (IsDigit(key) || key == '\b') return true;
  return key == 'x' && fieldText.find('x') == std::string::npos;
}

bool NumberKeyAccepted(char key) {
  return IsDigit(key) || key == '\b';
}

std::string SummaryLine(const std::string& fileExt, const TShownSettings& shown, bool video,
                        bool audio, double seconds) {
  // An empty list text shows as "?".
  const auto text = [&](TSettingList list) {
    const std::string& value = shown.Lists[list].Text;
    return value.empty() ? std::string("?") : value;
  };
  // "as source" says which value follows the source.
  const auto rate = [](const std::string& value, const char* unit, const char* what) {
    // The value is lowercased before it is compared with the as-source words.
    return LowerCase(value) == kAsSource ? std::string(what) + " as source" : value + " " + unit;
  };
  std::string upper = fileExt;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string line = "Output: " + upper;
  double kbits = 0;
  // An estimate needs a positive length. Any bit rate that is not a positive number clears this
  // flag below.
  bool sized = seconds > 0;
  if (video) {
    const std::string size =
        LowerCase(text(slVideoSize)) == kAsSource ? "size as source" : text(slVideoSize);
    line += " | video " + text(slVideoEncoder) + ", " + size + ", " +
            (LowerCase(text(slFrameRate)) == kAsSource ? std::string("frame rate as source")
                                                       : text(slFrameRate) + " fps") +
            ", ";
    if (ConvertsByQuality(shown)) {
      // Constant quality: the size follows the picture, not a rate.
      line += "quality " + TrimBlanks(shown.Quality->Text);
      // In quality mode the output size is not estimated.
      sized = false;
    } else {
      line += rate(text(slVideoBitRate), "kbit/s", "bit rate");
      const std::optional<int32_t> bitRate = WholeNumber(shown.Lists[slVideoBitRate].Text);
      if (bitRate && *bitRate > 0)
        kbits += *bitRate;
      else
        sized = false;
    }
    if (shown.Speed && !shown.Speed->Text.empty()) line += ", speed " + shown.Speed->Text;
  }
  if (audio) {
    // For GSM the summary shows 8000 Hz and one channel whatever the lists hold, matching what
    // `StoredValues` writes.
    const bool gsm = LowerCase(shown.Lists[slAudioEncoder].Text) == kGsmLabel;
    line += " | audio " + text(slAudioEncoder) + ", " +
            rate(gsm ? std::string("8000") : text(slSampleRate), "Hz", "sample rate") + ", " +
            (gsm ? std::string("mono 1 channel")
                 : (LowerCase(text(slChannel)) == kAsSource ? std::string("channels as source")
                                                            : text(slChannel))) +
            ", " + rate(text(slAudioBitRate), "kbit/s", "bit rate");
    const std::optional<double> bitRate = DecimalNumber(shown.Lists[slAudioBitRate].Text);
    if (bitRate && *bitRate > 0)
      kbits += *bitRate;
    else
      sized = false;
  }
  if (seconds > 0) {
    // Example: 125.6 s rounds to 126 and prints as "2:06".
    const long whole = std::lround(seconds);
    char length[32];
    std::snprintf(length, sizeof length, "%ld:%02ld", whole / 60, whole % 60);
    if (sized && kbits > 0) {
      // Below a megabyte the figure is given in kilobytes.
      const double bytes = kbits * 1000 / 8 * seconds;
      char size[64];
      if (bytes < 1e6)
        std::snprintf(size, sizeof size, " | about %.0f kB for %s", bytes / 1e3, length);
      else
        std::snprintf(size, sizeof size, " | about %.1f MB for %s", bytes / 1e6, length);
      line += size;
    } else {
      // Shown when a length is known but a rate is unknown or quality mode is chosen.
      line += std::string(" | the size for ") + length + " depends on the source";
    }
  }
  return line;
}

std::vector<std::pair<std::string, std::string>> StoredValues(const TShownSettings& shown,
                                                              const std::string& profileName,
                                                              const IniFile& catalogue,
                                                              const std::string& section) {
  std::vector<std::pair<std::string, std::string>> values;
  const auto text = [&](TSettingList list) { return shown.Lists[list].Text; };
  // Description comes first, then the position of every list in list order. A typed value has a
  // position below 0.
  values.emplace_back("Description", profileName);
  for (int i = 0; i < kSettingListCount; ++i)
    values.emplace_back(kSettingLists[i].PositionKey, std::to_string(shown.Lists[i].Position));
  values.emplace_back("paraVideoSize", text(slVideoSize));
  values.emplace_back("paraVideoBitRate", text(slVideoBitRate));
  values.emplace_back("paraFrameRate", text(slFrameRate));
  // Zoom is written only when its position is inside `kZoomValues`.
  if (shown.Zoom >= 0 && shown.Zoom < static_cast<int>(kZoomValues.size()))
    values.emplace_back("paraZoom", kZoomValues[shown.Zoom]);
  if (const auto encoder = VideoEncoderForLabel(text(slVideoEncoder))) {
    values.emplace_back("paraVideoEncoder", *encoder);
    // The H.264 extras are copied only when the lowercased label equals `kH264Label`.
    if (LowerCase(text(slVideoEncoder)) == kH264Label) AddH264Extras(catalogue, section, values);
  }
  values.emplace_back("paraSampleRate", text(slSampleRate));
  values.emplace_back("paraAudioBitRate", text(slAudioBitRate));
  if (const auto channel = ChannelForLabel(text(slChannel)))
    values.emplace_back("paraChannel", *channel);
  // No volume entry selected, or a percentage without a factor: the stored
  // volume stays.
  if (const auto volume = VolumeFactorForEntry(text(slVolume)))
    values.emplace_back("paraVolume", *volume);
  if (const auto encoder = AudioEncoderForLabel(text(slAudioEncoder))) {
    values.emplace_back("paraAudioEncoder", *encoder);
    if (LowerCase(text(slAudioEncoder)) == kGsmLabel) {
      // These pairs come after the sample rate and channel written above, so the list holds each
      // of those keys twice, with the GSM values last.
      values.emplace_back("paraSampleRate", "8000");
      values.emplace_back("paraChannel", "1");
    }
  }
  // An absent list adds nothing. A present one adds its position and its trimmed text.
  const auto addChoice = [&](const std::optional<TShownList>& list, const TChoiceSetting& keys) {
    if (!list) return;
    values.emplace_back(keys.PositionKey, std::to_string(list->Position));
    values.emplace_back(keys.ValueKey, TrimBlanks(list->Text));
  };
  // Entry 0 of `kQualitySettings` holds the quality keys and entry 1 the speed keys.
  addChoice(shown.Quality, kQualitySettings[0]);
  addChoice(shown.Speed, kQualitySettings[1]);
  return values;
}

}  // namespace profiles::dialogs
