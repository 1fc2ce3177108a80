#pragma once

// Constant quality and speed presets of the encoders that have them: which
// option each encoder takes, the values it accepts, and the option lines that
// ask for them.

#include <optional>
#include <string>

namespace profiles {

struct TEncoderQuality {
  const char* Encoder;        // the encoder's name ("libx265")
  const char* QualityOption;  // its constant-quality option ("crf")
  int Lowest;                 // the quality values it accepts, both inclusive;
  int Highest;                // lower values are better pictures and larger files
  const char* SpeedOption;    // its speed option ("preset", "cpu-used")
  // The speed names it accepts, comma separated; empty when the speed is a
  // whole number between SpeedLowest and SpeedHighest.
  const char* SpeedNames;
  int SpeedLowest;
  int SpeedHighest;
  // Option lines that the quality mode needs besides the quality itself.
  const char* QualityExtras;
};

// The entry of `encoder`; none for an encoder without constant quality.
std::optional<TEncoderQuality> QualityOfEncoder(const std::string& encoder);

// Empty when `value` is a quality the encoder accepts, else the message
// naming the value and the range.
std::string CheckQualityValue(const TEncoderQuality& encoder, const std::string& value);
// Empty when `value` is a speed the encoder knows, else the message naming
// the value and what the encoder knows.
std::string CheckSpeedValue(const TEncoderQuality& encoder, const std::string& value);

// The option lines (line-feed separated) for a quality and a speed; either
// may be empty, which leaves that part to the encoder's default.
std::string QualityOptionLines(const TEncoderQuality& encoder, const std::string& quality,
                               const std::string& speed);

}  // namespace profiles
