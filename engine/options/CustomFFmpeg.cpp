// Settings block, option contexts, the generic library option and the
// inputs a task knows of.
#include <cmath>

#include "engine/FFmpegUtils.h"
#include "engine/options/CustomFFmpeg.h"
#include "engine/options/LegacyNames.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"

namespace engine {

namespace {

// Option flags each kind's codec context is searched with.
constexpr int kKindOptionMask[5] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                    AV_OPT_FLAG_SUBTITLE_PARAM, 0};
// Indexed by stream kind: each codec option context is given its media type here, and
// kKindOptionMask holds the matching flag mask. A zero mask makes av_opt_find accept any codec
// option, so the data and attachment contexts take every codec option name.
constexpr AVMediaType kKindMediaType[5] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO,
                                           AVMEDIA_TYPE_DATA, AVMEDIA_TYPE_SUBTITLE,
                                           AVMEDIA_TYPE_ATTACHMENT};

void LogInvalidValue(const std::string& name, const std::string& value) {
  media::lib::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n",
                     value.c_str(), name.c_str());
}

// Rate options that the installed libraries also offer to audio encoders but
// that belong to the video stream; an audio bit rate is "ab".
bool IsVideoSideRateOption(const std::string& name) {
  // Used to keep these names off the audio context in SetLibraryOption.
  return name == "b" || name == "maxrate" || name == "minrate" || name == "bufsize";
}

