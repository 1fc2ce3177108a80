// Option lines and the order in which a task applies an input's and an
// output's options.
#include <ctime>

#include "engine/FFmpegUtils.h"
#include "engine/options/CustomFFmpeg.h"

namespace engine {

namespace {

// The lines of an option text: trimmed, line breaks and "<CRLF>" as line
// feeds; each line split at its first "=", the name lower-cased.
TOptionLineList SplitOptionLines(const std::string& text) {
  // Trimming happens before "<CRLF>" markers become line feeds, so a marker at either end still
  // yields an empty line ("", ""); each search resumes one past the replacement.
  std::string normalised = NormaliseLineBreaks(TrimText(text));
  const std::string marker = "<CRLF>";
  for (std::size_t pos = normalised.find(marker); pos != std::string::npos;
       pos = normalised.find(marker, pos + 1)) {
    normalised.replace(pos, marker.size(), "\n");
  }
  TOptionLineList lines;
  if (normalised.empty()) return lines;
  std::size_t start = 0;
  while (start <= normalised.size()) {
    std::size_t end = normalised.find('\n', start);
    if (end == std::string::npos) end = normalised.size();
    const std::string line = normalised.substr(start, end - start);
    // Only the name is lower-cased; the value keeps its case and any further "=" signs, so
    // "VF=scale=640:480" gives ("vf", "scale=640:480"), and a line with no "=" gets an empty
    // value.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      lines.emplace_back(LowerText(line), std::string());
    } else {
      lines.emplace_back(LowerText(line.substr(0, equals)), line.substr(equals + 1));
    }
    if (end == normalised.size()) break;
    start = end + 1;
  }
  return lines;
}

bool IsNewStreamLine(const std::string& name) {
  return IsAnyOf(name, {"newvideo", "newaudio", "newsubtitle"});
}

std::string DecimalText(std::int64_t value) {
  return std::to_string(value);
}

}  // namespace

void TCustomFFmpeg::ApplyOptionLines(const std::string& text, bool includeCodecOptions) {
  for (const TOptionLine& line : SplitOptionLines(text)) {
    const std::string& name = line.first;
    // Presets, filters and new-stream lines are never applied here; ApplyOutputOptions routes them
    // through its defaults and pending queue, and ReplayNewStreamLines applies the new-stream
    // lines once the output is open.
    if (IsNewStreamLine(name) || IsAnyOf(name, {"apre", "vpre", "spre", "vfilters", "vf"})) {
      continue;
    }
    // The output path passes false because ApplyOutputOptions has already set the codecs from its
    // defaults and sets "s" after the record fields.
    if (!includeCodecOptions && IsAnyOf(name, {"acodec", "vcodec", "scodec", "s"})) continue;
    SetOption(name, line.second);
  }
}

void TCustomFFmpeg::ApplyInputOptions(const TInputOptions& options) {
  // The option lines go first, so a non-empty FileFormat is applied after any "f" line; StartTime
  // and ProgramID are written straight into the settings, and ProgramID 0 is applied while -1
  // leaves the setting alone.
  ApplyOptionLines(options.ExtOptions, true);
  if (!options.FileFormat.empty()) SetOption("f", options.FileFormat);
  if (options.StartTime != media::kNoPtsValue) settings_.StartTime = options.StartTime;
  if (options.ProgramID >= 0) settings_.OptProgramID = options.ProgramID;
}

