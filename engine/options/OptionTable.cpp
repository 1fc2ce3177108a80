// The option table: every option name the engine handles itself, tested in
// a fixed order; any other name is a generic library option.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <span>

#include "engine/FFmpegUtils.h"
#include "engine/options/CustomFFmpeg.h"
#include "media/FFmpegLogger.h"
#include "platform/Paths.h"

namespace engine {

namespace {

// Any value but "0" (an empty one included) turns a flag on.
bool FlagValue(const std::string& value) {
  // Only the exact text "0" gives false, so "1", "yes" and "" give true, and so do "00" and " 0".
  return value != "0";
}

void LogInfo(const TCustomFFmpeg* sender, const std::string& text) {
  media::FFLogger().Log(sender, media::llInfo, text);
}

void DoNothing(TCustomFFmpeg& task, const std::string& name, const std::string&) {
  // Giving the name a row keeps it from falling through to SetLibraryOption in SetOption. The
  // value is ignored, and only the name is logged.
  LogInfo(&task, "Do nothing: option - " + name);
}

// Options that need more than an assignment, as named handlers of the rows
// below. Each takes the task, the option name and the value.

void SetFormatName(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  TOptionSettings& s = task.Settings();
  // The deprecated name is stored as image2, with ImagePgmyuv set to keep the request visible.
  // Every other value, an empty one included, is stored unchecked.
  if (value == "pgmyuv") {
    LogInfo(&task, "pgmyuv format is deprecated, use image2");
    s.ImagePgmyuv = true;
    s.FileFormat = "image2";
  } else {
    s.FileFormat = value;
  }
}

// "map": file.stream[:syncfile.syncstream], any one-character separators.
void AddStreamMap(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  TOptionSettings& s = task.Settings();
  // The limit is tested before any parsing, and a size equal to kMaxStreamMaps already counts as
  // full.
  if (static_cast<int>(s.StreamMaps.size()) >= kMaxStreamMaps) {
    throw FFmpegException(Format("Too many stream maps (at most %d)", kMaxStreamMaps));
  }
  TStreamMap map;
  const char* p = value.c_str();
  char* end = nullptr;
  // strtol with base 0 accepts decimal, 0x hex and leading-0 octal. Text with no digits gives 0
  // and leaves end where parsing began.
  map.FileIndex = static_cast<int>(std::strtol(p, &end, 0));
  p = end;
  // Exactly one character is skipped as the separator, whatever it is. At the terminator nothing
  // is skipped, so p never passes the end.
  if (*p != '\0') ++p;
  map.StreamIndex = static_cast<int>(std::strtol(p, &end, 0));
  p = end;
  // Any character left after the stream index starts the sync part. For example, "0:1" syncs to
  // file 0 stream 1 itself, and "0:1:1:0" gives sync file 1, stream 0.
  if (*p != '\0') {
    ++p;
    map.SyncFileIndex = static_cast<int>(std::strtol(p, &end, 0));
    p = end;
    if (*p != '\0') ++p;
    map.SyncStreamIndex = static_cast<int>(std::strtol(p, &end, 0));
  } else {
    map.SyncFileIndex = map.FileIndex;
    map.SyncStreamIndex = map.StreamIndex;
  }
  s.StreamMaps.push_back(map);
}

void AddMetaDataMap(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  TOptionSettings& s = task.Settings();
  // As with stream maps, a list already holding kMaxMetaDataMaps entries refuses another.
  if (static_cast<int>(s.MetaDataMaps.size()) >= kMaxMetaDataMaps) {
    throw FFmpegException(Format("Too many metadata maps (at most %d)", kMaxMetaDataMaps));
  }
  TMetaDataMap map;
  const char* p = value.c_str();
  char* end = nullptr;
  // The first number goes to OutFile and the second to InFile, so "1:0" gives OutFile 1 and InFile
  // 0. A missing second number gives 0.
  map.OutFile = static_cast<int>(std::strtol(p, &end, 0));
  p = end;
  if (*p != '\0') ++p;
  map.InFile = static_cast<int>(std::strtol(p, &end, 0));
  s.MetaDataMaps.push_back(map);
}

// "itsscale": stream:factor, for the next input to be opened.
void SetTimeScale(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  char* end = nullptr;
  const long stream = std::strtol(value.c_str(), &end, 0);
  // The stream index subscripts a per-stream row, so both ends are checked before the index is
  // used.
  if (stream >= kMaxStreams) {
    throw FFmpegException(Format("stream index over MAX_STREAMS(%d)", kMaxStreams));
  }
  if (stream < 0) throw FFmpegException(Format("Invalid stream index %ld for itsscale", stream));
  // The row used is InputFileCount(), the slot of the input not yet opened. With two inputs open,
  // the scale lands in row 2, and once kMaxFiles inputs are open no row is left.
  if (task.InputFileCount() >= kMaxFiles) {
    throw FFmpegException(Format("max input files %d reached", kMaxFiles));
  }
  const char* p = end;
  if (*p != '\0') ++p;
  // For example, "1:0.5" with no input open yet sets InputFilesTSScale[0][1] to 0.5. A missing or
  // unparsable factor stores 0.
  task.Settings().InputFilesTSScale[task.InputFileCount()][stream] = std::strtod(p, nullptr);
}

void AddMetadata(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  // Only the first "=" splits the value, so "title=a=b" gives key "title" and value "a=b".
  // Repeated keys are appended, never replaced.
  const std::size_t equals = value.find('=');
  if (equals == std::string::npos) throw FFmpegException("Missing =");
  task.Settings().Metadata.emplace_back(value.substr(0, equals), value.substr(equals + 1));
}

// "target": an optional "pal-", "ntsc-" or "film-" prefix gives the norm.
void SetTargetOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  // The text is trimmed first, and the norm is the matched prefix without its dash. For example,
  // "pal-dvd" gives norm "pal" and name "dvd", while "dvd" keeps norm "auto" and name "dvd".
  const std::string target = TrimText(value);
  std::string norm = "auto";
  std::string targetName = target;
  for (const char* prefix : {"pal-", "ntsc-", "film-"}) {
    const std::string text = prefix;
    if (target.compare(0, text.size(), text) == 0) {
      norm = text.substr(0, text.size() - 1);
      targetName = target.substr(text.size());
      break;
    }
  }
  task.SetTarget(targetName, norm, "ntsc");
}

// The codec thread count; 0 ("auto") lets the libraries choose.
void SetThreadCount(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  // Both "auto" and "0" give 0.
  const int count = value == "auto" ? 0 : StrToInt(value);
  // The accepted range is 0 to kMaxThreadCount inclusive. A refused value leaves ThreadCount
  // unchanged.
  if (count < 0 || count > kMaxThreadCount) {
    throw FFmpegException("Invalid value \"" + value + "\" for option \"threads\" (0 to " +
                          std::to_string(kMaxThreadCount) + ")");
  }
  task.Settings().ThreadCount = count;
}

void SetFrameRate(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  AVRational rate{0, 0};
  // av_parse_video_rate accepts a ratio such as "30000/1001", a plain number, or a rate name known
  // to the library. Only a negative return is refused.
  if (media::lib::av_parse_video_rate(&rate, value.c_str()) < 0) {
    throw FFmpegException("Incorrect frame rate");
  }
  task.Settings().FrameRate = rate;
}

void SetFrameSize(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  // An empty size is ignored, and the previous FrameWidth and FrameHeight stay.
  if (value.empty()) return;
  int width = 0;
  int height = 0;
  if (media::lib::av_parse_video_size(&width, &height, value.c_str()) < 0) {
    throw FFmpegException("Incorrect frame size");
  }
  // Each side is capped at kMaxFrameSide. av_image_check_size also refuses sides of zero or less
  // and sizes too large for the library's image buffers.
  if (width > kMaxFrameSide || height > kMaxFrameSide ||
      media::lib::av_image_check_size(width, height, 0, nullptr) < 0) {
    throw FFmpegException(Format("Frame size %dx%d is too large (at most %dx%d)", width, height,
                                 kMaxFrameSide, kMaxFrameSide));
  }
  task.Settings().FrameWidth = width;
  task.Settings().FrameHeight = height;
}

void RefusePadding(TCustomFFmpeg&, const std::string&, const std::string&) {
  // Every pad option fails whatever its value. Padding can only be given through the filter string
  // of vfilters or vf.
  throw FFmpegException("Please use vfilters=pad");
}

void SetQScale(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  const double qscale = StrToFloat(value);
  // The range test is negated so that a NaN, which fails both comparisons, is refused too. The
  // value 255 itself is allowed, and 0 is not.
  if (!(qscale > 0.0 && qscale <= 255.0)) {
    throw FFmpegException("qscale must be > 0.0 and <= 255");
  }
  task.Settings().VideoQScale = static_cast<float>(qscale);
}

void SetPassNumber(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  const int pass = StrToInt(value);
  // Any value other than 1 or 2 throws, and DoPass keeps its old value.
  if (pass != 1 && pass != 2) throw FFmpegException("pass number can be only 1 or 2");
  task.Settings().DoPass = pass;
}

// "vstats": a statistics file named after the current time in the program's
// folder.
void SetDefaultVStatsFile(TCustomFFmpeg& task, const std::string&, const std::string&) {
  // The option's value is ignored. The name comes from local time, and programFolder() is joined
  // with no separator added, so 14:03:07 gives "vstats_140307.log". Two calls within the same
  // second give the same name.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  task.Settings().VStatsFileName =
      Format("%svstats_%02d%02d%02d.log", platform::programFolder().c_str(), local.tm_hour,
             local.tm_min, local.tm_sec);
}

// "streamid": index:id, the stream id of the next output's stream index.
void SetStreamId(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  const std::size_t colon = value.find(':');
  // This refuses a value with no colon, with an empty index such as ":5", or with an empty id such
  // as "2:". "2:301" gives index 2 and id 301.
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
    throw FFmpegException(
        Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
               value.c_str(), name.c_str()));
  }
  const int index = StrToInt(value.substr(0, colon));
  const int id = StrToInt(value.substr(colon + 1));
  if (index < 0 || index >= kMaxStreams) {
    throw FFmpegException(Format("Invalid stream index %d for option \"streamid\" (0 to %d)", index,
                                 kMaxStreams - 1));
  }
  if (id < 0) throw FFmpegException(Format("Invalid stream id %d for option \"streamid\"", id));
  // A later streamid for the same index overwrites the earlier id.
  task.Settings().StreamIdMap[index] = id;
}

