// The option table: every option name the engine handles itself, tested in
// a fixed order; any other name is a generic library option.
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "engine/options/CustomFFmpeg.h"
#include "engine/FFmpegUtils.h"
#include "media/FFmpegLogger.h"
#include "platform/Paths.h"

namespace engine {

namespace {

// Any value but "0" (an empty one included) turns a flag on.
bool FlagValue(const std::string& value) {
  return value != "0";
}

void LogInfo(const TCustomFFmpeg* sender, const std::string& text) {
  media::FFLogger().Log(sender, media::llInfo, text);
}

}  // namespace

void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
  // The option contexts exist once the task was initialised with the
  // libraries loaded; without them no option can be parsed.
  if (!CodecOptionContext(skVideo)) throw FFmpegException("The codec libraries are not loaded");
  TOptionSettings& s = settings_;
  if (IsAnyOf(name, {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "i",
                     "y", "benchmark"})) {
    LogInfo(this, "Do nothing: option - " + name);
  } else if (name == "loglevel") {
    media::FFLogger().SetLogLevelText(value);
  } else if (name == "f") {
    if (value == "pgmyuv") {
      LogInfo(this, "pgmyuv format is deprecated, use image2");
      s.ImagePgmyuv = true;
      s.FileFormat = "image2";
    } else {
      s.FileFormat = value;
    }
  } else if (name == "map") {
    if (static_cast<int>(s.StreamMaps.size()) >= kMaxStreamMaps) {
      throw FFmpegException(Format("Too many stream maps (at most %d)", kMaxStreamMaps));
    }
    TStreamMap map;
    const char* p = value.c_str();
    char* end = nullptr;
    map.FileIndex = static_cast<int>(std::strtol(p, &end, 0));
    p = end;
    if (*p != '\0') ++p;
    map.StreamIndex = static_cast<int>(std::strtol(p, &end, 0));
    p = end;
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
  } else if (name == "map_meta_data") {
    if (static_cast<int>(s.MetaDataMaps.size()) >= kMaxMetaDataMaps) {
      throw FFmpegException(Format("Too many metadata maps (at most %d)", kMaxMetaDataMaps));
    }
    TMetaDataMap map;
    const char* p = value.c_str();
    char* end = nullptr;
    map.OutFile = static_cast<int>(std::strtol(p, &end, 0));
    p = end;
    if (*p != '\0') ++p;
    map.InFile = static_cast<int>(std::strtol(p, &end, 0));
    s.MetaDataMaps.push_back(map);
  } else if (IsAnyOf(name, {"t", "ss", "itsoffset", "timestamp"})) {
    SetTimeValue(name, value);
  } else if (name == "fs") {
    s.LimitFileSize = StrToInt64(value);
  } else if (name == "itsscale") {
    char* end = nullptr;
    const long stream = std::strtol(value.c_str(), &end, 0);
    if (stream >= kMaxStreams) {
      throw FFmpegException(Format("stream index over MAX_STREAMS(%d)", kMaxStreams));
    }
    if (stream < 0) throw FFmpegException(Format("Invalid stream index %ld for itsscale", stream));
    if (InputFileCount() >= kMaxFiles) {
      throw FFmpegException(Format("max input files %d reached", kMaxFiles));
    }
    const char* p = end;
    if (*p != '\0') ++p;
    s.InputFilesTSScale[InputFileCount()][stream] = std::strtod(p, nullptr);
  } else if (name == "metadata") {
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos) throw FFmpegException("Missing =");
    s.Metadata.emplace_back(value.substr(0, equals), value.substr(equals + 1));
  } else if (name == "dframes") {
    s.MaxFrames[skData] = StrToInt(value);
  } else if (name == "timelimit") {
    media::FFLogger().Log(this, media::llWarning, "Warning: -timelimit not implemented on Windows");
  } else if (name == "dump") {
    s.DoPktDump = FlagValue(value);
  } else if (name == "hex") {
    s.DoHexDump = FlagValue(value);
  } else if (name == "re") {
    s.RateEmu = FlagValue(value);
  } else if (name == "loop_input") {
    s.LoopInput = FlagValue(value);
  } else if (name == "loop_output") {
    s.LoopOutput = StrToInt(value);
  } else if (name == "v") {
    s.Verbose = StrToInt(value);
  } else if (name == "target") {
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
    SetTarget(targetName, norm, "ntsc");
  } else if (name == "threads") {
    // The codec thread count; 0 ("auto") lets the libraries choose.
    const int count = value == "auto" ? 0 : StrToInt(value);
    if (count < 0 || count > kMaxThreadCount) {
      throw FFmpegException("Invalid value \"" + value + "\" for option \"threads\" (0 to " +
                            std::to_string(kMaxThreadCount) + ")");
    }
    s.ThreadCount = count;
  } else if (name == "vsync") {
    s.VideoSyncMethod = StrToInt(value);
  } else if (name == "async") {
    s.AudioSyncMethod = StrToInt(value);
  } else if (name == "adrift_threshold") {
    s.AudioDriftThreshold = static_cast<float>(StrToFloat(value));
  } else if (name == "vglobal") {
    s.VideoGlobalHeader = StrToInt(value);
  } else if (name == "copyts") {
    s.CopyTS = true;
  } else if (name == "shortest") {
    s.OptShortest = FlagValue(value);
  } else if (name == "dts_delta_threshold") {
    s.DtsDeltaThreshold = static_cast<float>(StrToFloat(value));
  } else if (name == "programid") {
    s.OptProgramID = StrToInt(value);
  } else if (name == "xerror") {
    s.ExitOnError = true;
  } else if (name == "copyinkf") {
    s.CopyInitialNonKeyframes = StrToInt(value);
  } else if (IsAnyOf(name, {"b", "vb"})) {
    SetBitRateOption(name, value);
  } else if (name == "vframes") {
    s.MaxFrames[skVideo] = StrToInt(value);
  } else if (name == "r") {
    AVRational rate{0, 0};
    if (lib::av_parse_video_rate(&rate, value.c_str()) < 0) {
      throw FFmpegException("Incorrect frame rate");
    }
    s.FrameRate = rate;
  } else if (name == "s") {
    if (value.empty()) return;
    int width = 0;
    int height = 0;
    if (lib::av_parse_video_size(&width, &height, value.c_str()) < 0) {
      throw FFmpegException("Incorrect frame size");
    }
    if (width > kMaxFrameSide || height > kMaxFrameSide ||
        lib::av_image_check_size(width, height, 0, nullptr) < 0) {
      throw FFmpegException(Format("Frame size %dx%d is too large (at most %dx%d)", width, height,
                                   kMaxFrameSide, kMaxFrameSide));
    }
    s.FrameWidth = width;
    s.FrameHeight = height;
  } else if (name == "aspect") {
    SetAspect(value);
  } else if (name == "pix_fmt") {
    SetPixelFormat(value);
  } else if (IsAnyOf(name, {"croptop", "cropbottom", "cropleft", "cropright"})) {
    SetFrameCrop(name, value);
  } else if (IsAnyOf(name, {"padtop", "padbottom", "padleft", "padright", "padcolor"})) {
    throw FFmpegException("Please use vfilters=pad");
  } else if (name == "intra") {
    s.IntraOnly = FlagValue(value);
  } else if (name == "vn") {
    s.VideoDisable = FlagValue(value);
  } else if (name == "vdt") {
    s.VideoDiscard = StrToInt(value);
  } else if (name == "qscale") {
    const double qscale = StrToFloat(value);
    if (!(qscale > 0.0 && qscale <= 255.0)) {
      throw FFmpegException("qscale must be > 0.0 and <= 255");
    }
    s.VideoQScale = static_cast<float>(qscale);
  } else if (name == "rc_override") {
    s.VideoRCOverride = value;
  } else if (name == "vcodec") {
    SetCodecName(skVideo, value);
  } else if (name == "me_threshold") {
    s.MeThreshold = StrToInt(value);
  } else if (name == "sameq") {
    s.SameQuality = FlagValue(value);
  } else if (name == "pass") {
    const int pass = StrToInt(value);
    if (pass != 1 && pass != 2) throw FFmpegException("pass number can be only 1 or 2");
    s.DoPass = pass;
  } else if (name == "passlogfile") {
    s.PassLogFileName = value;
  } else if (name == "deinterlace") {
    s.DoDeinterlace = FlagValue(value);
  } else if (name == "psnr") {
    s.DoPSNR = FlagValue(value);
  } else if (name == "vstats") {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    s.VStatsFileName = Format("%svstats_%02d%02d%02d.log", platform::programFolder().c_str(),
                              local.tm_hour, local.tm_min, local.tm_sec);
  } else if (name == "vstats_file") {
    s.VStatsFileName = value;
  } else if (name == "vhook") {
    if (AddVideoHook(value) != 0) {
      throw FFmpegException("Failed to add video hook function: " + value);
    }
  } else if (IsAnyOf(name, {"vfilters", "vf"})) {
    s.VFilters = value;
  } else if (IsAnyOf(name, {"intra_matrix", "inter_matrix"})) {
    SetQuantMatrix(name, value);
  } else if (name == "top") {
    s.TopFieldFirst = StrToInt(value);
  } else if (name == "dc") {
    s.IntraDCPrecision = StrToInt(value);
  } else if (name == "vtag") {
    SetCodecTag(s.VideoCodecTag, value, "video");
  } else if (name == "newvideo") {
    AddNewStream(skVideo);
  } else if (name == "vlang") {
    s.VideoLanguage = value;
  } else if (name == "qphist") {
    s.QPHist = FlagValue(value);
  } else if (name == "force_fps") {
    s.ForceFPS = FlagValue(value);
  } else if (name == "streamid") {
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
      throw FFmpegException(
          Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
                 value.c_str(), name.c_str()));
    }
    const int index = StrToInt(value.substr(0, colon));
    const int id = StrToInt(value.substr(colon + 1));
    if (index < 0 || index >= kMaxStreams) {
      throw FFmpegException(Format("Invalid stream index %d for option \"streamid\" (0 to %d)",
                                   index, kMaxStreams - 1));
    }
    if (id < 0) {
      throw FFmpegException(Format("Invalid stream id %d for option \"streamid\"", id));
    }
    s.StreamIdMap[index] = id;
  } else if (name == "ab") {
    SetBitRateOption(name, value);
  } else if (name == "aframes") {
    s.MaxFrames[skAudio] = StrToInt(value);
  } else if (name == "aq") {
    s.AudioQScale = static_cast<float>(StrToFloat(value));
  } else if (name == "ar") {
    const int rate = StrToInt(value);
    if (rate > kMaxSampleRate)
      throw FFmpegException(
          Format("Audio sample rate %d is too high (at most %d)", rate, kMaxSampleRate));
    if (rate > 0) s.AudioSampleRate = rate;
  } else if (name == "ac") {
    const int channels = StrToInt(value);
    if (channels > kMaxChannels)
      throw FFmpegException(
          Format("%d audio channels are too many (at most %d)", channels, kMaxChannels));
    if (channels > 0) s.AudioChannels = channels;
  } else if (name == "an") {
    s.AudioDisable = FlagValue(value);
  } else if (name == "acodec") {
    SetCodecName(skAudio, value);
  } else if (name == "atag") {
    SetCodecTag(s.AudioCodecTag, value, "audio");
  } else if (name == "vol") {
    s.AudioVolume = StrToInt(value);
  } else if (name == "newaudio") {
    AddNewStream(skAudio);
  } else if (name == "alang") {
    s.AudioLanguage = value;
  } else if (name == "sample_fmt") {
    SetSampleFormat(value);
  } else if (name == "sn") {
    s.SubtitleDisable = FlagValue(value);
  } else if (name == "scodec") {
    SetCodecName(skSubtitle, value);
  } else if (name == "newsubtitle") {
    AddNewStream(skSubtitle);
  } else if (name == "slang") {
    s.SubtitleLanguage = value;
  } else if (name == "stag") {
    SetCodecTag(s.SubtitleCodecTag, value, "subtitle");
  } else if (name == "vc") {
    s.VideoChannel = StrToInt(value);
  } else if (name == "tvstd") {
    s.VideoStandard = value;
  } else if (name == "isync") {
    s.InputSync = FlagValue(value);
  } else if (name == "muxdelay") {
    s.MuxMaxDelay = static_cast<float>(StrToFloat(value));
  } else if (name == "muxpreload") {
    s.MuxPreload = static_cast<float>(StrToFloat(value));
  } else if (name == "absf") {
    SetBitstreamFilter(s.AudioBitstreamFilters, value);
  } else if (name == "vbsf") {
    SetBitstreamFilter(s.VideoBitstreamFilters, value);
  } else if (name == "sbsf") {
    SetBitstreamFilter(s.SubtitleBitstreamFilters, value);
  } else if (IsAnyOf(name, {"apre", "vpre", "spre", "fpre"})) {
    ApplyPreset(name, value);
  } else {
    SetLibraryOption(name, value);
  }
}