TPendingOutput TCustomFFmpeg::ApplyOutputOptions(const TOutputOptions& options,
                                                 const std::string& fileName) {
  TPendingOutput output;
  // Works on a copy of the record, which is returned together with the defaults, pending values
  // and new-stream lines that ReplayNewStreamLines needs after the output is opened.
  output.Options = options;
  if (output.Options.FileName.empty()) output.Options.FileName = fileName;
  const TOutputOptions& o = output.Options;

  std::map<std::string, std::string>& defaults = output.Defaults;
  defaults["def_acodec"] = o.AudioCodec;
  defaults["def_vcodec"] = o.VideoCodec;
  defaults["def_scodec"] = o.SubtitleCodec;
  defaults["def_apre"] = o.AudioPreset;
  defaults["def_vpre"] = o.VideoPreset;
  defaults["def_spre"] = o.SubtitlePreset;
  defaults["def_s"] = o.FrameSize;
  defaults["def_vf"] = o.VideoFilters;
  for (const TOptionLine& line : SplitOptionLines(o.ExtOptions)) {
    if (IsNewStreamLine(line.first)) output.NewStreamLines.push_back(line);
    if (line.second.empty() || !IsAnyOf(line.first, {"acodec", "vcodec", "scodec", "apre", "vpre",
                                                     "spre", "s", "vfilters", "vf"})) {
      continue;
    }
    const std::string name = line.first == "vfilters" ? "vf" : line.first;
    // A record field wins over a line as the default, and only the first line of a name fills an
    // empty default; every such line is also queued in Pending. Example: VideoCodec "mpeg4" with
    // lines "newvideo" and "vcodec=libx264" keeps def_vcodec "mpeg4", applied before opening, and
    // queues "libx264" for the new stream.
    std::string& defaultValue = defaults["def_" + name];
    if (defaultValue.empty()) defaultValue = line.second;
    output.Pending.emplace_back(name, line.second);
  }

  // Example: Target 3, TargetType 0 and NormType 2 call SetTarget("dvd", "auto", "ntsc"); a Target
  // outside 1..3 skips the call.
  if (o.Target >= 1 && o.Target <= 3) {
    static const char* const kTargets[] = {"vcd", "svcd", "dvd"};
    const char* norm = o.TargetType == 1 ? "pal" : o.TargetType == 2 ? "ntsc" : "auto";
    SetTarget(kTargets[o.Target - 1], norm, o.NormType == 1 ? "pal" : "ntsc");
  }
  // The steps run in this order: target, codecs, presets, the remaining option lines, the record
  // fields, then "s" and "vf".
  for (const char* name : {"acodec", "vcodec", "scodec"}) {
    const std::string& value = defaults["def_" + std::string(name)];
    if (!value.empty()) SetOption(name, value);
  }
  for (const char* name : {"apre", "vpre", "spre"}) {
    const std::string& value = defaults["def_" + std::string(name)];
    if (!value.empty()) SetOption(name, value);
  }
  ApplyOptionLines(o.ExtOptions, false);
  ApplyOutputRecordFields(o);
  if (!defaults["def_s"].empty()) SetOption("s", defaults["def_s"]);
  if (!defaults["def_vf"].empty()) SetOption("vf", defaults["def_vf"]);
  if (o.CustomHook) customHookRequested_ = true;
  return output;
}

