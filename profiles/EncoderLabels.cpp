/*
 * Translates the labels of the settings dialog's encoder, channel and volume lists into the values
 * the settings file stores, and decides which H.264 extras of a catalogue section are carried
 * over. The two encoder tables are function-local static maps built on first use and searched
 * through the shared Lookup helper with the label lowered, so their keys must be written in lower
 * case to ever match. The channel and volume mappings compare the text directly and give no value
 * for anything they do not know.
 */
#include "profiles/EncoderLabels.h"

#include <map>

#include "profiles/ChoiceList.h"
#include "profiles/ProfileText.h"

namespace profiles {

namespace {

// Returns a copy of the mapped value, or no value when the key is absent; this helper does no
// partial or case-free matching of its own.
std::optional<std::string> Lookup(const std::map<std::string, std::string>& table,
                                  const std::string& key) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<std::string> VideoEncoderForLabel(const std::string& label) {
  static const std::map<std::string, std::string> table = {
      {"mpeg-4", "mpeg4"},
      {"3gp", "3gp"},
      {"3g2", "3g2"},
      {"xvid", "libxvid"},
      {"mov", "mov"},
      {"wmv1", "wmv1"},
      {"wmv2", "wmv2"},
      {"wmv3", "wmv3"},
      {"flv", "flv"},
      {"swf", "swf"},
      {"msmpeg4", "msmpeg4"},
      {"msmpeg4v1", "msmpeg4v1"},
      {"msmpeg4v2", "msmpeg4v2"},
      {"mpeg1video", "mpeg1video"},
      {"mpeg2video", "mpeg2video"},
      {"h263", "h263"},
      {"h263p", "h263p"},
      {"rawvideo", "rawvideo"},
      {"rv10", "rv10"},
      {"rv20", "rv20"},
      {"dvvideo", "dvvideo"},
      {"huffyuv", "huffyuv"},
      {"ljpeg", "ljpeg"},
      {"mjpeg", "mjpeg"},
      {"svq1", "svq1"},
      {"zlib", "zlib"},
      {"h264", "libx264"},
      {"h264 high", "libx264"},
      {"h265", "libx265"},
      {"vp9", "libvpx-vp9"},
      {"av1", "libaom-av1"},
      {kStreamCopyLabel, kStreamCopy},
  };
  return Lookup(table, LowerCase(label));
}

std::optional<std::string> AudioEncoderForLabel(const std::string& label) {
  static const std::map<std::string, std::string> table = {
      {"mp3", "libmp3lame"},
      {"ogg", "vorbis"},
      {"mp2", "mp2"},
      {"aac", "libfaac"},
      {"ac-3", "ac3"},
      {"flac", "flac"},
      {"alac", "alac"},
      {"libamr_nb", "libopencore_amrnb"},
      {"adpcm_swf", "adpcm_swf"},
      {"adpcm_yamaha", "adpcm_yamaha"},
      {"pcm-8bit", "pcm_s8"},
      {"pcm-16bit", "pcm_s16be"},
      {"pcm-24bit", "pcm_s24be"},
      {"pcm-32bit", "pcm_s32be"},
      {"pcm-32bit float", "pcm_f32be"},
      {"pcm-64bit float", "pcm_f64be"},
      {"ccitt a-law(8-bit)", "pcm_alaw"},
      {"ccitt mu-law(8-bit)", "pcm_mulaw"},
      {"ima adpcm(4-bit)", "adpcm_ima_qt"},
      {"gsm", "libgsm"},
      {"pcm_s16", "pcm_s16le"},
      {"pcm_u16", "pcm_u16le"},
      {"pcm_alaw", "pcm_alaw"},
      {"pcm_mulaw ", "pcm_mulaw"},
      {"adpcm_ms", "adpcm_ms"},
      {"adpcm_ima_wav", "adpcm_ima_wav"},
      {"wma1", "wmav1"},
      {"wma2", "wmav2"},
      {"opus", "libopus"},
      {kStreamCopyLabel, kStreamCopy},
  };
  return Lookup(table, LowerCase(label));
}

bool H264ExtraIsCopied(const std::string& key, const std::string& text) {
  if (text.empty()) return false;
  if (key == "paraBitExact") return LowerCase(text) == "true";
  // Any other key needs a whole number, so "paraGop" with "0" or "abc" is not copied, while
  // "paraCoder" with "0" is.
  const std::optional<int32_t> number = WholeNumber(text);
  return number && (key == "paraCoder" ? *number >= 0 : *number > 0);
}

std::optional<std::string> ChannelForLabel(const std::string& label) {
  if (label == "as source") return std::string("as source");
  if (label == "mono 1 channel") return std::string("1");
  if (label == "stereo 2 channels") return std::string("2");
  return std::nullopt;
}

std::optional<std::string> VolumeFactorForEntry(const std::string& entry) {
  if (entry.empty()) return std::nullopt;
  // The last character is dropped before the number test, so "150%" is tested as "150".
  std::optional<int32_t> percent = WholeNumber(entry.substr(0, entry.size() - 1));
  if (!percent) return std::nullopt;
  switch (*percent) {
    case 25:
    case 50:
    case 75:
    case 100:
    case 125:
    case 150:
    case 175:
    case 200:
    case 250:
    case 300:
    case 350:
    case 400:
      // Scales the percentage to a factor where 100% is 256: 150 gives 150*256/100 = 384 and 25
      // gives 64, and every listed value divides evenly.
      return std::to_string(*percent * 256 / 100);
    default:
      return std::nullopt;
  }
}

}  // namespace profiles
