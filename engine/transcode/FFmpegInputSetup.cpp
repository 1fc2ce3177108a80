// Opening an input file of a task.
#include <cmath>
#include <utility>

#include "engine/FFmpegUtils.h"
#include "engine/transcode/FFmpegTranscoderState.h"
#include "media/FFmpegLogger.h"
#include "media/UnicodeProtocol.h"
#include "platform/ScopeGuard.h"

namespace engine {

// Opens one input file of the task, consuming the options that apply to it alone: the forced
// format, the codec names and the capture settings. FindCodecByName turns each name into a decoder
// of the asked media type, and refuses an experimental codec unless the stream kind's strictness
// is at most FF_COMPLIANCE_EXPERIMENTAL. OpenInputFile then opens the demuxer, optionally narrows
// it to one program, reads the stream info, seeks to the start time and marks the streams that
// stay unread. On success it appends the forced decoders and the time stamp offset to per-input
// lists in step with AddInputFile; most failures return false with lastErrorText_ set.
const AVCodec* TFFmpeg::FindCodecByName(const std::string& name, AVMediaType type, bool encoder,
                                        TStreamKind kind) {
  const char* word = encoder ? "encoder" : "decoder";
  const AVCodec* codec = encoder ? media::lib::avcodec_find_encoder_by_name(name.c_str())
                                 : media::lib::avcodec_find_decoder_by_name(name.c_str());
  if (!codec) {
    lastErrorText_ = Format("Unknown %s '%s'", word, name.c_str());
    throw FFmpegException(lastErrorText_);
  }
  if (codec->type != type) {
    lastErrorText_ = Format("Invalid %s type '%s'", word, name.c_str());
    throw FFmpegException(lastErrorText_);
  }
  AVCodecContext* options = CodecOptionContext(kind);
  // With no option context the strictness is 0, which is above FF_COMPLIANCE_EXPERIMENTAL (-2), so
  // an experimental codec is refused unless "strict" was set to experimental or lower.
  const int strictness = options ? options->strict_std_compliance : 0;
  if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) &&
      strictness > FF_COMPLIANCE_EXPERIMENTAL) {
    std::string text = Format(
        "%s '%s' is experimental and might produce bad results.\r\nAdd '-strict experimental' if "
        "you want to use it.",
        word, name.c_str());
    // The default codec for the same id is offered as an alternative only when it is not
    // experimental itself.
    const AVCodec* other = encoder ? media::lib::avcodec_find_encoder(codec->id)
                                   : media::lib::avcodec_find_decoder(codec->id);
    if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      text += Format("\r\nOr use the non experimental %s '%s'.", word, other->name);
    lastErrorText_ = text;
    throw FFmpegException(text);
  }
  return codec;
}