void SetAudioSampleRate(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  const int rate = StrToInt(value);
  // Only an upper bound throws. A rate of 0 or less is accepted but not stored, so AudioSampleRate
  // keeps its current value.
  if (rate > kMaxSampleRate)
    throw FFmpegException(
        Format("Audio sample rate %d is too high (at most %d)", rate, kMaxSampleRate));
  if (rate > 0) task.Settings().AudioSampleRate = rate;
}

void SetAudioChannels(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  const int channels = StrToInt(value);
  if (channels > kMaxChannels)
    throw FFmpegException(
        Format("%d audio channels are too many (at most %d)", channels, kMaxChannels));
  // As with the sample rate, a count of 0 or less leaves AudioChannels as it was.
  if (channels > 0) task.Settings().AudioChannels = channels;
}

}  // namespace

// The rows, tested in this order. Lambdas are the options that only assign;
// they live inside this member so that they may reach the task's private
// handlers.
std::span<const TCustomFFmpeg::TOptionRow> TCustomFFmpeg::OptionRows() {
  using T = TCustomFFmpeg;
  using S = const std::string;
  // This is a function-local static array, built on the first call. SetOption searches it linearly
  // with exact, case-sensitive names that carry no leading dash. The first matching row wins, so a
  // name listed twice only ever reaches its first handler.
  static const TOptionRow rows[] = {
      // Options of the command-line tool that mean nothing to a task.
      {"L", DoNothing},
      {"h", DoNothing},
      {"version", DoNothing},
      {"formats", DoNothing},
      {"codecs", DoNothing},
      {"bsfs", DoNothing},
      {"protocols", DoNothing},
      {"filters", DoNothing},
      {"i", DoNothing},
      {"y", DoNothing},
      {"benchmark", DoNothing},
      {"loglevel", [](T&, S&, S& v) { media::FFLogger().SetLogLevelText(v); }},
      {"f", SetFormatName},
      {"map", AddStreamMap},
      {"map_meta_data", AddMetaDataMap},
      {"keep_cover", [](T& t, S&, S& v) { t.settings_.KeepAttachedPictures = FlagValue(v); }},
      {"t", [](T& t, S& n, S& v) { t.SetTimeValue(n, v); }},
      {"ss", [](T& t, S& n, S& v) { t.SetTimeValue(n, v); }},
      {"itsoffset", [](T& t, S& n, S& v) { t.SetTimeValue(n, v); }},
      {"timestamp", [](T& t, S& n, S& v) { t.SetTimeValue(n, v); }},
      {"fs", [](T& t, S&, S& v) { t.settings_.LimitFileSize = StrToInt64(v); }},
      {"itsscale", SetTimeScale},
      {"metadata", AddMetadata},
      {"dframes", [](T& t, S&, S& v) { t.settings_.MaxFrames[skData] = StrToInt(v); }},
      {"timelimit",
       [](T& t, S&, S&) {
         // One of the program's fixed texts: the word "Windows" stays.
         media::FFLogger().Log(&t, media::llWarning,
                               "Warning: -timelimit not implemented on Windows");
       }},
      {"dump", [](T& t, S&, S& v) { t.settings_.DoPktDump = FlagValue(v); }},
      {"hex", [](T& t, S&, S& v) { t.settings_.DoHexDump = FlagValue(v); }},
      {"re", [](T& t, S&, S& v) { t.settings_.RateEmu = FlagValue(v); }},
      {"loop_input", [](T& t, S&, S& v) { t.settings_.LoopInput = FlagValue(v); }},
      {"loop_output", [](T& t, S&, S& v) { t.settings_.LoopOutput = StrToInt(v); }},
      {"v", [](T& t, S&, S& v) { t.settings_.Verbose = StrToInt(v); }},
      {"target", SetTargetOption},
      {"threads", SetThreadCount},
      {"vsync", [](T& t, S&, S& v) { t.settings_.VideoSyncMethod = StrToInt(v); }},
      {"async", [](T& t, S&, S& v) { t.settings_.AudioSyncMethod = StrToInt(v); }},
      {"adrift_threshold",
       [](T& t, S&, S& v) { t.settings_.AudioDriftThreshold = static_cast<float>(StrToFloat(v)); }},
      {"vglobal", [](T& t, S&, S& v) { t.settings_.VideoGlobalHeader = StrToInt(v); }},
      {"copyts", [](T& t, S&, S&) { t.settings_.CopyTS = true; }},
      {"shortest", [](T& t, S&, S& v) { t.settings_.OptShortest = FlagValue(v); }},
      {"dts_delta_threshold",
       [](T& t, S&, S& v) { t.settings_.DtsDeltaThreshold = static_cast<float>(StrToFloat(v)); }},
      {"programid", [](T& t, S&, S& v) { t.settings_.OptProgramID = StrToInt(v); }},
      {"xerror", [](T& t, S&, S&) { t.settings_.ExitOnError = true; }},
      {"copyinkf", [](T& t, S&, S& v) { t.settings_.CopyInitialNonKeyframes = StrToInt(v); }},
      {"b", [](T& t, S& n, S& v) { t.SetBitRateOption(n, v); }},
      {"vb", [](T& t, S& n, S& v) { t.SetBitRateOption(n, v); }},
      {"vframes", [](T& t, S&, S& v) { t.settings_.MaxFrames[skVideo] = StrToInt(v); }},
      {"r", SetFrameRate},
      {"s", SetFrameSize},
      {"aspect", [](T& t, S&, S& v) { t.SetAspect(v); }},
      {"pix_fmt", [](T& t, S&, S& v) { t.SetPixelFormat(v); }},
      {"croptop", [](T& t, S& n, S& v) { t.SetFrameCrop(n, v); }},
      {"cropbottom", [](T& t, S& n, S& v) { t.SetFrameCrop(n, v); }},
      {"cropleft", [](T& t, S& n, S& v) { t.SetFrameCrop(n, v); }},
      {"cropright", [](T& t, S& n, S& v) { t.SetFrameCrop(n, v); }},
      {"padtop", RefusePadding},
      {"padbottom", RefusePadding},
      {"padleft", RefusePadding},
      {"padright", RefusePadding},
      {"padcolor", RefusePadding},
      {"intra", [](T& t, S&, S& v) { t.settings_.IntraOnly = FlagValue(v); }},
      {"vn", [](T& t, S&, S& v) { t.settings_.VideoDisable = FlagValue(v); }},
      {"vdt", [](T& t, S&, S& v) { t.settings_.VideoDiscard = StrToInt(v); }},
      {"qscale", SetQScale},
      {"rc_override", [](T& t, S&, S& v) { t.settings_.VideoRCOverride = v; }},
      {"vcodec", [](T& t, S&, S& v) { t.SetCodecName(skVideo, v); }},
      {"me_threshold", [](T& t, S&, S& v) { t.settings_.MeThreshold = StrToInt(v); }},
      {"sameq", [](T& t, S&, S& v) { t.settings_.SameQuality = FlagValue(v); }},
      {"pass", SetPassNumber},
      {"passlogfile", [](T& t, S&, S& v) { t.settings_.PassLogFileName = v; }},
      {"deinterlace", [](T& t, S&, S& v) { t.settings_.DoDeinterlace = FlagValue(v); }},
      {"psnr", [](T& t, S&, S& v) { t.settings_.DoPSNR = FlagValue(v); }},
      {"vstats", SetDefaultVStatsFile},
      {"vstats_file", [](T& t, S&, S& v) { t.settings_.VStatsFileName = v; }},
      {"vhook",
       [](T& t, S&, S& v) {
         // AddVideoHook reports failure with a nonzero return, and the hook text is echoed in the
         // message.
         if (t.AddVideoHook(v) != 0) {
           throw FFmpegException("Failed to add video hook function: " + v);
         }
       }},
      {"vfilters", [](T& t, S&, S& v) { t.settings_.VFilters = v; }},
      {"vf", [](T& t, S&, S& v) { t.settings_.VFilters = v; }},
      {"intra_matrix", [](T& t, S& n, S& v) { t.SetQuantMatrix(n, v); }},
      {"inter_matrix", [](T& t, S& n, S& v) { t.SetQuantMatrix(n, v); }},
      {"top", [](T& t, S&, S& v) { t.settings_.TopFieldFirst = StrToInt(v); }},
      {"dc", [](T& t, S&, S& v) { t.settings_.IntraDCPrecision = StrToInt(v); }},
      {"vtag", [](T& t, S&, S& v) { t.SetCodecTag(t.settings_.VideoCodecTag, v, "video"); }},
      {"newvideo", [](T& t, S&, S&) { t.AddNewStream(skVideo); }},
      {"vlang", [](T& t, S&, S& v) { t.settings_.VideoLanguage = v; }},
      {"qphist", [](T& t, S&, S& v) { t.settings_.QPHist = FlagValue(v); }},
      {"force_fps", [](T& t, S&, S& v) { t.settings_.ForceFPS = FlagValue(v); }},
      {"streamid", SetStreamId},
      {"ab", [](T& t, S& n, S& v) { t.SetBitRateOption(n, v); }},
      {"aframes", [](T& t, S&, S& v) { t.settings_.MaxFrames[skAudio] = StrToInt(v); }},
      {"aq", [](T& t, S&, S& v) { t.settings_.AudioQScale = static_cast<float>(StrToFloat(v)); }},
      {"ar", SetAudioSampleRate},
      {"ac", SetAudioChannels},
      {"an", [](T& t, S&, S& v) { t.settings_.AudioDisable = FlagValue(v); }},
      {"acodec", [](T& t, S&, S& v) { t.SetCodecName(skAudio, v); }},
      {"atag", [](T& t, S&, S& v) { t.SetCodecTag(t.settings_.AudioCodecTag, v, "audio"); }},
      {"vol", [](T& t, S&, S& v) { t.settings_.AudioVolume = StrToInt(v); }},
      {"newaudio", [](T& t, S&, S&) { t.AddNewStream(skAudio); }},
      {"alang", [](T& t, S&, S& v) { t.settings_.AudioLanguage = v; }},
      {"sample_fmt", [](T& t, S&, S& v) { t.SetSampleFormat(v); }},
      {"sn", [](T& t, S&, S& v) { t.settings_.SubtitleDisable = FlagValue(v); }},
      {"scodec", [](T& t, S&, S& v) { t.SetCodecName(skSubtitle, v); }},
      {"newsubtitle", [](T& t, S&, S&) { t.AddNewStream(skSubtitle); }},
      {"slang", [](T& t, S&, S& v) { t.settings_.SubtitleLanguage = v; }},
      {"stag", [](T& t, S&, S& v) { t.SetCodecTag(t.settings_.SubtitleCodecTag, v, "subtitle"); }},
      {"vc", [](T& t, S&, S& v) { t.settings_.VideoChannel = StrToInt(v); }},
      {"tvstd", [](T& t, S&, S& v) { t.settings_.VideoStandard = v; }},
      {"isync", [](T& t, S&, S& v) { t.settings_.InputSync = FlagValue(v); }},
      {"muxdelay", [](T& t, S&, S& v) { t.settings_.MuxMaxDelay = static_cast<float>(StrToFloat(v)); }},
      {"muxpreload",
       [](T& t, S&, S& v) { t.settings_.MuxPreload = static_cast<float>(StrToFloat(v)); }},
      {"absf", [](T& t, S&, S& v) { t.SetBitstreamFilter(t.settings_.AudioBitstreamFilters, v); }},
      {"vbsf", [](T& t, S&, S& v) { t.SetBitstreamFilter(t.settings_.VideoBitstreamFilters, v); }},
      {"sbsf",
       [](T& t, S&, S& v) { t.SetBitstreamFilter(t.settings_.SubtitleBitstreamFilters, v); }},
      {"apre", [](T& t, S& n, S& v) { t.ApplyPreset(n, v); }},
      {"vpre", [](T& t, S& n, S& v) { t.ApplyPreset(n, v); }},
      {"spre", [](T& t, S& n, S& v) { t.ApplyPreset(n, v); }},
      {"fpre", [](T& t, S& n, S& v) { t.ApplyPreset(n, v); }},
  };
  // The span refers to the static array, so it stays valid after this call returns.
  return rows;
}

