/*
 * Builds the codec text the probe shows for a stream. It falls back from the decoder's names to
 * the descriptor's registered name and finally to the stream's codec tag; a helper trims
 * whitespace so that blank names count as missing.
 */
#include "media/ProbeCodec.h"

#include "media/LibEntries.h"
#include "media/ProbeText.h"

namespace media {
namespace {

// Null or all-blank text gives an empty string, so callers need only test for emptiness.
std::string Trimmed(const char* text) {
  if (!text) return {};
  std::string value = text;
  const auto first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = value.find_last_not_of(" \t\r\n");
  return value.substr(first, last - first + 1);
}

}  // namespace

std::string CodecTagText(std::uint32_t tag) {
  char bytes[4];
  bool printable = true;
  for (int i = 0; i < 4; ++i) {
    // Byte i comes from bits 8i upward, so the tag's lowest byte prints first: 0x44495658 reads
    // "XVID".
    bytes[i] = static_cast<char>((tag >> (8 * i)) & 0xff);
    const auto byte = static_cast<unsigned char>(bytes[i]);
    printable = printable && byte >= 32 && byte <= 126;
  }
  if (printable) return StrFormat("%c%c%c%c / 0x%04X", bytes[0], bytes[1], bytes[2], bytes[3], tag);
  return StrFormat("0x%04x", tag);
}

std::string CodecNameOf(const AVStream* stream) {
  const AVCodecParameters* parameters = stream->codecpar;
  if (const AVCodec* decoder = lib::avcodec_find_decoder(parameters->codec_id)) {
    const std::string longName = Trimmed(decoder->long_name);
    // Only the trimmed long name is tested; a blank one leaves the short name on its own.
    if (longName.empty()) return decoder->name;
    return StrFormat("%s(%s)", decoder->name, decoder->long_name);
  }
  if (parameters->codec_id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  // The codec's registered name stands in for a name that the demuxer gave
  // the stream.
  if (parameters->codec_id != AV_CODEC_ID_NONE) {
    if (const AVCodecDescriptor* descriptor = lib::avcodec_descriptor_get(parameters->codec_id)) {
      const std::string name = Trimmed(descriptor->name);
      if (!name.empty()) return name;
    }
  }
  return CodecTagText(parameters->codec_tag);
}

}  // namespace media