namespace {

// The input format the options forced ("f"), taken for this input only.
const AVInputFormat* TakeForcedFormat(TOptionSettings& s) {
  // An empty name leaves the settings untouched; otherwise std::exchange clears the name so the
  // next input does not inherit it.
  if (s.FileFormat.empty()) return nullptr;
  const std::string name = std::exchange(s.FileFormat, std::string());
  const AVInputFormat* format = media::lib::av_find_input_format(name.c_str());
  if (!format) throw FFmpegException(Format("Unknown input format: \"%s\"", name.c_str()));
  return format;
}

// Parameters for demuxers that cannot find them in the file (raw formats).
media::DictionaryPtr RawInputParameters(const TOptionSettings& s) {
  AVDictionary* raw = nullptr;
  // Sample rate and channels are always set, even when they are 0; the other entries only when the
  // settings give them.
  media::lib::av_dict_set_int(&raw, "sample_rate", s.AudioSampleRate, 0);
  media::lib::av_dict_set_int(&raw, "channels", s.AudioChannels, 0);
  if (s.FrameRate.num > 0 && s.FrameRate.den > 0)
    media::lib::av_dict_set(&raw, "framerate",
                            Format("%d/%d", s.FrameRate.num, s.FrameRate.den).c_str(), 0);
  if (s.FrameWidth > 0 && s.FrameHeight > 0)
    media::lib::av_dict_set(&raw, "video_size",
                            Format("%dx%d", s.FrameWidth, s.FrameHeight).c_str(), 0);
  // A negative FramePixFmt means no pixel format was asked for.
  if (s.FramePixFmt >= 0)
    media::lib::av_dict_set(
        &raw, "pixel_format",
        media::lib::av_get_pix_fmt_name(static_cast<AVPixelFormat>(s.FramePixFmt)), 0);
  if (s.VideoChannel) media::lib::av_dict_set_int(&raw, "channel", s.VideoChannel, 0);
  if (!s.VideoStandard.empty())
    media::lib::av_dict_set(&raw, "standard", s.VideoStandard.c_str(), 0);
  return media::DictionaryPtr(raw);
}

// Keeps only the streams of the chosen program; false when the file has no
// program of that id.
bool SelectProgram(AVFormatContext* context, int programId) {
  // Every stream is first discarded and only the chosen program's streams are enabled again, so a
  // stream that belongs to no matching program stays unread; several programs sharing the id all
  // keep their streams.
  for (unsigned i = 0; i < context->nb_streams; ++i)
    context->streams[i]->discard = AVDISCARD_ALL;
  bool found = false;
  for (unsigned p = 0; p < context->nb_programs; ++p) {
    AVProgram* program = context->programs[p];
    if (program->id == programId) {
      found = true;
      for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
        context->streams[program->stream_index[k]]->discard = AVDISCARD_DEFAULT;
    } else {
      program->discard = AVDISCARD_ALL;
    }
  }
  return found;
}

// Seeks to the start time asked for; the time stamp the input then starts at.
std::int64_t SeekToStart(const TFFmpeg& task, AVFormatContext* context, const std::string& fileName,
                         std::int64_t startTime, int verbose) {
  std::int64_t timestamp = startTime;
  // The container's start time is added: startTime 2000000 µs with start_time 500000 gives
  // 2500000. Only a nonzero startTime seeks, a failed seek is only logged, and the time stamp is
  // returned either way.
  if (context->start_time != AV_NOPTS_VALUE) timestamp += context->start_time;
  if (startTime != 0 &&
      media::lib::av_seek_frame(context, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && verbose > 0)
    task.Log(media::llVerbose, Format("%s: could not seek to position %0.3f", fileName.c_str(),
                                      static_cast<double>(timestamp) / 1000000.0));
  return timestamp;
}

// Which streams the task leaves unread (the options' "vn", "an", "sn" and the
// video discard level), with a note of a video frame rate that the codec and
// the container give differently.
void ChooseStreamsToRead(const TFFmpeg& task, AVFormatContext* context, const TOptionSettings& s) {
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    AVStream* stream = context->streams[i];
    const AVCodecParameters* par = stream->codecpar;
    // A codec_type outside the enumeration's range ends the open with an exception.
    if (par->codec_type < AVMEDIA_TYPE_UNKNOWN || par->codec_type > AVMEDIA_TYPE_ATTACHMENT)
      throw FFmpegException("invalid codec_type");
    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        const AVRational rate = stream->r_frame_rate;
        // Only when both rates are known (positive numerators) and they differ in numerator or
        // denominator.
        if (rate.num > 0 && stream->avg_frame_rate.num > 0 && s.Verbose >= 0 &&
            (rate.num != stream->avg_frame_rate.num || rate.den != stream->avg_frame_rate.den)) {
          const AVRational codecRate = stream->avg_frame_rate;
          // A fixed text of the program ("Seems stream ..."), worded as it stands.
          task.Log(media::llInfo,
                   Format("Seems stream %d codec frame rate differs from container frame rate: "
                          "%2.2f (%d/%d) -> %2.2f (%d/%d)",
                          static_cast<int>(i), static_cast<double>(codecRate.num) / codecRate.den,
                          codecRate.num, codecRate.den, static_cast<double>(rate.num) / rate.den,
                          rate.num, rate.den));
        }
        // VideoDisable takes precedence over a discard level.
        if (s.VideoDisable)
          stream->discard = AVDISCARD_ALL;
        else if (s.VideoDiscard)
          stream->discard = static_cast<AVDiscard>(s.VideoDiscard);
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        if (s.AudioDisable) stream->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (s.SubtitleDisable) stream->discard = AVDISCARD_ALL;
        break;
      default:
        break;
    }
  }
}

}  // namespace