void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
  // The option contexts exist once the task was initialised with the
  // libraries loaded; without them no option can be parsed.
  if (!CodecOptionContext(skVideo)) throw FFmpegException("The codec libraries are not loaded");
  // A matched row handles the option alone, and its exceptions pass straight to the caller. Only
  // names with no row reach SetLibraryOption, and its result is discarded here.
  for (const TOptionRow& row : OptionRows()) {
    if (name == row.Name) {
      row.Handler(*this, name, value);
      return;
    }
  }
  SetLibraryOption(name, value);
}

void TCustomFFmpeg::SetCodecName(TStreamKind kind, const std::string& value) {
  // Any kind other than video or audio selects the subtitle fields.
  std::string& codecName = kind == skVideo   ? settings_.VideoCodecName
                           : kind == skAudio ? settings_.AudioCodecName
                                             : settings_.SubtitleCodecName;
  bool& streamCopy = kind == skVideo   ? settings_.VideoStreamCopy
                     : kind == skAudio ? settings_.AudioStreamCopy
                                       : settings_.SubtitleStreamCopy;
  // The name is cleared first, so "copy" leaves no codec name behind. This method only ever sets
  // streamCopy and never clears it.
  codecName.clear();
  if (value == "copy") {
    streamCopy = true;
  } else {
    codecName = value;
  }
}