void TCustomFFmpeg::ApplyOutputRecordFields(const TOutputOptions& o) {
  TOptionSettings& s = settings_;
  // Fields take one of three paths: SetOption for the engine's own options, SetLibraryOption with
  // decimal text for library options, or a direct write into settings_.
  if (!o.FileFormat.empty()) SetOption("f", o.FileFormat);
  if (o.PacketSize > 0) SetLibraryOption("packetsize", DecimalText(o.PacketSize));
  if (o.MuxRate > 0) SetLibraryOption("muxrate", DecimalText(o.MuxRate));
  if (o.MuxDelay > 0) s.MuxMaxDelay = o.MuxDelay;
  if (o.MuxPreload > 0) s.MuxPreload = o.MuxPreload;
  // The disable flags are only ever switched on; false leaves an earlier "an", "vn" or "sn" in
  // force.
  if (o.DisableAudio) s.AudioDisable = true;
  if (o.AudioVolume >= 0) s.AudioVolume = o.AudioVolume;
  if (o.AudioChannels > 0) s.AudioChannels = o.AudioChannels;
  if (o.AudioSampleRate > 0) s.AudioSampleRate = o.AudioSampleRate;
  if (o.AudioBitrate > 0) SetLibraryOption("ab", DecimalText(o.AudioBitrate));
  if (o.AudioBitrateTolerance > 0) SetLibraryOption("abt", DecimalText(o.AudioBitrateTolerance));
  // Languages, sync methods and InputSync are copied unconditionally, overwriting whatever an
  // option line set before, even when the record holds its default.
  s.AudioLanguage = o.AudioLanguage;
  s.AudioSyncMethod = o.AudioSyncMethod;
  if (!o.AudioTag.empty()) SetOption("atag", o.AudioTag);
  if (o.DisableVideo) s.VideoDisable = true;
  if (!o.FrameRate.empty()) SetOption("r", o.FrameRate);
  if (!o.FrameAspectRatio.empty()) SetOption("aspect", o.FrameAspectRatio);
  if (o.CropTop > 0) SetOption("croptop", DecimalText(o.CropTop));
  if (o.CropBottom > 0) SetOption("cropbottom", DecimalText(o.CropBottom));
  if (o.CropLeft > 0) SetOption("cropleft", DecimalText(o.CropLeft));
  if (o.CropRight > 0) SetOption("cropright", DecimalText(o.CropRight));
  if (o.GroupPictureSize > 0) SetLibraryOption("g", DecimalText(o.GroupPictureSize));
  if (o.VideoBitrate > 0) SetLibraryOption("vb", DecimalText(o.VideoBitrate));
  if (o.VideoMaxRate > 0) SetLibraryOption("maxrate", DecimalText(o.VideoMaxRate));
  if (o.VideoMinRate > 0) SetLibraryOption("minrate", DecimalText(o.VideoMinRate));
  if (o.VideoBitrateTolerance > 0) SetLibraryOption("bt", DecimalText(o.VideoBitrateTolerance));
  if (o.VideoBufSize > 0) SetLibraryOption("bufsize", DecimalText(o.VideoBufSize));
  s.VideoSyncMethod = o.VideoSyncMethod;
  if (!o.VideoTag.empty()) SetOption("vtag", o.VideoTag);
  s.VideoLanguage = o.VideoLanguage;
  if (o.DisableSubtitle) s.SubtitleDisable = true;
  s.SubtitleLanguage = o.SubtitleLanguage;
  s.InputSync = o.InputSync;
  if (o.CopyTimestamp) s.CopyTS = true;
  if (o.StartTime != media::kNoPtsValue) s.StartTime = o.StartTime;
  if (o.Duration != media::kNoPtsValue) {
    s.RecordingTime = o.Duration;
    totalDuration_ = o.Duration;
  }
  // Example: 0 stamps the current time, and 25569.5 is local noon of 1970-01-01 through
  // DateTimeToUnixTime; negative values leave RecordingTimestamp as it was.
  if (o.Timestamp == 0.0) {
    s.RecordingTimestamp = static_cast<std::int64_t>(std::time(nullptr));
  } else if (o.Timestamp > 0.0) {
    s.RecordingTimestamp = DateTimeToUnixTime(o.Timestamp);
  }
  // Metadata entries are appended after any earlier ones: year and track first, then the non-empty
  // texts in the order below.
  if (o.Year > 0) s.Metadata.emplace_back("year", DecimalText(o.Year));
  if (o.Track > 0) s.Metadata.emplace_back("track", DecimalText(o.Track));
  const std::pair<const char*, const std::string*> texts[] = {
      {"title", &o.Title},     {"author", &o.Author}, {"copyright", &o.Copyright},
      {"comment", &o.Comment}, {"album", &o.Album},   {"genre", &o.Genre}};
  for (const auto& [key, value] : texts) {
    if (!value->empty()) s.Metadata.emplace_back(key, *value);
  }
}

void TCustomFFmpeg::ApplyPendingOption(TPendingOutput& output, const std::string& name) {
  for (auto it = output.Pending.begin(); it != output.Pending.end(); ++it) {
    if (it->first == name) {
      // The value is copied before the erase because erasing frees the element it->second refers
      // to; the return follows at once since the iterator is then invalid.
      const std::string value = it->second;
      output.Pending.erase(it);
      SetOption(name, value);
      return;
    }
  }
  // When no pending line has this name, the output's default is applied instead, if it is
  // non-empty.
  const std::string& value = output.Defaults["def_" + name];
  if (!value.empty()) SetOption(name, value);
}

void TCustomFFmpeg::ReplayNewStreamLines(TPendingOutput& output) {
  for (const TOptionLine& line : output.NewStreamLines) {
    // For each new-stream line, in text order, that kind's next pending values or defaults are
    // applied before the line itself; the else branch serves "newsubtitle", the only other name
    // collected.
    if (line.first == "newaudio") {
      for (const char* name : {"acodec", "apre"})
        ApplyPendingOption(output, name);
    } else if (line.first == "newvideo") {
      for (const char* name : {"vcodec", "vpre", "s", "vf"})
        ApplyPendingOption(output, name);
    } else {
      for (const char* name : {"scodec", "spre"})
        ApplyPendingOption(output, name);
    }
    SetOption(line.first, line.second);
  }
}

int TCustomFFmpeg::SetOutputFile(const std::string& fileName, const TOutputOptions* options) {
  // Without a record, the file opens with Join false and nothing is replayed.
  if (options == nullptr) return OpenOutputFile(fileName, false);
  TPendingOutput output = ApplyOutputOptions(*options, fileName);
  const int result = OpenOutputFile(fileName, output.Options.Join);
  // A negative result from OpenOutputFile skips KeepExistingFiles and the replay, and the pending
  // values are dropped with output.
  if (result >= 0) {
    if (options->KeepExistingFiles) KeepExistingFiles(options->NextFreeName);
    ReplayNewStreamLines(output);
  }
  return result;
}

}  // namespace engine