bool TFFmpeg::OpenInputFile(const std::string& fileName) {
  TOptionSettings& s = Settings();
  const AVInputFormat* format = TakeForcedFormat(s);

  // The codec names and capture settings serve this input only, whatever the outcome.
  const platform::ScopeGuard forgetNames([&] {
    s.VideoCodecName.clear();
    s.AudioCodecName.clear();
    s.SubtitleCodecName.clear();
    s.VideoChannel = 0;
    s.VideoStandard.clear();
  });
  media::DictionaryPtr parameters;
  // Raw-format parameters are passed only when a format was forced.
  if (format) parameters = RawInputParameters(s);

  // Forced decoders.
  const AVCodec* forced[3] = {nullptr, nullptr, nullptr};
  // FindCodecByName has already put its message into lastErrorText_, so the exception is turned
  // into a false return here.
  try {
    if (!s.VideoCodecName.empty() && s.VideoCodecName != "copy")
      forced[0] = FindCodecByName(s.VideoCodecName, AVMEDIA_TYPE_VIDEO, false, skVideo);
    if (!s.AudioCodecName.empty() && s.AudioCodecName != "copy")
      forced[1] = FindCodecByName(s.AudioCodecName, AVMEDIA_TYPE_AUDIO, false, skAudio);
    if (!s.SubtitleCodecName.empty() && s.SubtitleCodecName != "copy")
      forced[2] = FindCodecByName(s.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, false, skSubtitle);
  } catch (const FFmpegException&) {
    return false;
  }

  std::string libraryName;
  try {
    libraryName = media::ToLibraryName(fileName);
  } catch (const std::exception& e) {
    lastErrorText_ = e.what();
    return false;
  }

  // The demuxer, with the format options and the forced decoders.
  AVFormatContext* context = media::lib::avformat_alloc_context();
  // Allocation failure throws rather than returning false.
  if (!context) throw FFmpegException("avformat_alloc_context failed");
  CopyOptions(FormatOptionContext(), context, AV_OPT_FLAG_DECODING_PARAM);
  if (forced[0]) context->video_codec_id = forced[0]->id;
  if (forced[1]) context->audio_codec_id = forced[1]->id;
  if (forced[2]) context->subtitle_codec_id = forced[2]->id;
  if (s.ImagePgmyuv) context->video_codec_id = AV_CODEC_ID_PGMYUV;
  // Non-blocking reads mean a read may yield nothing yet, which ReadPacket reports as no packet
  // now.
  context->flags |= AVFMT_FLAG_NONBLOCK;

  TInputFile input;
  input.FileName = fileName;
  AVDictionary* options = parameters.release();
  int result;
  // For a name a registered protocol serves, the context prepared above is freed and
  // OpenFormatInput gets a null pointer to fill, together with input.IO.
  if (media::FindProtocolFor(libraryName)) {
    media::lib::avformat_free_context(context);
    context = nullptr;
    result = media::OpenFormatInput(&context, libraryName, format, &options, input.IO);
  } else {
    result = media::lib::avformat_open_input(&context, libraryName.c_str(), format, &options);
  }
  // The options dictionary is freed whichever path opened the file and whatever the result.
  media::lib::av_dict_free(&options);
  if (result < 0) {
    lastErrorText_ = ErrorText(fileName, result);
    return false;
  }
  // From here input.Context takes the context over.
  input.Context.reset(context);

  if (s.OptProgramID) {
    const bool found = SelectProgram(context, s.OptProgramID);
    // The program id is cleared whether or not it was found, so it serves this input only.
    s.OptProgramID = 0;
    if (!found) {
      lastErrorText_ = "Specified program id not found";
      return false;
    }
  }

  {
    // Stream info is probed under the shared codec lock.
    std::lock_guard lock(media::CodecLock());
    result = media::lib::avformat_find_stream_info(context, nullptr);
  }
  // With Verbose below 0 a failure to find codec parameters does not end the open.
  if (result < 0 && s.Verbose >= 0) {
    const std::string text = Format("%s: could not find codec parameters", fileName.c_str());
    Log(media::llVerbose, text);
    lastErrorText_ = text;
    return false;
  }

  const std::int64_t timestamp = SeekToStart(*this, context, fileName, s.StartTime, s.Verbose);
  // The start time, like the program id, is spent on this input.
  s.StartTime = 0;
  ChooseStreamsToRead(*this, context, s);

  // The new input's index is the count before it is added.
  const int index = InputFileCount();
  std::int64_t offset = s.InputTSOffset;
  // Without CopyTS the seek time stamp is subtracted: InputTSOffset 0 and timestamp 2500000 give
  // offset -2500000, so the input's time line starts at 0.
  if (!s.CopyTS) offset -= timestamp;
  if (s.Verbose >= 0) media::lib::av_dump_format(context, index, libraryName.c_str(), 0);

  // forcedDecoders_, inputTsOffsets_ and the input list grow together and are indexed by input
  // number.
  forcedDecoders_.push_back({forced[0], forced[1], forced[2]});
  inputTsOffsets_.push_back(offset);
  AddInputFile(std::move(input));
  return true;
}

}  // namespace engine