void TCustomFFmpeg::SetFrameCrop(const std::string& name, const std::string& value) {
  // A margin of zero or less returns at once, with no warning and no change.
  const int margin = StrToInt(value);
  if (margin <= 0) return;
  // Top and bottom shrink FrameHeight, and left and right shrink FrameWidth. The margin must be
  // strictly less than the current size, so a size of 0 refuses every positive crop.
  const bool vertical = name == "croptop" || name == "cropbottom";
  int& size = vertical ? settings_.FrameHeight : settings_.FrameWidth;
  if (margin >= size) {
    throw FFmpegException(vertical ? "Vertical crop dimensions are outside the range of the "
                                     "original image.\nRemember to crop first and scale second."
                                   : "Horizontal crop dimensions are outside the range of the "
                                     "original image.\nRemember to crop first and scale second.");
  }
  const char* label = name == "croptop"      ? "CropTop"
                      : name == "cropbottom" ? "CropBottom"
                      : name == "cropleft"   ? "CropLeft"
                                             : "CropRight";
  media::FFLogger().Log(this, media::llWarning,
                        std::string(label) + " is deprecated in favor of the crop avfilter");
  int& band = name == "croptop"      ? settings_.FrameTopBand
              : name == "cropbottom" ? settings_.FrameBottomBand
              : name == "cropleft"   ? settings_.FrameLeftBand
                                     : settings_.FrameRightBand;
  band = margin;
  // For example, FrameHeight 480 with croptop 16 stores FrameTopBand 16 and leaves FrameHeight at
  // 464. A later cropbottom is then checked against 464.
  size -= margin;
}

