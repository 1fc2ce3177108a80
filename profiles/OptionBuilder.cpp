#include "profiles/OptionBuilder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>

#include "engine/options/LegacyNames.h"
#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "profiles/ChoiceList.h"
#include "profiles/EncoderLabels.h"
#include "profiles/EncoderQuality.h"
#include "profiles/ProfileCatalogue.h"
#include "profiles/ProfileList.h"

namespace profiles {

namespace {

// Encoders the builder names itself; for any other value the container's
// default encoder is used.
constexpr std::array<const char*, 25> kNamedVideoEncoders = {
    "mpeg4",   "libxvid",    "mpeg1video", "mpeg2video", "msmpeg4", "msmpeg4v1", "msmpeg4v2",
    "huffyuv", "dvvideo",    "rawvideo",   "h263p",      "h263",    "rv10",      "rv20",
    "ljpeg",   "mjpeg",      "svq1",       "zlib",       "wmv1",    "wmv2",      "libx264",
    "libx265", "libvpx-vp9", "libsvtav1",  "libaom-av1"};

// The sample rates the Opus encoder takes; any other is moved to 48 kHz.
constexpr std::array<int32_t, 5> kOpusSampleRates = {48000, 24000, 16000, 12000, 8000};

// The option lines that copy the source's file tags (title, artist, album,
// date, track ...) and its cover picture into the output of a profile with
// "KeepTags=true".
constexpr const char* kKeepTagsLine = "map_meta_data=0:0\nkeep_cover=1";

// The frame sizes of H.263 that need no snapping, as one text.
constexpr const char* kH263Sizes = "704x576,352x288,176x144,160x120,128x96";

template <size_t N>
bool OneOf(const std::array<const char*, N>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool IsAsSourceAnyCase(const std::string& text) {
  return SameTextIgnoringCase(text, kAsSource);
}

int32_t Saturated(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// n rounded toward zero to an even number.
int32_t Even(int32_t n) {
  return n - n % 2;
}

// A number given in kilo-units times 1000, truncated: computed on the decimal
// digits, so that "12.2" gives exactly 12200.
std::optional<int64_t> ThousandTimes(const std::string& text) {
  if (!DecimalNumber(text)) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int64_t whole = 0;
  for (; i < text.size() && text[i] != '.'; ++i) {
    whole = whole * 10 + (text[i] - '0');
    if (whole > INT64_MAX / 10000) return std::nullopt;
  }
  int64_t fraction = 0;
  int digits = 0;
  if (i < text.size()) ++i;  // the point
  for (; i < text.size() && digits < 3; ++i, ++digits)
    fraction = fraction * 10 + (text[i] - '0');
  for (; digits < 3; ++digits)
    fraction *= 10;
  const int64_t value = whole * 1000 + fraction;
  return negative ? -value : value;
}

// Reads the values of one profile from both files.
class TProfileReader {
 public:
  TProfileReader(const TProfileFiles& files, int32_t code)
      : files_(files), code_(code), section_(ProfileSection(code)) {}

  int32_t Code() const { return code_; }
  std::string User(const char* key, const char* def) const {
    return files_.ProfileValue(code_, key, def);
  }
  std::string Catalogue(const char* key, const char* def) const {
    return files_.Catalogue.ReadString(section_, key, def);
  }
  bool WithinRange(TRangeSetting setting, int64_t value) const {
    return SourceWithinProfileRange(files_.Catalogue, code_, setting, value);
  }

  // A value that has to be a whole number.
  int32_t RequireWhole(const std::string& value, const char* key, bool catalogue) const {
    if (auto number = WholeNumber(value)) return *number;
    throw TProfileValueError(Describe(value, "integer", key, catalogue));
  }
  int64_t RequireThousandTimes(const std::string& value, const char* key, bool catalogue) const {
    if (auto number = ThousandTimes(value)) return *number;
    throw TProfileValueError(Describe(value, "numerical", key, catalogue));
  }

 private:
  std::string Describe(const std::string& value, const char* kind, const char* key,
                       bool catalogue) const {
    return "'" + value + "' is not a valid " + kind + " value (\"" + key + "\" of profile " +
           section_ + " in " + (catalogue ? files_.Catalogue.path() : files_.Settings.path()) + ")";
  }

  const TProfileFiles& files_;
  int32_t code_;
  std::string section_;
};

void SetChannels(const TProfileReader& profile, engine::TOutputOptions& output) {
  const std::string channels = profile.User("paraChannel", "2");
  if (channels == kAsSource) return;
  if (auto n = WholeNumber(channels); n && *n > 0) output.AudioChannels = *n;
}

void SetVolume(const TProfileReader& profile, engine::TOutputOptions& output) {
  const std::string volume = profile.User("paraVolume", "3");
  if (volume == "256") return;
  output.AudioVolume = profile.RequireWhole(volume, "paraVolume", false);
}

void SetSampleRate(const TProfileReader& profile, const TSourceProperties& source,
                   engine::TOutputOptions& output) {
  const std::string rate = profile.User("paraSampleRate", "44100");
  if (rate != kAsSource) {
    if (auto n = WholeNumber(rate)) {
      if (*n > 0) output.AudioSampleRate = *n;
      return;
    }
  }
  if (profile.WithinRange(TRangeSetting::SampleRate, source.SampleRate)) {
    output.AudioSampleRate = source.SampleRate;
    return;
  }
  const std::string fallback = profile.Catalogue("paraSampleRate", "44100");
  if (IsAsSourceAnyCase(fallback)) return;
  const int32_t value = profile.RequireWhole(fallback, "paraSampleRate", true);
  if (value > 0) output.AudioSampleRate = value;
}

void SetAudioBitRate(const TProfileReader& profile, const TSourceProperties& source,
                     engine::TOutputOptions& output) {
  const std::string rate = profile.User("paraAudioBitRate", "128");
  if (rate != kAsSource) {
    if (auto bits = ThousandTimes(rate)) {
      if (*bits > 0) output.AudioBitrate = Saturated(*bits);
      return;
    }
  }
  if (profile.WithinRange(TRangeSetting::AudioBitRate, source.AudioBitRate)) {
    output.AudioBitrate = Saturated(source.AudioBitRate);
    return;
  }
  const std::string fallback = profile.Catalogue("paraAudioBitRate", "128");
  if (IsAsSourceAnyCase(fallback)) return;
  const int64_t bits = profile.RequireThousandTimes(fallback, "paraAudioBitRate", true);
  if (bits > 0) output.AudioBitrate = Saturated(bits);
}

void SetVideoBitRate(const TProfileReader& profile, const TSourceProperties& source,
                     engine::TOutputOptions& output) {
  const std::string rate = profile.User("paraVideoBitRate", "512");
  if (rate != kAsSource) {
    if (auto n = WholeNumber(rate)) {
      if (*n > 0) output.VideoBitrate = Saturated(int64_t{*n} * 1000);
      return;
    }
  }
  if (profile.WithinRange(TRangeSetting::VideoBitRate, source.VideoBitRate)) {
    output.VideoBitrate = Saturated(source.VideoBitRate);
    return;
  }
  const std::string fallback = profile.Catalogue("paraVideoBitRate", "256");
  if (IsAsSourceAnyCase(fallback)) return;
  const int32_t value = profile.RequireWhole(fallback, "paraVideoBitRate", true);
  if (value > 0) output.VideoBitrate = Saturated(int64_t{value} * 1000);
}

struct TPadding {
  int32_t Top = 0, Bottom = 0, Left = 0, Right = 0;
};

// Equal, even bands that fit the source's shape into the output frame.
TPadding LetterboxPadding(int32_t srcW, int32_t srcH, int32_t outW, int32_t outH) {
  TPadding pad;
  // Without a usable size on either side there is nothing to fit.
  if (srcW <= 0 || srcH <= 0 || outW <= 0 || outH <= 0) return pad;
  const double rW = static_cast<double>(srcW) / outW;
  const double rH = static_cast<double>(srcH) / outH;
  if (rW > rH) {
    const int32_t h = static_cast<int32_t>(srcH / rW);
    pad.Top = pad.Bottom = 2 * ((outH - Even(h)) / 4);
  } else if (rW < rH) {
    const int32_t w = static_cast<int32_t>(srcW / rH);
    pad.Left = pad.Right = 2 * ((outW - Even(w)) / 4);
  }
  return pad;
}

std::string Size(int32_t w, int32_t h, char separator) {
  return std::to_string(w) + separator + std::to_string(h);
}

bool JobCrops(const TJobFitting& job) {
  return job.CropTop > 0 || job.CropBottom > 0 || job.CropLeft > 0 || job.CropRight > 0;
}

// Fits the picture into the output frame by the job's zoom mode and returns
// the filter chain that does it (possibly empty).
std::string FitPicture(const TJobFitting& job, int32_t srcW, int32_t srcH, int32_t outW,
                       int32_t outH, engine::TOutputOptions& output) {
  const std::string& mode = job.ZoomMode;
  if (mode == "full") {
    if (JobCrops(job)) {
      output.CropTop = job.CropTop;
      output.CropBottom = job.CropBottom;
      output.CropLeft = job.CropLeft;
      output.CropRight = job.CropRight;
    }
    output.FrameSize = Size(outW, outH, 'x');
    output.FrameAspectRatio = Size(outW, outH, ':');
    return std::string();
  }
  if (mode == "lbox" || mode == "center") {
    // "center" is the letterbox with explicitly black bands and the display
    // aspect of the whole frame: the picture keeps its shape, is scaled to
    // the inner size (never larger than the frame) and sits in the middle.
    const TPadding pad = LetterboxPadding(srcW, srcH, outW, outH);
    const int32_t innerW = outW - pad.Left - pad.Right;
    const int32_t innerH = outH - pad.Top - pad.Bottom;
    const bool center = mode == "center";
    std::string padFilter = "pad=" + std::to_string(outW) + ":" + std::to_string(outH) + ":" +
                            std::to_string(pad.Left) + ":" + std::to_string(pad.Top) +
                            (center ? ":black" : "");
    output.FrameAspectRatio = center ? Size(outW, outH, ':') : Size(innerW, innerH, ':');
    if (JobCrops(job)) {
      // The crop is done by the filter chain; the engine's own crop margins
      // would crop the picture a second time, so they are cleared.
      output.CropTop = output.CropBottom = output.CropLeft = output.CropRight = 0;
      return "crop=" + std::to_string(job.CropLeft) + ":" + std::to_string(job.CropTop) + ":" +
             std::to_string(srcW - job.CropLeft - job.CropRight) + ":" +
             std::to_string(srcH - job.CropTop - job.CropBottom) + "," +
             "scale=" + std::to_string(innerW) + ":" + std::to_string(innerH) + "," + padFilter;
    }
    output.FrameSize = Size(innerW, innerH, 'x');
    return padFilter;
  }
  if (mode == "pan") {
    // Pan and scan: the wider side loses an equal margin on both ends so
    // that the region left approaches 4:3. The margin is half the excess over
    // the 4:3 shape, added to the job's left (top) margin, truncated to an
    // even number and used for both ends.
    const int32_t w = srcW - job.CropLeft - job.CropRight;
    const int32_t h = srcH - job.CropTop - job.CropBottom;
    if (w > 0 && h > 0) {
      const double r = static_cast<double>(w) / h;
      if (r > 4.0 / 3.0) {
        const double extra = (w - h * 4.0 / 3.0) / 2.0;
        output.CropLeft = output.CropRight = Even(static_cast<int32_t>(job.CropLeft + extra));
      } else if (r < 4.0 / 3.0) {
        const double extra = (h - w * 3.0 / 4.0) / 2.0;
        output.CropTop = output.CropBottom = Even(static_cast<int32_t>(job.CropTop + extra));
      }
    }
    output.FrameSize = Size(outW, outH, 'x');
    output.FrameAspectRatio = Size(outW, outH, ':');
    return std::string();
  }
  return std::string();
}

void BuildAudio(const TProfileReader& profile, const TSourceProperties& source,
                engine::TOutputOptions& output) {
  SetChannels(profile, output);
  SetVolume(profile, output);
  SetSampleRate(profile, source, output);
  SetAudioBitRate(profile, source, output);
}

void AddOptionLines(engine::TOutputOptions& output, const std::string& lines) {
  if (lines.empty()) return;
  output.ExtOptions += (output.ExtOptions.empty() ? "" : "\n") + lines;
}

bool KeepsTags(const TProfileReader& profile) {
  return LowerCase(profile.Catalogue("KeepTags", "")) == "true";
}

// The Opus encoder takes a few sample rates only: another one (a 44.1 kHz
// source kept "as source", or a settings file edited by hand) becomes 48 kHz,
// with a line in the log.
void FitOpusSampleRate(const TSourceProperties& source, engine::TOutputOptions& output) {
  if (output.AudioCodec != "libopus") return;
  const int32_t rate = output.AudioSampleRate > 0 ? output.AudioSampleRate : source.SampleRate;
  if (rate <= 0 ||
      std::find(kOpusSampleRates.begin(), kOpusSampleRates.end(), rate) != kOpusSampleRates.end())
    return;
  media::FFLogger().Log(nullptr, media::llWarning,
                        "The Opus encoder does not take " + std::to_string(rate) +
                            " Hz: the audio is resampled to 48000 Hz");
  output.AudioSampleRate = 48000;
}

// Constant quality and the speed preset of an encoder that has them: the
// user's quality (a whole number in the encoder's range, or "bit rate" for the
// bit rate) replaces the video bit rate. A value the encoder would refuse
// stops the preparation with a message naming it.
void SetQualityAndSpeed(const TProfileReader& profile, const std::string& encoder,
                        engine::TOutputOptions& output) {
  const std::optional<TEncoderQuality> table = QualityOfEncoder(encoder);
  if (!table) return;
  std::string quality = TrimBlanks(profile.User(kQualitySettings[0].ValueKey, ""));
  std::string speed = TrimBlanks(profile.User(kQualitySettings[1].ValueKey, ""));
  if (SameTextIgnoringCase(quality, kByBitRate)) quality.clear();
  if (!quality.empty()) {
    if (std::string problem = CheckQualityValue(*table, quality); !problem.empty())
      throw TProfileValueError("Profile " + ProfileSection(profile.Code()) + ": " + problem);
    output.VideoBitrate = -1;
  }
  if (!speed.empty()) {
    if (std::string problem = CheckSpeedValue(*table, speed); !problem.empty())
      throw TProfileValueError("Profile " + ProfileSection(profile.Code()) + ": " + problem);
  }
  AddOptionLines(output, QualityOptionLines(*table, quality, speed));
}

// The picture format of the output for a profile that names one (4:2:0 for
// the players of phones, TVs and browsers): a source deeper than 8 bits keeps
// its depth with an encoder whose 10-bit 4:2:0 today's players decode (H.265
// Main 10). Any change of the source's chroma layout or depth is logged.
std::string PictureFormatFor(const std::string& profileFormat, const std::string& encoder,
                             const TSourceProperties& source) {
  if (profileFormat.empty()) return profileFormat;
  std::string chosen = profileFormat;
  const AVPixFmtDescriptor* from =
      source.PixelFormat >= 0
          ? media::lib::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source.PixelFormat))
          : nullptr;
  if (from == nullptr) return chosen;
  const AVPixelFormat deep = AV_PIX_FMT_YUV420P10LE;
  const AVCodec* codec = encoder == "libx265" ? engine::FindEncoderByName(encoder) : nullptr;
  if (from->comp[0].depth > 8 && chosen == "yuv420p" && codec != nullptr && codec->pix_fmts) {
    for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
      if (*format == deep) chosen = media::lib::av_get_pix_fmt_name(deep);
  }
  const AVPixFmtDescriptor* to =
      media::lib::av_pix_fmt_desc_get(media::lib::av_get_pix_fmt(chosen.c_str()));
  if (to != nullptr &&
      (from->log2_chroma_w != to->log2_chroma_w || from->log2_chroma_h != to->log2_chroma_h ||
       from->comp[0].depth != to->comp[0].depth))
    media::FFLogger().Log(nullptr, media::llWarning,
                          "The picture format " + std::string(from->name) +
                              " of the source becomes " + chosen +
                              ", which the profile's players decode");
  return chosen;
}

// A profile whose encoder is "copy" puts the source's streams into its
// container as they are: nothing is decoded, so nothing of the picture or
// the sound can change. Crop margins, which would need the picture, stop the
// preparation with a message; the container's refusal of a codec comes from
// the engine, which names codec and container.
void BuildStreamCopy(const TJobFitting& job, const TProfileReader& profile,
                     const TSourceProperties& source, const std::string& format,
                     engine::TOutputOptions& output) {
  if (job.CropTop > 0 || job.CropLeft > 0 || job.CropBottom > 0 || job.CropRight > 0)
    throw TProfileValueError("Profile " + ProfileSection(profile.Code()) +
                             ": the streams are copied without re-encoding, so the picture "
                             "cannot be cropped; remove the crop margins or choose a profile "
                             "that converts");
  if (ChoosesVideoContainer(format)) output.FileFormat = LowerCase(format);
  if (source.VideoStreamCount < 1) {
    output.DisableVideo = true;
  } else {
    output.VideoCodec = kStreamCopy;
    for (int32_t* crop : {&output.CropTop, &output.CropBottom, &output.CropLeft, &output.CropRight})
      *crop = 0;
  }
  const std::string audioEncoder = TrimBlanks(profile.User("paraAudioEncoder", ""));
  if (audioEncoder == kStreamCopy)
    output.AudioCodec = kStreamCopy;
  else
    output.DisableAudio = true;
  // Matroska holds the source's subtitles as they are; MP4 holds text
  // subtitles of its own kind only, which the conversion makes of them.
  if (LowerCase(format) == "matroska") output.SubtitleCodec = kStreamCopy;
}

}  // namespace

bool SourceWithinProfileRange(const IniFile& catalogue, int32_t profileCode, TRangeSetting setting,
                              int64_t sourceValue) {
  const char* key = setting == TRangeSetting::SampleRate     ? "SampleRate"
                    : setting == TRangeSetting::AudioBitRate ? "AudioBitRate"
                                                             : "VideoBitRate";
  const std::optional<TChoiceRange> range =
      ChoiceListRange(catalogue.ReadString(ProfileSection(profileCode), key, "null"));
  if (!range) return false;
  const double value = setting == TRangeSetting::SampleRate ? static_cast<double>(sourceValue)
                                                            : sourceValue / 1000.0;
  return value >= range->Low && value <= range->High;
}

void BuildConversionOptions(const TJobFitting& job, int32_t profileCode,
                            engine::TOutputOptions& output, const TSourceProperties& source,
                            engine::TInputOptions& input, const TProfileFiles& files,
                            UserPrompts& prompts) {
  const TProfileReader profile(files, profileCode);

  // 1. Device targets.
  const std::string format = profile.Catalogue("Format", "null");
  const std::string formatLower = LowerCase(format);
  if (formatLower == "ntsc-dvd" || formatLower == "pal-dvd") {
    const bool ntsc = formatLower == "ntsc-dvd";
    output.Target = 3;
    output.TargetType = ntsc ? 2 : 1;
    const std::string wide = ntsc ? "720x480" : "720x576";
    output.FrameAspectRatio = profile.User("paraVideoSize", "null") == wide ? "16:9" : "4:3";
  } else if (formatLower == "ntsc-vcd" || formatLower == "pal-vcd" || formatLower == "ntsc-svcd" ||
             formatLower == "pal-svcd") {
    output.Target = formatLower.find("svcd") != std::string::npos ? 2 : 1;
    output.TargetType = formatLower.rfind("ntsc", 0) == 0 ? 2 : 1;
    output.FrameAspectRatio = "4:3";
  }

  if (KeepsTags(profile)) AddOptionLines(output, kKeepTagsLine);

  // 2. An empty video encoder makes an audio-only profile.
  const std::string videoEncoder = profile.User("paraVideoEncoder", "");
  if (TrimBlanks(videoEncoder) == kStreamCopy) {
    BuildStreamCopy(job, profile, source, format, output);
    return;
  }
  if (TrimBlanks(videoEncoder).empty()) {
    output.AudioCodec = profile.User("paraAudioEncoder", "libfaac");
    if (ChoosesAudioContainer(format)) output.FileFormat = formatLower;
    SetChannels(profile, output);
    SetSampleRate(profile, source, output);
    SetAudioBitRate(profile, source, output);
    SetVolume(profile, output);
    FitOpusSampleRate(source, output);
    input.ExtOptions = "vn=1";
    output.DisableVideo = true;
    output.DisableSubtitle = true;
    return;
  }

  // 3., 4. Encoder and H.264 preset.
  if (OneOf(kNamedVideoEncoders, videoEncoder)) output.VideoCodec = videoEncoder;
  if (videoEncoder == "mpeg2video") output.Target = 3;
  // A profile that offers the encoder's speed presets leaves the tuning to
  // them instead of the built-in x264 presets.
  const bool encoderTunes = ChoiceListOffered(profile.Catalogue("Speed", "null"), false);
  if (videoEncoder == "libx264" && !encoderTunes) {
    if (formatLower == "psp")
      output.VideoPreset = "libx264-psp";
    else if (formatLower == "ipod")
      output.VideoPreset = "libx264-ipod";
    else if (formatLower == "ps3")
      output.VideoPreset = "libx264-ps3";
    else
      output.VideoPreset = "libx264-mp4";
  }

  if (source.VideoStreamCount < 1) {
    // 5. Nothing to show: the audio alone is converted.
    output.DisableVideo = true;
  } else {
    SetVideoBitRate(profile, source, output);  // 6.
    SetQualityAndSpeed(profile, videoEncoder, output);
    // The picture format a profile's players decode (4:2:0 for phones, TVs
    // and browsers); the picture is converted to it.
    const std::string pixelFormat =
        PictureFormatFor(TrimBlanks(profile.Catalogue("PixelFormat", "")), videoEncoder, source);
    if (!pixelFormat.empty()) AddOptionLines(output, "pix_fmt=" + pixelFormat);
    // The stream tag some players need (Apple's players open H.265 in MP4
    // tagged "hvc1" only).
    const std::string tag = TrimBlanks(profile.Catalogue("VideoTag", ""));
    if (!tag.empty()) output.VideoTag = tag;

    // 7. Frame rate; without one the source's rate is kept.
    const std::string frameRate = profile.User("paraFrameRate", "29.97");
    if (frameRate != kAsSource) {
      if (auto rate = DecimalNumber(frameRate); rate && *rate > 0) output.FrameRate = frameRate;
    }

    // 8. Container.
    if (ChoosesVideoContainer(format)) output.FileFormat = format;

    // 9., 10. Source and output size.
    const int32_t srcW = source.Width;
    const int32_t srcH = source.Height;
    int32_t outW = srcW;
    int32_t outH = srcH;
    std::string size = profile.User("paraVideoSize", "null");
    const size_t x = size.find('x');
    const bool wellFormed =
        size != kAsSource && x != std::string::npos && x >= 1 && x + 1 < size.size();
    if (wellFormed) {
      outW = WholeNumber(size.substr(0, x)).value_or(srcW);
      outH = WholeNumber(size.substr(x + 1)).value_or(srcH);
      if (output.VideoCodec == "h263" && std::string(kH263Sizes).find(size) == std::string::npos) {
        if (outW > 352) {
          outW = 704, outH = 576;
        } else if (outW > 176) {
          outW = 352, outH = 288;
        }
      }
    } else if (size != kAsSource) {
      if (prompts.AskYesNo(kWarningCaption, kBadVideoSizeQuestion)) {
        outW = 320, outH = 240;
      } else {
        size = kAsSource;
      }
    }
    if (size == kAsSource) outW = srcW, outH = srcH;

    // 11. Crop margins that were never set count as none.
    for (int32_t* crop : {&output.CropTop, &output.CropBottom, &output.CropLeft, &output.CropRight})
      if (*crop == -1) *crop = 0;

    // 12. - 14. Fitting and its filter chain. An empty chain adds nothing to
    // filters that are already there.
    const std::string chain = FitPicture(job, srcW, srcH, outW, outH, output);
    if (output.VideoFilters.empty()) {
      output.VideoFilters = chain;
    } else if (!chain.empty()) {
      output.VideoFilters += "," + chain;
    }
  }

  // 15. Audio encoder; none means no audio.
  // An encoder known by an older name ("libamr_nb") takes its current one.
  const std::string audioEncoder = engine::RenamedEncoder(profile.User("paraAudioEncoder", ""));
  output.AudioCodec = audioEncoder;
  if (TrimBlanks(audioEncoder).empty()) output.DisableAudio = true;

  // 16. - 19.
  BuildAudio(profile, source, output);
  FitOpusSampleRate(source, output);
}

}  // namespace profiles
