/*
 * Translates names of the older library generation into their current forms by searching fixed
 * static tables in order. Encoder names go through the rename table, and the library is asked
 * whether a conditional replacement is installed. Old generic options and single "flags"/"flags2"
 * flags map to the libx264 wrapper's own options. The Find functions return pointers into the
 * static tables, valid for the whole program, or null.
 */
#include "engine/options/LegacyNames.h"

#include "media/LibEntries.h"

namespace engine {

namespace {

// Read by CurrentEncoderName and RenamedEncoder: the third field is SameEncoder and the fourth
// WhenInstalled, so only "vorbis" depends on what is installed.
const TEncoderRename kEncoderRenames[] = {
    {"libamr_nb", "libopencore_amrnb", true, false},
    {"libfaac", "aac", false, false},
    {"vorbis", "libvorbis", false, true},
};

}  // namespace

const TEncoderRename* FindEncoderRename(const std::string& name) {
  for (const TEncoderRename& rename : kEncoderRenames)
    if (name == rename.LegacyName) return &rename;
  return nullptr;
}

std::string CurrentEncoderName(const std::string& name) {
  const TEncoderRename* rename = FindEncoderRename(name);
  if (!rename) return name;
  // Example: "vorbis" gives "libvorbis" only when the library finds that encoder, otherwise
  // "vorbis" stays; "libfaac" always gives "aac".
  if (rename->WhenInstalled &&
      media::lib::avcodec_find_encoder_by_name(rename->CurrentName) == nullptr)
    return name;
  return rename->CurrentName;
}

std::string RenamedEncoder(const std::string& name) {
  const TEncoderRename* rename = FindEncoderRename(name);
  // Only "libamr_nb" has SameEncoder set, so "libfaac" and "vorbis" come back unchanged here.
  return rename && rename->SameEncoder ? rename->CurrentName : name;
}

const AVCodec* FindEncoderByName(const std::string& name) {
  // An empty name returns null without asking the library.
  if (name.empty()) return nullptr;
  return media::lib::avcodec_find_encoder_by_name(CurrentEncoderName(name).c_str());
}

namespace {

// Old generic codec options whose values the libx264 wrapper now reads from
// options of its own; the values keep their meaning (coder 0/1, directpred
// 0..3, wpredp 0..2, me_method dia/hex/umh/esa/tesa).
const TLegacyCodecOption kLegacyCodecOptions[] = {
    {"coder", "coder"},           {"partitions", "partitions"},
    {"me_method", "motion-est"},  {"sc_threshold", "sc_threshold"},
    {"b_strategy", "b_strategy"}, {"directpred", "direct-pred"},
    {"wpredp", "weightp"},        {"cqp", "qp"},
};

// Searched by option and flag together, so "scan_offset" is found only under "flags"; "bpyramid"
// maps to the values "normal" and "none" rather than 1 and 0.
const TLegacyFlag kLegacyFlags[] = {
    {"flags2", "mixed_refs", "mixed-refs", "1", "0"},
    {"flags2", "wpred", "weightb", "1", "0"},
    {"flags2", "dct8x8", "8x8dct", "1", "0"},
    {"flags2", "fastpskip", "fast-pskip", "1", "0"},
    {"flags2", "mbtree", "mbtree", "1", "0"},
    {"flags2", "bpyramid", "b-pyramid", "normal", "none"},
    {"flags2", "aud", "aud", "1", "0"},
    {"flags2", "psy", "psy", "1", "0"},
    {"flags2", "ssim", "ssim", "1", "0"},
    {"flags2", "intra_refresh", "intra-refresh", "1", "0"},
    {"flags", "scan_offset", "scan_offset", "1", "0"},
};

struct TPartition {
  const char* LegacyFlag;
  const char* CurrentText;
};
// A flag's position in this table is its bit: parti4x4 1, parti8x8 2, partp4x4 4, partp8x8 8,
// partb8x8 16.
const TPartition kPartitions[] = {
    {"parti4x4", "i4x4"}, {"parti8x8", "i8x8"}, {"partp4x4", "p4x4"},
    {"partp8x8", "p8x8"}, {"partb8x8", "b8x8"},
};

}  // namespace

const TLegacyCodecOption* FindLegacyCodecOption(const std::string& name) {
  for (const TLegacyCodecOption& option : kLegacyCodecOptions) {
    if (name == option.LegacyName) return &option;
  }
  return nullptr;
}

const TLegacyFlag* FindLegacyFlag(const std::string& option, const std::string& flag) {
  for (const TLegacyFlag& entry : kLegacyFlags) {
    if (option == entry.Option && flag == entry.Flag) return &entry;
  }
  return nullptr;
}

std::vector<TFlagToken> SplitFlagTokens(const std::string& value) {
  std::vector<TFlagToken> tokens;
  std::size_t pos = 0;
  while (pos < value.size()) {
    TFlagToken token{'\0', {}};
    // Example "+a-b": the sign at 0 is taken, and the name runs to the next sign at 2, giving
    // {'+', "a"}, then {'-', "b"}; a trailing lone "+" gives a token with an empty name, kept
    // because it has a sign.
    if (value[pos] == '+' || value[pos] == '-') token.Sign = value[pos++];
    const std::size_t end = value.find_first_of("+-", pos);
    token.Name = value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? value.size() : end;
    if (!token.Name.empty() || token.Sign != '\0') tokens.push_back(token);
  }
  return tokens;
}

std::string JoinFlagTokens(const std::vector<TFlagToken>& tokens) {
  std::string text;
  // Every sign and name is written back, so joining the tokens of SplitFlagTokens reproduces the
  // text it was given.
  for (const TFlagToken& token : tokens) {
    if (token.Sign != '\0') text += token.Sign;
    text += token.Name;
  }
  return text;
}

unsigned LegacyPartitionBit(const std::string& flag) {
  for (unsigned i = 0; i < std::size(kPartitions); ++i) {
    // An unknown flag gives 0, which adds nothing when ORed into a set.
    if (flag == kPartitions[i].LegacyFlag) return 1u << i;
  }
  return 0;
}

std::string PartitionText(unsigned bits) {
  std::string text;
  for (unsigned i = 0; i < std::size(kPartitions); ++i) {
    if ((bits & (1u << i)) == 0) continue;
    if (!text.empty()) text += ",";
    text += kPartitions[i].CurrentText;
  }
  // Bits 1|2|8|16 = 27 give "i4x4,i8x8,p8x8,b8x8"; bits above the table are ignored, and an empty
  // set gives "none".
  return text.empty() ? "none" : text;
}

}  // namespace engine
