// The probe's information text.

#include <cstring>
#include <set>

#include "media/AVProbe.h"
#include "media/DecoderContext.h"
#include "media/LibEntries.h"
#include "media/ProbeText.h"

namespace media {
namespace {

// Target time base for rescaling stream start times and durations into the microsecond values that
// FormatStartTime and FormatDuration receive.
const AVRational kMicroseconds{1, 1000000};

// A rational counts as usable only when both parts are nonzero, so InverseRate never divides by a
// zero numerator and {0, 1} or {1, 0} are skipped.
bool Valid(AVRational q) {
  return q.num != 0 && q.den != 0;
}

// The stream's time base with a zero denominator replaced as the stream
// queries do (by the numerator, else 1), without changing the stream.
AVRational UsableTimeBase(const AVStream* stream) {
  AVRational timeBase = stream->time_base;
  // For example, {1, 0} becomes {1, 1} and {0, 0} becomes {0, 1}, so av_rescale_q never gets a
  // zero denominator.
  if (timeBase.den == 0) timeBase.den = timeBase.num != 0 ? timeBase.num : 1;
  return timeBase;
}

const char* MetadataText(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* entry = lib::av_dict_get(metadata, key, nullptr, 0);
  // Null both when the key is absent and when its entry has no value, so callers can fall back
  // with a plain null test.
  return entry && entry->value ? entry->value : nullptr;
}

// "Metadata:" and one line per entry except "language"; nothing when there
// is no entry, or the only one is "language".
void AppendMetadata(std::vector<std::string>& lines, const AVDictionary* metadata,
                    const std::string& indent) {
  const int count = metadata ? lib::av_dict_count(metadata) : 0;
  if (count == 0) return;
  // A lone "language" entry is left out because AppendStreamLine already shows it in parentheses
  // on the stream line; the match is case-sensitive.
  if (count == 1 && lib::av_dict_get(metadata, "language", nullptr, AV_DICT_MATCH_CASE)) return;
  lines.push_back(indent + "Metadata:");
  const AVDictionaryEntry* entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every key, and passing the previous entry
  // walks the dictionary in order.
  while ((entry = lib::av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    if (std::strcmp(entry->key, "language") == 0) continue;
    lines.push_back(StrFormat("%s  %-16s: %s", indent.c_str(), MetadataKeyName(entry->key).c_str(),
                              entry->value));
  }
}

std::string InverseRate(AVRational q, const char* unit) {
  // Inverts a time base into a rate, so 1/90000 prints as 90000 with the given unit; callers test
  // Valid first, since a zero numerator would divide by zero.
  return FormatRate(static_cast<double>(q.den) / q.num, unit);
}

}  // namespace

std::string TCustomAVProbe::GetInfoText() {
  // An unloaded probe gives an empty string rather than a partial text.
  if (!CheckLoaded()) return {};
  const AVFormatContext* context = FormatContext();
  const AVInputFormat* format = context->iformat;
  std::vector<std::string> lines;

  lines.push_back("File Name: " + FileName());
  lines.push_back(std::string("Format Name: ") + (format ? format->name : ""));
  lines.push_back(std::string("Format Long Name: ") +
                  (format && format->long_name ? format->long_name : ""));
  lines.push_back("File Size: " + FormatFileSize(FileSize()));
  // The container duration is in the library's microsecond time base, the same unit the stream
  // lines rescale into.
  if (context->duration == kNoPtsValue || context->duration < 0)
    lines.push_back("Duration: N/A");
  else
    lines.push_back("Duration: " + FormatDuration(context->duration));
  if (context->start_time != kNoPtsValue && context->start_time >= 0)
    lines.push_back("StartTime: " + FormatStartTime(context->start_time));
  // Integer division truncates, so 128000 gives "128 kb/s" and 999 gives "0 kb/s", while 0 or a
  // negative rate gives "N/A".
  if (context->bit_rate >= 1)
    lines.push_back(
        StrFormat("Bit Rate: %lld kb/s", static_cast<long long>(context->bit_rate / 1000)));
  else
    lines.push_back("Bit Rate: N/A");
  TFileStreamInfo fileInfo;
  GetFileStreamInfo(fileInfo);
  if (fileInfo.TimeStamp > 0) lines.push_back("Time Stamp: " + FormatTimeStamp(fileInfo.TimeStamp));

  AppendMetadata(lines, context->metadata, "");

  // A stream shown under a program is not repeated in the trailing list; a stream in two programs
  // is shown under each.
  std::set<int> listed;
  for (unsigned p = 0; p < context->nb_programs; ++p) {
    const AVProgram* program = context->programs[p];
    // The installed demuxers keep these under the service keys of MPEG-TS.
    const char* provider = MetadataText(program->metadata, "provider_name");
    if (!provider) provider = MetadataText(program->metadata, "service_provider");
    const char* name = MetadataText(program->metadata, "name");
    if (!name) name = MetadataText(program->metadata, "service_name");
    lines.push_back(StrFormat("Program %d %s@%s", program->id, provider ? provider : "N/A",
                              name ? name : "N/A"));
    AppendMetadata(lines, program->metadata, "  ");
    for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
      const int index = static_cast<int>(program->stream_index[k]);
      // Skips program indexes past the stream count so that streams[index] is never read out of
      // range.
      if (index >= StreamCount()) continue;
      AppendStreamLine(lines, index);
      listed.insert(index);
    }
  }
  // Streams that belong to no program come last, in index order.
  for (int i = 0; i < StreamCount(); ++i)
    if (!listed.contains(i)) AppendStreamLine(lines, i);

  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  return text;
}

void TCustomAVProbe::AppendStreamLine(std::vector<std::string>& lines, int index) {
  const AVFormatContext* context = FormatContext();
  const AVStream* stream = context->streams[index];
  const AVCodecParameters* parameters = stream->codecpar;

  std::string line = StrFormat("Stream #%d", index);
  if (context->iformat && (context->iformat->flags & AVFMT_SHOW_IDS))
    line += StrFormat("[0x%x]", static_cast<unsigned>(stream->id));
  if (const char* language = MetadataText(stream->metadata, "language"))
    line += StrFormat("(%s)", language);

  const AVRational timeBase = UsableTimeBase(stream);
  // The raw time base is printed reduced, so 2/50 shows as "1/25"; a {0, 0} base gives a gcd of 0,
  // which is replaced by 1 to avoid dividing by zero.
  std::int64_t divisor = lib::av_gcd(stream->time_base.num, stream->time_base.den);
  if (divisor == 0) divisor = 1;
  line += StrFormat(", %lld/%lld", static_cast<long long>(stream->time_base.num / divisor),
                    static_cast<long long>(stream->time_base.den / divisor));

  char codecText[256] = "";
  // If no decoder context can be made, the codec text stays empty and the line reads like "Stream
  // #0, 1/25: ".
  if (CodecContextPtr decoder = NewDecoderContext(stream))
    lib::avcodec_string(codecText, sizeof codecText, decoder.get(), 0);
  line += ": ";
  line += codecText;

  const AVRational sampleAspect = stream->sample_aspect_ratio;
  if (sampleAspect.num != 0 && av_cmp_q(sampleAspect, parameters->sample_aspect_ratio) != 0) {
    int displayNum = 0;
    int displayDen = 0;
    // The display aspect is the frame size scaled by the sample aspect and reduced with both parts
    // capped at 1048576; for example, 720x576 at 16:15 gives 11520:8640, which reduces to 4:3.
    lib::av_reduce(&displayNum, &displayDen,
                   static_cast<std::int64_t>(parameters->width) * sampleAspect.num,
                   static_cast<std::int64_t>(parameters->height) * sampleAspect.den, 1048576);
    line = StrFormat("%s, PAR %d:%d DAR %d:%d", line.c_str(), sampleAspect.num, sampleAspect.den,
                     displayNum, displayDen);
  }

  if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
    if (Valid(stream->avg_frame_rate)) line += FormatRate(av_q2d(stream->avg_frame_rate), "fps");
    if (Valid(stream->r_frame_rate)) line += FormatRate(av_q2d(stream->r_frame_rate), "tbr");
    // tbn is the inverse of the stream's own time base, and tbc is the inverse of the decoder's
    // time base from DecoderTimeBase, which opens a decoder for the stream.
    if (Valid(stream->time_base)) line += InverseRate(stream->time_base, "tbn");
    const AVRational decoderTimeBase = DecoderTimeBase(stream);
    if (Valid(decoderTimeBase)) line += InverseRate(decoderTimeBase, "tbc");
  }

  // Start times go through UsableTimeBase, so a start of 90000 at 1/90000 becomes 1000000
  // microseconds.
  if (stream->start_time != kNoPtsValue)
    line += ", StartTime: " +
            FormatStartTime(lib::av_rescale_q(stream->start_time, timeBase, kMicroseconds));
  if (stream->duration == kNoPtsValue || stream->duration < 0)
    line += ", Duration: N/A";
  else
    line += ", Duration: " +
            FormatDuration(lib::av_rescale_q(stream->duration, timeBase, kMicroseconds));
  lines.push_back(line);

  AppendMetadata(lines, stream->metadata, "  ");
}

}  // namespace media
