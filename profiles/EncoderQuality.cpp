/*
 * Checks user-given constant-quality and speed values against a fixed table of five encoders and
 * turns them into the engine's option lines. A caller first finds an encoder's entry with
 * QualityOfEncoder. It may then validate values with the two Check functions, where an empty
 * result means accepted, and finally builds the lines with QualityOptionLines from the same entry.
 */
#include "profiles/EncoderQuality.h"

#include <array>

#include "profiles/ChoiceList.h"

namespace profiles {

namespace {

constexpr const char* kX26xPresets =
    "ultrafast,superfast,veryfast,faster,fast,medium,slow,slower,veryslow,placebo";

// x264 and x265 take CRF 0..51 and their named presets; libvpx (VP9) takes
// CRF 0..63 with the bit rate at 0 for constant quality, and cpu-used 0..8 in
// the "good" deadline; SVT-AV1 takes CRF 1..63 and presets 0..13 (13 the
// fastest); libaom takes CRF 0..63 and cpu-used 0..8.
constexpr std::array<TEncoderQuality, 5> kEncoders = {{
    {"libx264", "crf", 0, 51, "preset", kX26xPresets, 0, 0, ""},
    {"libx265", "crf", 0, 51, "preset", kX26xPresets, 0, 0, ""},
    {"libvpx-vp9", "crf", 0, 63, "cpu-used", "", 0, 8, "b=0\ndeadline=good"},
    {"libsvtav1", "crf", 1, 63, "preset", "", 0, 13, ""},
    {"libaom-av1", "crf", 0, 63, "cpu-used", "", 0, 8, "b=0"},
}};

// Formats an inclusive range for the messages: 0 and 51 give "0..51".
std::string Range(int low, int high) {
  return std::to_string(low) + ".." + std::to_string(high);
}

}  // namespace

std::optional<TEncoderQuality> QualityOfEncoder(const std::string& encoder) {
  for (const TEncoderQuality& entry : kEncoders)
    if (encoder == entry.Encoder) return entry;
  return std::nullopt;
}

std::string CheckQualityValue(const TEncoderQuality& encoder, const std::string& value) {
  const std::optional<int32_t> number = WholeNumber(value);
  // Both bounds are inclusive: for libx264 "51" passes, while "52" yields the message ending "(a
  // whole number 0..51)".
  if (number && *number >= encoder.Lowest && *number <= encoder.Highest) return std::string();
  return "the quality '" + value + "' is not one " + encoder.Encoder + " accepts (a whole number " +
         Range(encoder.Lowest, encoder.Highest) + ")";
}

std::string CheckSpeedValue(const TEncoderQuality& encoder, const std::string& value) {
  const std::string names = encoder.SpeedNames;
  // Named speeds are matched exactly, case included, against the comma-split list, so "Medium" is
  // refused for x264; only encoders without names fall through to the numeric range.
  if (!names.empty()) {
    for (const std::string& name : SplitChoiceList(names))
      if (value == name) return std::string();
    return "the speed '" + value + "' is not one " + encoder.Encoder + " knows (" + names + ")";
  }
  const std::optional<int32_t> number = WholeNumber(value);
  if (number && *number >= encoder.SpeedLowest && *number <= encoder.SpeedHighest)
    return std::string();
  return "the speed '" + value + "' is not one " + encoder.Encoder + " knows (a whole number " +
         Range(encoder.SpeedLowest, encoder.SpeedHighest) + ")";
}

std::string QualityOptionLines(const TEncoderQuality& encoder, const std::string& quality,
                               const std::string& speed) {
  std::string lines;
  // Appends a non-empty line and puts a line feed only between lines, so skipped parts leave no
  // blank lines.
  const auto add = [&](const std::string& line) {
    if (!line.empty()) lines += (lines.empty() ? "" : "\n") + line;
  };
  if (!quality.empty()) {
    add(std::string(encoder.QualityOption) + "=" + quality);
    add(encoder.QualityExtras);
  }
  if (!speed.empty()) add(std::string(encoder.SpeedOption) + "=" + speed);
  // libvpx-vp9 gets its deadline from QualityExtras only in quality mode, and this adds it for a
  // speed alone. Quality "30" with speed "4" gives "crf=30\nb=0\ndeadline=good\ncpu-used=4", while
  // speed "4" alone gives "cpu-used=4\ndeadline=good".
  if (!speed.empty() && std::string(encoder.Encoder) == "libvpx-vp9" && quality.empty())
    add("deadline=good");
  return lines;
}

}  // namespace profiles
