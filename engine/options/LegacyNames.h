// Codec, option and flag names of the older library generation and their current homes.
#pragma once

#include <string>
#include <vector>

struct AVCodec;

// Names of the older library generation that the installed one no longer
// knows, and their current homes.
namespace engine {

// Encoder names of the older generation and their current homes, in one
// table: "libamr_nb" is "libopencore_amrnb" (the same encoder under a new
// name), "libfaac" is replaced by the native "aac", "vorbis" by "libvorbis"
// when that is installed.
struct TEncoderRename {
  const char* LegacyName;
  const char* CurrentName;
  bool SameEncoder;    // only the name changed
  bool WhenInstalled;  // applies only when the current encoder is installed
};
const TEncoderRename* FindEncoderRename(const std::string& name);

// The encoder a codec name stands for, by the table above. Other names are
// returned unchanged.
std::string CurrentEncoderName(const std::string& name);

// The current name of an encoder whose name alone changed ("libamr_nb" is
// "libopencore_amrnb"); any other name unchanged.
std::string RenamedEncoder(const std::string& name);

// avcodec_find_encoder_by_name after CurrentEncoderName; null when the
// installed libraries lack the encoder.
const AVCodec* FindEncoderByName(const std::string& name);

// An option that now lives in the libx264 wrapper's own option set.
struct TLegacyCodecOption {
  const char* LegacyName;
  const char* CurrentName;
};
// "coder", "partitions", "me_method", "sc_threshold", "b_strategy",
// "directpred", "wpredp", "cqp". null when the name is not one of them.
const TLegacyCodecOption* FindLegacyCodecOption(const std::string& name);

// One flag of an old "flags" / "flags2" value that is now an option of its
// own: "+name" sets OnValue, "-name" sets OffValue.
struct TLegacyFlag {
  const char* Option;  // "flags" or "flags2"
  const char* Flag;
  const char* CurrentName;
  const char* OnValue;
  const char* OffValue;
};
const TLegacyFlag* FindLegacyFlag(const std::string& option, const std::string& flag);

// A flags value split into signed tokens: "+a-b" gives {'+', "a"}, {'-', "b"};
// a token without a sign carries '\0'.
struct TFlagToken {
  char Sign;
  std::string Name;
};
std::vector<TFlagToken> SplitFlagTokens(const std::string& value);
std::string JoinFlagTokens(const std::vector<TFlagToken>& tokens);

// The old "partitions" flags as bits, and the libx264 wrapper's text for a
// set of them ("i4x4,i8x8,p8x8,b8x8" or "none"). FlagBit returns 0 for an
// unknown flag.
unsigned LegacyPartitionBit(const std::string& flag);
std::string PartitionText(unsigned bits);

}  // namespace engine