// AV_OPT_SEARCH_FAKE_OBJ lets the class be searched without an object. A codec or format without a
// private class yields false.
bool ClassHasOption(const AVClass* const* cls, const std::string& name) {
  return cls != nullptr && *cls != nullptr &&
         media::lib::av_opt_find(const_cast<AVClass**>(cls), name.c_str(), nullptr, 0,
                                 AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

}  // namespace

// Without the encoder libraries the option contexts stay null, and SetLibraryOption refuses every
// option.
TCustomFFmpeg::TCustomFFmpeg() {
  if (media::FFLoader().LibsLoaded(media::EncoderLibraries)) InitOptions();
}

TCustomFFmpeg::~TCustomFFmpeg() = default;

void TCustomFFmpeg::Log(media::TLogLevel level, const std::string& text) const {
  media::FFLogger().Log(this, level, text);
}

// Clears every piece of per-task option state, scratch encoder contexts included, before the
// contexts are re-created.
void TCustomFFmpeg::InitOptions() {
  inputFiles_.clear();
  settings_ = TOptionSettings{};
  totalDuration_ = -1;
  customHookRequested_ = false;
  lastErrorText_.clear();
  setOptionNames_.clear();
  for (std::vector<std::string>& names : kindOptionNames_)
    names.clear();
  for (TOptionLineList& list : encoderPrivateOptions_)
    list.clear();
  formatPrivateOptions_.clear();
  legacyPartitions_ = 0;
  scratchContexts_.clear();
  ResetOptionContexts();
}

void TCustomFFmpeg::ResetOptionContexts() {
  for (int kind = 0; kind < 5; ++kind) {
    // A context made without a codec carries the generic defaults of every codec option. Throwing
    // here leaves the kinds made so far replaced and the rest as they were.
    codecOptions_[kind].reset(media::lib::avcodec_alloc_context3(nullptr));
    if (!codecOptions_[kind]) throw FFmpegException("avcodec_alloc_context failed");
    codecOptions_[kind]->codec_type = kKindMediaType[kind];
  }
  formatOptions_.reset(media::lib::avformat_alloc_context());
  if (!formatOptions_) throw FFmpegException("avformat_alloc_context failed");
  // The scaler's option context is made when an option first reaches it:
  // it weighs about 50 KiB, which every task of a long list would keep.
  scalerOptions_.reset();
}

SwsContext* TCustomFFmpeg::ScalerOptions() {
  if (!scalerOptions_) {
    // Used only as a store for scaler options. SwsFlags is read once, when the context is first
    // made; a later change to it is not seen until ResetOptionContexts drops the context.
    scalerOptions_.reset(media::lib::sws_getContext(16, 16, static_cast<AVPixelFormat>(0), 16, 16,
                                                    static_cast<AVPixelFormat>(0),
                                                    settings_.SwsFlags, nullptr, nullptr, nullptr));
    if (!scalerOptions_) throw FFmpegException("sws_getContext failed");
  }
  return scalerOptions_.get();
}

AVCodecContext* TCustomFFmpeg::CodecOptionContext(TStreamKind kind) const {
  // An out-of-range kind yields null.
  return kind >= 0 && kind < 5 ? codecOptions_[kind].get() : nullptr;
}

const TOptionLineList& TCustomFFmpeg::EncoderPrivateOptions(TStreamKind kind) const {
  // An out-of-range kind falls back to the list of kind 0.
  return encoderPrivateOptions_[kind >= 0 && kind < 5 ? kind : 0];
}

namespace {

// An empty list yields a null dictionary. Flags 0 make a repeated name replace the earlier value.
media::DictionaryPtr MakeDictionary(const TOptionLineList& lines) {
  AVDictionary* dictionary = nullptr;
  for (const TOptionLine& line : lines) {
    media::lib::av_dict_set(&dictionary, line.first.c_str(), line.second.c_str(), 0);
  }
  return media::DictionaryPtr(dictionary);
}

}  // namespace

media::DictionaryPtr TCustomFFmpeg::EncoderPrivateOptionDictionary(TStreamKind kind) const {
  return MakeDictionary(EncoderPrivateOptions(kind));
}

media::DictionaryPtr TCustomFFmpeg::FormatPrivateOptionDictionary() const {
  return MakeDictionary(formatPrivateOptions_);
}

void TCustomFFmpeg::CopyOptions(void* source, void* target, int mask) const {
  if (source == nullptr || target == nullptr) return;
  // A kind's codec option context hands on only what was set on it: the
  // other kinds' settings would otherwise carry its defaults into the
  // encoder (the audio context's bit rate over the encoder's own default).
  const std::vector<std::string>* names = &setOptionNames_;
  // Which names are copied depends on the source: one of the codec option contexts hands on only
  // its own kind's names, and any other source (format or scaler context) hands on every recorded
  // name.
  for (int kind = 0; kind < 5; ++kind) {
    if (source == codecOptions_[kind].get()) names = &kindOptionNames_[kind];
  }
  for (const std::string& name : *names) {
    const AVOption* option = media::lib::av_opt_find(source, name.c_str(), nullptr, 0, 0);
    // All bits of mask must be present, for example both the encoding and the video bits, so an
    // option meant for another kind or direction is skipped.
    if (option == nullptr || (option->flags & mask) != mask) continue;
    std::uint8_t* text = nullptr;
    if (media::lib::av_opt_get(source, name.c_str(), 0, &text) >= 0 && text != nullptr) {
      media::lib::av_opt_set(target, name.c_str(), reinterpret_cast<const char*>(text), 0);
    }
    // Freed on every path; when av_opt_get fails text stays null.
    media::lib::av_free(text);
  }
}

void TCustomFFmpeg::RecordSetOptionName(const char* name) {
  setOptionNames_.emplace_back(name);
  std::int64_t videoDebug = 0;
  std::int64_t formatDebug = 0;
  media::lib::av_opt_get_int(codecOptions_[skVideo].get(), "debug", 0, &videoDebug);
  media::lib::av_opt_get_int(formatOptions_.get(), "fdebug", 0, &formatDebug);
  // Either debug setting raises the log level to debug; nothing here lowers it again.
  if (videoDebug != 0 || formatDebug != 0) media::FFLogger().SetLogLevel(media::llDebug);
}

bool TCustomFFmpeg::SetContextOption(void* context, const std::string& name,
                                     const std::string& value, const AVOption*& found,
                                     int& result) {
  const AVOption* option = media::lib::av_opt_find(context, name.c_str(), nullptr, 0, 0);
  // False only when the context has no such option; a rejected value is reported through result,
  // with found already set.
  if (option == nullptr) return false;
  found = option;
  result = media::lib::av_opt_set(context, name.c_str(), value.c_str(), 0);
  return true;
}

bool TCustomFFmpeg::SetLibraryOption(const std::string& name, const std::string& value) {
  // Names or values that are blank after trimming are refused.
  if (TrimText(name).empty() || TrimText(value).empty()) return false;
  if (!codecOptions_[skVideo]) return false;

  bool handled = false;
  // Legacy names come first: when handled is set, its result is final and the generic search below
  // is skipped.
  const bool legacyResult = SetLegacyOption(name, value, handled);
  if (handled) return legacyResult;

  const AVOption* found = nullptr;
  int result = 0;
  bool codecTook = false;
  std::vector<int> kindsTaking;
  // Every kind whose context has the option under its mask takes the value. For "b" the video
  // context takes it, the audio context is skipped, and the data and attachment contexts take it,
  // so kindsTaking is {0, 2, 4}.
  for (int kind = 0; kind < 5; ++kind) {
    AVCodecContext* context = codecOptions_[kind].get();
    if (media::lib::av_opt_find(context, name.c_str(), nullptr, kKindOptionMask[kind], 0) ==
        nullptr) {
      continue;
    }
    if (kind == skAudio && IsVideoSideRateOption(name)) continue;
    SetContextOption(context, name, value, found, result);
    codecTook = true;
    // A rejected value stops the loop before that kind is recorded, and leads to the error at the
    // check below.
    if (result < 0) break;
    kindsTaking.push_back(kind);
  }
  // The format context is tried before the scaler context; the scaler context is only made when
  // the format context lacks the name.
  if (!codecTook) {
    if (!SetContextOption(formatOptions_.get(), name, value, found, result)) {
      SetContextOption(ScalerOptions(), name, value, found, result);
    }
  }
  // A stream-kind prefix is tried last: "vb" sets "b" on the video context only. The size check
  // keeps a lone "a" from being stripped to an empty name.
  if (found == nullptr && name.size() > 1) {
    int kind = -1;
    if (name[0] == 'a') kind = skAudio;
    if (name[0] == 'v') kind = skVideo;
    if (name[0] == 's') kind = skSubtitle;
    if (kind >= 0 &&
        SetContextOption(codecOptions_[kind].get(), name.substr(1), value, found, result)) {
      kindsTaking.push_back(kind);
    }
  }
  if (found != nullptr && result < 0) {
    LogInvalidValue(name, value);
    return false;
  }
  // Nothing in the contexts knew the name: the chosen encoders' own option sets are tried, video
  // first, and the first that takes it wins. Such names are not added to the set-option records.
  if (found == nullptr) {
    // Options of the chosen encoders' own option sets ("crf", "preset" ...).
    for (TStreamKind kind : {skVideo, skAudio, skSubtitle}) {
      if (SetEncoderPrivateOption(kind, name, value, false)) return true;
    }
    return false;
  }
  // The library's spelling of the option is recorded, so "vb" is recorded as "b" and CopyOptions
  // can find it by that name.
  RecordSetOptionName(found->name);
  for (int kind : kindsTaking)
    kindOptionNames_[kind].emplace_back(found->name);
  return true;
}

// Names and flag values of the older generation that now live elsewhere.
bool TCustomFFmpeg::SetLegacyOption(const std::string& name, const std::string& value,
                                    bool& handled) {
  handled = false;
  AVCodecContext* video = codecOptions_[skVideo].get();
  // Taken over only when the format context itself has no "muxrate"; it then goes to the muxer's
  // private options.
  if (name == "muxrate" &&
      media::lib::av_opt_find(formatOptions_.get(), name.c_str(), nullptr, 0, 0) == nullptr) {
    handled = true;
    return SetFormatPrivateOption(name, value);
  }
  if (name == "flags" || name == "flags2") {
    std::vector<TFlagToken> tokens = SplitFlagTokens(value);
    std::vector<TFlagToken> remaining;
    std::vector<std::pair<const TLegacyFlag*, char>> legacy;
    for (const TFlagToken& token : tokens) {
      const TLegacyFlag* flag = FindLegacyFlag(name, token.Name);
      // A token counts as legacy only when the video context has no flag constant of that name
      // under this option's unit.
      if (flag != nullptr &&
          media::lib::av_opt_find(video, token.Name.c_str(), name.c_str(), 0, 0) == nullptr) {
        legacy.emplace_back(flag, token.Sign);
      } else {
        remaining.push_back(token);
      }
    }
    if (legacy.empty()) return false;
    handled = true;
    for (const auto& [flag, sign] : legacy) {
      // A token with a "-" sign sets the flag's off value, any other sign its on value; the value
      // is checked against libx264 when the chosen encoder lacks the option.
      if (!SetEncoderPrivateOption(skVideo, flag->CurrentName,
                                   sign == '-' ? flag->OffValue : flag->OnValue, true)) {
        LogInvalidValue(name, value);
        return false;
      }
    }
    if (remaining.empty()) return true;
    // The tokens left over are set through the generic path as one joined value.
    return SetLibraryOption(name, JoinFlagTokens(remaining));
  }
  const TLegacyCodecOption* legacy = FindLegacyCodecOption(name);
  // Legacy codec names are handled only when the video context no longer has them itself.
  if (legacy == nullptr || media::lib::av_opt_find(video, name.c_str(), nullptr, 0, 0) != nullptr) {
    return false;
  }
  handled = true;
  if (name == "partitions") {
    // Starts from the flags built up by earlier settings: "-" clears a bit, "+" sets one, and a
    // token without a sign replaces all bits, so "A+B" gives A|B whatever was set before.
    unsigned bits = legacyPartitions_;
    for (const TFlagToken& token : SplitFlagTokens(value)) {
      const unsigned bit = LegacyPartitionBit(token.Name);
      // A zero bit marks a token with no known partition flag, and the whole value is refused.
      if (bit == 0) {
        LogInvalidValue(name, value);
        return false;
      }
      if (token.Sign == '-') {
        bits &= ~bit;
      } else if (token.Sign == '+') {
        bits |= bit;
      } else {
        bits = bit;
      }
    }
    if (!SetEncoderPrivateOption(skVideo, legacy->CurrentName, PartitionText(bits), true)) {
      return false;
    }
    // Stored only after the encoder accepted the text, so a refused value leaves the earlier flags
    // in force.
    legacyPartitions_ = bits;
    return true;
  }
  if (name == "me_method") {
    // The MPEG-4 family of encoders calls its search method "motion_est".
    const AVCodec* codec = FindEncoderByName(settings_.VideoCodecName);
    // Only when the chosen video encoder has "motion_est"; otherwise the legacy name is set as for
    // the other legacy options.
    if (codec != nullptr && ClassHasOption(&codec->priv_class, "motion_est")) {
      return SetEncoderPrivateOption(skVideo, "motion_est", value, false);
    }
  }
  return SetEncoderPrivateOption(skVideo, legacy->CurrentName, value, true);
}

// One context per codec for the life of the task, used only to test values against the encoder's
// private options. A failed allocation is not cached and is retried next time.
AVCodecContext* TCustomFFmpeg::ScratchEncoderContext(const AVCodec* codec) {
  auto it = scratchContexts_.find(codec);
  if (it != scratchContexts_.end()) return it->second.get();
  media::CodecContextPtr context(media::lib::avcodec_alloc_context3(codec));
  AVCodecContext* result = context.get();
  if (result != nullptr) scratchContexts_.emplace(codec, std::move(context));
  return result;
}

bool TCustomFFmpeg::SetEncoderPrivateOption(TStreamKind kind, const std::string& name,
                                            const std::string& value, bool legacyX264) {
  // Any kind other than video and audio uses the subtitle codec name.
  const std::string& codecName = kind == skVideo   ? settings_.VideoCodecName
                                 : kind == skAudio ? settings_.AudioCodecName
                                                   : settings_.SubtitleCodecName;
  const AVCodec* codec = FindEncoderByName(codecName);
  const AVCodec* checker = nullptr;
  // The chosen encoder is checked first; libx264 serves only legacy settings the chosen encoder
  // does not have.
  if (codec != nullptr && ClassHasOption(&codec->priv_class, name)) {
    checker = codec;
  } else if (legacyX264) {
    const AVCodec* x264 = media::lib::avcodec_find_encoder_by_name("libx264");
    if (x264 != nullptr && ClassHasOption(&x264->priv_class, name)) checker = x264;
  }
  if (checker == nullptr) return false;
  AVCodecContext* scratch = ScratchEncoderContext(checker);
  // priv_data is null for an encoder without private options; av_opt_set rejects a value the
  // option cannot parse.
  if (scratch == nullptr || scratch->priv_data == nullptr ||
      media::lib::av_opt_set(scratch->priv_data, name.c_str(), value.c_str(), 0) < 0) {
    LogInvalidValue(name, value);
    return false;
  }
  StorePrivateOption(encoderPrivateOptions_[kind], name, value);
  return true;
}

bool TCustomFFmpeg::SetFormatPrivateOption(const std::string& name, const std::string& value) {
  // Checked against the forced output format, or the MPEG program stream
  // muxer that all device targets use.
  const AVOutputFormat* format = nullptr;
  if (!settings_.FileFormat.empty()) {
    format = media::lib::av_guess_format(settings_.FileFormat.c_str(), nullptr, nullptr);
  }
  // The forced format is used only if it has the option; otherwise "mpeg" is tried.
  if (format == nullptr || !ClassHasOption(&format->priv_class, name)) {
    format = media::lib::av_guess_format("mpeg", nullptr, nullptr);
  }
  if (format == nullptr || !ClassHasOption(&format->priv_class, name)) return false;
  // Never null here: the same search succeeded in ClassHasOption just above.
  const AVOption* option = media::lib::av_opt_find(
      const_cast<AVClass**>(&format->priv_class), name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
  // Numeric options must hold a number within the option's range.
  if (option->type == AV_OPT_TYPE_INT || option->type == AV_OPT_TYPE_INT64) {
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    // The whole text must be a number within the option's range: "10k" stops strtod at "k" and is
    // refused.
    if (end == value.c_str() || *end != '\0' || number < option->min || number > option->max) {
      LogInvalidValue(name, value);
      return false;
    }
  }
  StorePrivateOption(formatPrivateOptions_, name, value);
  return true;
}

void TCustomFFmpeg::StorePrivateOption(TOptionLineList& list, const std::string& name,
                                       const std::string& value) {
  // A name set again keeps its first place in the list and takes the new value.
  for (TOptionLine& line : list) {
    if (line.first == name) {
      line.second = value;
      return;
    }
  }
  list.emplace_back(name, value);
}

AVFormatContext* TCustomFFmpeg::InputFile(int index) const {
  // Out-of-range indexes give null rather than throwing.
  return index >= 0 && index < InputFileCount() ? inputFiles_[index].Context.get() : nullptr;
}

std::string TCustomFFmpeg::InputFileName(int index) const {
  return index >= 0 && index < InputFileCount() ? inputFiles_[index].FileName : std::string();
}

void TCustomFFmpeg::AddInputFile(TInputFile input) {
  if (!input.Context) throw FFmpegException("No input context");
  // Both checks run before the input is taken in; on a throw the input, moved in by value, is
  // destroyed with its context.
  if (InputFileCount() >= kMaxFiles)
    throw FFmpegException(Format("max input files %d reached", kMaxFiles));
  TakeInputStreamSettings(input.Context.get());
  const std::int64_t duration = input.Context->duration;
  // The longest known duration of all inputs wins: inputs of 10 s and 7 s leave 10000000 µs. An
  // input without a duration leaves the value as it was, -1 when none had one.
  if (duration != AV_NOPTS_VALUE && duration > totalDuration_) totalDuration_ = duration;
  inputFiles_.push_back(std::move(input));
}

void TCustomFFmpeg::TakeInputStreamSettings(const AVFormatContext* input) {
  // Each matching stream overwrites the settings, so the last video and audio streams of the
  // latest input win.
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* stream = input->streams[i];
    const AVCodecParameters* par = stream->codecpar;
    // A cover picture (one still image attached to the file) says nothing
    // of the moving pictures: its size and its nominal rate stay out.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      settings_.FrameHeight = par->height;
      settings_.FrameWidth = par->width;
      // The stream's aspect ratio is preferred; the codec parameters' one serves when the stream
      // has none.
      AVRational sar = stream->sample_aspect_ratio.num != 0 ? stream->sample_aspect_ratio
                                                            : par->sample_aspect_ratio;
      // The product is taken in 64 bits. For 720x576 with 16/15, 720 * 16 / 15 / 576 gives 1.333.
      // A zero width or height keeps the earlier aspect, or 4:3 when none was set.
      if (static_cast<std::int64_t>(par->width) * par->height != 0) {
        const double sampleAspect = sar.num != 0 && sar.den != 0 ? av_q2d(sar) : 1.0;
        settings_.FrameAspectRatio = static_cast<float>(par->width * sampleAspect / par->height);
      } else if (settings_.FrameAspectRatio == 0.0f) {
        settings_.FrameAspectRatio = 4.0f / 3.0f;
      }
      // An unknown pixel format, which is negative, is stored as 0.
      settings_.FramePixFmt = par->format < 0 ? 0 : par->format;
      // The real base rate is used unless its denominator is 0; the average rate serves then.
      settings_.FrameRate =
          stream->r_frame_rate.den != 0 ? stream->r_frame_rate : stream->avg_frame_rate;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      settings_.AudioChannelLayout =
          par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
      settings_.AudioChannels = par->ch_layout.nb_channels;
      settings_.AudioSampleRate = par->sample_rate;
      settings_.AudioSampleFmt = par->format;
    }
  }
}

// The base task has no outputs: these seams refuse or ignore the request until the output setup
// overrides them.
void TCustomFFmpeg::NewStream(TStreamKind, int) {
  throw FFmpegException("At least one output file must be specified");
}

int TCustomFFmpeg::OpenOutputFile(const std::string& fileName, bool) {
  // Sets the text LastErrorText returns, before -1 reports the failure.
  lastErrorText_ = "Unable to create output file '" + fileName + "'";
  return -1;
}

void TCustomFFmpeg::KeepExistingFiles(std::function<std::string(const std::string&)>) {}

int TCustomFFmpeg::AddVideoHook(const std::string&) {
  return -1;
}

}  // namespace engine