void TCustomFFmpeg::SetCodecName(TStreamKind kind, const std::string& value) {
  std::string& codecName = kind == skVideo   ? settings_.VideoCodecName
                           : kind == skAudio ? settings_.AudioCodecName
                                             : settings_.SubtitleCodecName;
  bool& streamCopy = kind == skVideo   ? settings_.VideoStreamCopy
                     : kind == skAudio ? settings_.AudioStreamCopy
                                       : settings_.SubtitleStreamCopy;
  codecName.clear();
  if (value == "copy") {
    streamCopy = true;
  } else {
    codecName = value;
  }
}

void TCustomFFmpeg::SetFrameCrop(const std::string& name, const std::string& value) {
  const int margin = StrToInt(value);
  if (margin <= 0) return;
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
  size -= margin;
}

void TCustomFFmpeg::SetQuantMatrix(const std::string& name, const std::string& value) {
  TQuantMatrix matrix{};
  std::size_t pos = 0;
  for (int i = 0;; ++i) {
    std::size_t digitsEnd = pos;
    while (digitsEnd < value.size() && value[digitsEnd] >= '0' && value[digitsEnd] <= '9') {
      ++digitsEnd;
    }
    matrix[i] = static_cast<std::uint16_t>(StrToInt(value.substr(pos, digitsEnd - pos)));
    if (i == 63) break;
    const std::size_t comma = value.find(',', pos);
    if (comma == std::string::npos) {
      throw FFmpegException(Format("Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i));
    }
    pos = comma + 1;
  }
  (name == "intra_matrix" ? settings_.IntraMatrix : settings_.InterMatrix) = matrix;
}

void TCustomFFmpeg::SetTimeValue(const std::string& name, const std::string& value) {
  const bool isDate = name == "timestamp";
  std::int64_t time = 0;
  if (lib::av_parse_time(&time, value.c_str(), isDate ? 0 : 1) < 0 || time == NOPTS) {
    throw FFmpegException(Format("Invalid %s specification for %s: %s",
                                 isDate ? "date" : "duration", name.c_str(), value.c_str()));
  }
  if (name == "t") {
    settings_.RecordingTime = time;
    totalDuration_ = time;
  } else if (name == "ss") {
    settings_.StartTime = time;
  } else if (name == "itsoffset") {
    settings_.InputTSOffset = time;
  } else {
    settings_.RecordingTimestamp = std::llround(static_cast<double>(time) / 1000000.0);
  }
}

void TCustomFFmpeg::SetBitRateOption(const std::string& name, const std::string& value) {
  if (!SetLibraryOption(name, value)) return;
  AVCodecContext* context = codecOptions_[name[0] == 'a' ? skAudio : skVideo].get();
  std::int64_t bitRate = 0;
  if (lib::av_opt_get_int(context, "b", 0, &bitRate) >= 0 && bitRate < 1000) {
    media::FFLogger().Log(this, media::llWarning,
                          "WARNING: The bitrate parameter is set too low. It takes bits/s as "
                          "argument, not kbits/s");
  }
}

void TCustomFFmpeg::SetCodecTag(std::uint32_t& tag, const std::string& value,
                                const char* kindWord) {
  if (value.size() != 4) {
    throw EAssertionFailed(std::string(kindWord) + " tag parameter must be 4 chars");
  }
  const auto byte = [&](int i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(value[i]));
  };
  tag = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

void TCustomFFmpeg::SetBitstreamFilter(std::vector<TBitstreamFilterEntry>& chain,
                                       const std::string& value) {
  const std::string text = TrimText(value);
  if (!text.empty() && text[0] == '=') return;
  const std::size_t equals = text.find('=');
  TBitstreamFilterEntry entry;
  entry.Name = text.substr(0, equals);
  if (equals != std::string::npos) entry.Arguments = text.substr(equals + 1);
  if (entry.Name.empty() || lib::av_bsf_get_by_name(entry.Name.c_str()) == nullptr) {
    throw FFmpegException("Unknown bitstream filter " + text);
  }
  chain.push_back(entry);
}

void TCustomFFmpeg::SetAspect(const std::string& value) {
  double aspect = 0.0;
  const std::size_t colon = value.find(':');
  if (colon != std::string::npos) {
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
    try {
      aspect = StrToFloat(value);
    } catch (const EConvertError&) {
      aspect = 0.0;
    }
  }
  // A negative ratio is refused like a zero one: no picture has one.
  if (!(aspect > 0.0) || !std::isfinite(aspect)) {
    throw FFmpegException("Incorrect aspect ratio specification.");
  }
  settings_.FrameAspectRatio = static_cast<float>(aspect);
}

void TCustomFFmpeg::SetPixelFormat(const std::string& value) {
  if (value == "list") {
    char line[128];
    for (int format = -1; format <= 66; ++format) {
      lib::av_get_pix_fmt_string(line, sizeof line, static_cast<AVPixelFormat>(format));
      LogInfo(this, TrimText(line));
    }
    return;
  }
  const AVPixelFormat format = lib::av_get_pix_fmt(value.c_str());
  if (format == AV_PIX_FMT_NONE) {
    throw FFmpegException("Unknown pixel format requested: " + value);
  }
  settings_.FramePixFmt = format;
}

void TCustomFFmpeg::SetSampleFormat(const std::string& value) {
  if (value == "list") {
    char line[128];
    for (int format = -1; format <= 4; ++format) {
      lib::av_get_sample_fmt_string(line, sizeof line, static_cast<AVSampleFormat>(format));
      LogInfo(this, TrimText(line));
    }
    return;
  }
  settings_.AudioSampleFmt = lib::av_get_sample_fmt(value.c_str());
}

void TCustomFFmpeg::AddNewStream(TStreamKind kind) {
  const int outputs = OutputFileCount();
  if (outputs <= 0) throw FFmpegException("At least one output file must be specified");
  NewStream(kind, outputs - 1);
}

}  // namespace engine