void TCustomFFmpeg::SetQuantMatrix(const std::string& name, const std::string& value) {
  TQuantMatrix matrix{};
  std::size_t pos = 0;
  // The loop reads exactly 64 comma-separated coefficients into a zero-initialized matrix.
  for (int i = 0;; ++i) {
    std::size_t digitsEnd = pos;
    while (digitsEnd < value.size() && value[digitsEnd] >= '0' && value[digitsEnd] <= '9') {
      ++digitsEnd;
    }
    // Only the run of decimal digits starting at pos is converted. Characters after it, up to the
    // next comma, are skipped.
    matrix[i] = static_cast<std::uint16_t>(StrToInt(value.substr(pos, digitsEnd - pos)));
    // The loop stops right after the 64th value, so anything after it in the text is ignored.
    if (i == 63) break;
    const std::size_t comma = value.find(',', pos);
    // Fewer than 64 numbers end here, and the message names the index of the last coefficient
    // read.
    if (comma == std::string::npos) {
      throw FFmpegException(Format("Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i));
    }
    pos = comma + 1;
  }
  (name == "intra_matrix" ? settings_.IntraMatrix : settings_.InterMatrix) = matrix;
}

void TCustomFFmpeg::SetTimeValue(const std::string& name, const std::string& value) {
  // The last argument of av_parse_time selects the mode: 0 parses "timestamp" as a date, and 1
  // parses every other name as a duration. Results are in microseconds.
  const bool isDate = name == "timestamp";
  std::int64_t time = 0;
  if (media::lib::av_parse_time(&time, value.c_str(), isDate ? 0 : 1) < 0 ||
      time == media::kNoPtsValue) {
    throw FFmpegException(Format("Invalid %s specification for %s: %s",
                                 isDate ? "date" : "duration", name.c_str(), value.c_str()));
  }
  if (name == "t") {
    settings_.RecordingTime = time;
    // The recording length is kept both in settings_ and in totalDuration_.
    totalDuration_ = time;
  } else if (name == "ss") {
    settings_.StartTime = time;
  } else if (name == "itsoffset") {
    settings_.InputTSOffset = time;
  } else {
    // A timestamp is stored rounded to whole seconds, half away from zero, so 1500000 becomes 2.
    // The other names stay in microseconds.
    settings_.RecordingTimestamp = std::llround(static_cast<double>(time) / 1000000.0);
  }
}

void TCustomFFmpeg::SetBitRateOption(const std::string& name, const std::string& value) {
  // The library option is set first. If SetLibraryOption returns false, nothing more happens and
  // no error is raised here.
  if (!SetLibraryOption(name, value)) return;
  // "ab" reads the audio context, and "b" and "vb" read the video one. The stored value is read
  // back through the context's "b" option, so the warning tests the number the library actually
  // parsed.
  AVCodecContext* context = codecOptions_[name[0] == 'a' ? skAudio : skVideo].get();
  std::int64_t bitRate = 0;
  // A rate under 1000 bits/s warns, as when "128" was meant as kbits/s. If the value cannot be
  // read back, the check is skipped.
  if (media::lib::av_opt_get_int(context, "b", 0, &bitRate) >= 0 && bitRate < 1000) {
    media::FFLogger().Log(this, media::llWarning,
                          "WARNING: The bitrate parameter is set too low. It takes bits/s as "
                          "argument, not kbits/s");
  }
}

void TCustomFFmpeg::SetCodecTag(std::uint32_t& tag, const std::string& value,
                                const char* kindWord) {
  // Exactly four bytes are required.
  if (value.size() != 4) {
    throw EAssertionFailed(std::string(kindWord) + " tag parameter must be 4 chars");
  }
  const auto byte = [&](int i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(value[i]));
  };
  // The first character goes in the lowest byte, so "XVID" gives 'X' | 'V'<<8 | 'I'<<16 | 'D'<<24.
  // Casting through unsigned char keeps bytes of 0x80 and above from sign-extending.
  tag = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

void TCustomFFmpeg::SetBitstreamFilter(std::vector<TBitstreamFilterEntry>& chain,
                                       const std::string& value) {
  const std::string text = TrimText(value);
  // A trimmed text that starts with "=" has an empty name. It returns without adding anything and
  // without an error.
  if (!text.empty() && text[0] == '=') return;
  const std::size_t equals = text.find('=');
  TBitstreamFilterEntry entry;
  // Everything before the first "=" is the filter name, and everything after it is the arguments,
  // so "name=a=b" gives arguments "a=b". Without "=", substr takes the whole text.
  entry.Name = text.substr(0, equals);
  if (equals != std::string::npos) entry.Arguments = text.substr(equals + 1);
  if (entry.Name.empty() || media::lib::av_bsf_get_by_name(entry.Name.c_str()) == nullptr) {
    throw FFmpegException("Unknown bitstream filter " + text);
  }
  // Filters are appended, so the chain keeps the order in which the options were given.
  chain.push_back(entry);
}

void TCustomFFmpeg::SetAspect(const std::string& value) {
  double aspect = 0.0;
  const std::size_t colon = value.find(':');
  if (colon != std::string::npos) {
    // In the W:H form, a part that is not an integer counts as 0. "16:9" gives about 1.778, while
    // "16:0" leaves the ratio at 0 and is refused.
    const auto integerOrZero = [](const std::string& text) {
      try {
        return StrToInt(text);
      } catch (const EConvertError&) {
        return 0;
      }
    };
    const int width = integerOrZero(value.substr(0, colon));
    const int height = integerOrZero(value.substr(colon + 1));
    if (height > 0) aspect = static_cast<double>(width) / height;
  } else {
    // Without a colon, the whole text is read as a float, such as "1.333". Unparsable text becomes
    // 0 and is refused below.
    try {
      aspect = StrToFloat(value);
    } catch (const EConvertError&) {
      aspect = 0.0;
    }
  }
  // A negative ratio is refused like a zero one: no picture has one.
  if (!(aspect > 0.0) || !std::isfinite(aspect)) {
    // A NaN fails the aspect > 0.0 test and an infinite ratio fails std::isfinite, so both end
    // here.
    throw FFmpegException("Incorrect aspect ratio specification.");
  }
  settings_.FrameAspectRatio = static_cast<float>(aspect);
}

void TCustomFFmpeg::SetPixelFormat(const std::string& value) {
  if (value == "list") {
    char line[128];
    // Listing logs one trimmed line for each code from -1 to 66 inclusive, then returns with
    // FramePixFmt unchanged.
    for (int format = -1; format <= 66; ++format) {
      media::lib::av_get_pix_fmt_string(line, sizeof line, static_cast<AVPixelFormat>(format));
      LogInfo(this, TrimText(line));
    }
    return;
  }
  const AVPixelFormat format = media::lib::av_get_pix_fmt(value.c_str());
  // An unknown name gives AV_PIX_FMT_NONE and throws, leaving FramePixFmt unchanged.
  if (format == AV_PIX_FMT_NONE) {
    throw FFmpegException("Unknown pixel format requested: " + value);
  }
  settings_.FramePixFmt = format;
}

void TCustomFFmpeg::SetSampleFormat(const std::string& value) {
  if (value == "list") {
    char line[128];
    // As with pixel formats, "list" only logs the codes from -1 to 4 and stores nothing.
    for (int format = -1; format <= 4; ++format) {
      media::lib::av_get_sample_fmt_string(line, sizeof line, static_cast<AVSampleFormat>(format));
      LogInfo(this, TrimText(line));
    }
    return;
  }
  // An unknown name is not refused here. Whatever av_get_sample_fmt returns, AV_SAMPLE_FMT_NONE
  // included, is stored.
  settings_.AudioSampleFmt = media::lib::av_get_sample_fmt(value.c_str());
}

void TCustomFFmpeg::AddNewStream(TStreamKind kind) {
  // The new stream attaches to the last output opened so far, index OutputFileCount() - 1. Giving
  // newvideo, newaudio or newsubtitle before any output throws.
  const int outputs = OutputFileCount();
  if (outputs <= 0) throw FFmpegException("At least one output file must be specified");
  NewStream(kind, outputs - 1);
}

}  // namespace engine
