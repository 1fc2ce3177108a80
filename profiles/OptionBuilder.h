#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/options/FFmpegOptions.h"
#include "profiles/IniFile.h"
#include "profiles/ProfileFiles.h"
#include "profiles/UserPrompts.h"

namespace profiles {

// What the builder takes from the job record of the file: how the picture is
// fitted into the frame ("full", "lbox", "pan", "center") and the crop margins
// in source pixels.
struct TJobFitting {
  std::string ZoomMode;
  int32_t CropTop = 0;
  int32_t CropLeft = 0;
  int32_t CropBottom = 0;
  int32_t CropRight = 0;
};

// What the builder takes from the probe of the source: the number of video
// streams, the first video stream's size and bit rate, and the first audio
// stream's sample rate and bit rate (bit rates in bit/s, 0 when unknown), and
// the first video stream's picture format.
struct TSourceProperties {
  int32_t VideoStreamCount = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int64_t VideoBitRate = 0;
  int32_t SampleRate = 0;
  int64_t AudioBitRate = 0;
  int32_t PixelFormat = -1;  // the first video stream's AVPixelFormat; -1 when unknown
};

// A profile value that must be a number and is not. The preparation of the
// run stops and the message is shown to the user.
class TProfileValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The question asked for a frame size that cannot be read.
inline constexpr const char* kBadVideoSizeQuestion =
    "Error output Video Size.Use the default size 320x240?";
inline constexpr const char* kWarningCaption = "Warning";

enum class TRangeSetting { SampleRate, AudioBitRate, VideoBitRate };

// True when the source's value lies within the range of the profile's
// catalogue list for the setting (inclusive at both ends). Bit rates are
// given in bit/s and compared in kbit/s.
bool SourceWithinProfileRange(const IniFile& catalogue, int32_t profileCode, TRangeSetting setting,
                              int64_t sourceValue);

// Completes the option records of one file from the profile `profileCode` of
// the settings (completed from the shipped ones) and the catalogue, the job's fitting and the
// source's properties. `output` was initialised by InitOutputOptions and holds the destination name
// and, when the job crops, the job's crop margins. May ask `prompts` about a malformed frame size.
// Throws TProfileValueError for a volume or catalogue fallback that is no number.
void BuildConversionOptions(const TJobFitting& job, int32_t profileCode,
                            engine::TOutputOptions& output, const TSourceProperties& source,
                            engine::TInputOptions& input, const TProfileFiles& files,
                            UserPrompts& prompts);

}  // namespace profiles
