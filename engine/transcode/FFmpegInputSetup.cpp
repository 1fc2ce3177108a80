// Opening an input file of a task.
#include <cmath>

#include "engine/FFmpegUtils.h"
#include "engine/transcode/FFmpegTranscoderState.h"
#include "media/FFmpegLogger.h"
#include "media/UnicodeProtocol.h"
#include "platform/ScopeGuard.h"

namespace engine {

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
  const int strictness = options ? options->strict_std_compliance : 0;
  if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) &&
      strictness > FF_COMPLIANCE_EXPERIMENTAL) {
    std::string text = Format(
        "%s '%s' is experimental and might produce bad results.\r\nAdd '-strict experimental' if "
        "you want to use it.",
        word, name.c_str());
    const AVCodec* other = encoder ? media::lib::avcodec_find_encoder(codec->id)
                                   : media::lib::avcodec_find_decoder(codec->id);
    if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      text += Format("\r\nOr use the non experimental %s '%s'.", word, other->name);
    lastErrorText_ = text;
    throw FFmpegException(text);
  }
  return codec;
}

bool TFFmpeg::OpenInputFile(const std::string& fileName) {
  TOptionSettings& s = Settings();
  const AVInputFormat* format = nullptr;
  if (!s.FileFormat.empty()) {
    format = media::lib::av_find_input_format(s.FileFormat.c_str());
    if (!format) {
      const std::string name = s.FileFormat;
      s.FileFormat.clear();
      throw FFmpegException(Format("Unknown input format: \"%s\"", name.c_str()));
    }
    s.FileFormat.clear();
  }

  // The codec names and capture settings serve this input only, whatever the outcome.
  const platform::ScopeGuard forgetNames([&] {
    s.VideoCodecName.clear();
    s.AudioCodecName.clear();
    s.SubtitleCodecName.clear();
    s.VideoChannel = 0;
    s.VideoStandard.clear();
  });

  // Parameters for demuxers that cannot find them in the file (raw formats).
  media::DictionaryPtr parameters;
  if (format) {
    AVDictionary* raw = nullptr;
    media::lib::av_dict_set_int(&raw, "sample_rate", s.AudioSampleRate, 0);
    media::lib::av_dict_set_int(&raw, "channels", s.AudioChannels, 0);
    if (s.FrameRate.num > 0 && s.FrameRate.den > 0)
      media::lib::av_dict_set(&raw, "framerate",
                              Format("%d/%d", s.FrameRate.num, s.FrameRate.den).c_str(), 0);
    if (s.FrameWidth > 0 && s.FrameHeight > 0)
      media::lib::av_dict_set(&raw, "video_size",
                              Format("%dx%d", s.FrameWidth, s.FrameHeight).c_str(), 0);
    if (s.FramePixFmt >= 0)
      media::lib::av_dict_set(
          &raw, "pixel_format",
          media::lib::av_get_pix_fmt_name(static_cast<AVPixelFormat>(s.FramePixFmt)), 0);
    if (s.VideoChannel) media::lib::av_dict_set_int(&raw, "channel", s.VideoChannel, 0);
    if (!s.VideoStandard.empty())
      media::lib::av_dict_set(&raw, "standard", s.VideoStandard.c_str(), 0);
    parameters.reset(raw);
  }

  // Forced decoders.
  const AVCodec* forced[3] = {nullptr, nullptr, nullptr};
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

  AVFormatContext* context = media::lib::avformat_alloc_context();
  if (!context) throw FFmpegException("avformat_alloc_context failed");
  CopyOptions(FormatOptionContext(), context, AV_OPT_FLAG_DECODING_PARAM);
  if (forced[0]) context->video_codec_id = forced[0]->id;
  if (forced[1]) context->audio_codec_id = forced[1]->id;
  if (forced[2]) context->subtitle_codec_id = forced[2]->id;
  if (s.ImagePgmyuv) context->video_codec_id = AV_CODEC_ID_PGMYUV;
  context->flags |= AVFMT_FLAG_NONBLOCK;

  TInputFile input;
  input.FileName = fileName;
  AVDictionary* options = parameters.release();
  int result;
  if (media::FindProtocolFor(libraryName)) {
    media::lib::avformat_free_context(context);
    context = nullptr;
    result = media::OpenFormatInput(&context, libraryName, format, &options, input.IO);
  } else {
    result = media::lib::avformat_open_input(&context, libraryName.c_str(), format, &options);
  }
  media::lib::av_dict_free(&options);
  if (result < 0) {
    lastErrorText_ = ErrorText(fileName, result);
    return false;
  }
  input.Context.reset(context);

  // Program selection.
  if (s.OptProgramID) {
    for (unsigned i = 0; i < context->nb_streams; ++i)
      context->streams[i]->discard = AVDISCARD_ALL;
    bool found = false;
    for (unsigned p = 0; p < context->nb_programs; ++p) {
      AVProgram* program = context->programs[p];
      if (program->id == s.OptProgramID) {
        found = true;
        for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
          context->streams[program->stream_index[k]]->discard = AVDISCARD_DEFAULT;
      } else {
        program->discard = AVDISCARD_ALL;
      }
    }
    s.OptProgramID = 0;
    if (!found) {
      lastErrorText_ = "Specified program id not found";
      return false;
    }
  }

  {
    std::lock_guard lock(media::CodecLock());
    result = media::lib::avformat_find_stream_info(context, nullptr);
  }
  if (result < 0 && s.Verbose >= 0) {
    const std::string text = Format("%s: could not find codec parameters", fileName.c_str());
    Log(media::llVerbose, text);
    lastErrorText_ = text;
    return false;
  }

  std::int64_t timestamp = s.StartTime;
  if (context->start_time != AV_NOPTS_VALUE) timestamp += context->start_time;
  if (s.StartTime != 0) {
    if (media::lib::av_seek_frame(context, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 &&
        s.Verbose > 0)
      Log(media::llVerbose, Format("%s: could not seek to position %0.3f", fileName.c_str(),
                                   static_cast<double>(timestamp) / 1000000.0));
  }
  s.StartTime = 0;

  for (unsigned i = 0; i < context->nb_streams; ++i) {
    AVStream* stream = context->streams[i];
    const AVCodecParameters* par = stream->codecpar;
    if (par->codec_type < AVMEDIA_TYPE_UNKNOWN || par->codec_type > AVMEDIA_TYPE_ATTACHMENT)
      throw FFmpegException("invalid codec_type");
    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        const AVRational rate = stream->r_frame_rate;
        if (rate.num > 0 && stream->avg_frame_rate.num > 0 && s.Verbose >= 0 &&
            (rate.num != stream->avg_frame_rate.num || rate.den != stream->avg_frame_rate.den)) {
          const AVRational codecRate = stream->avg_frame_rate;
          // A fixed text of the program ("Seems stream ..."), worded as it stands.
          Log(media::llInfo,
              Format("Seems stream %d codec frame rate differs from container frame rate: %2.2f "
                     "(%d/%d) -> %2.2f (%d/%d)",
                     static_cast<int>(i), static_cast<double>(codecRate.num) / codecRate.den,
                     codecRate.num, codecRate.den, static_cast<double>(rate.num) / rate.den,
                     rate.num, rate.den));
        }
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

  const int index = InputFileCount();
  std::int64_t offset = s.InputTSOffset;
  if (!s.CopyTS) offset -= timestamp;
  if (s.Verbose >= 0) media::lib::av_dump_format(context, index, libraryName.c_str(), 0);

  forcedDecoders_.push_back({forced[0], forced[1], forced[2]});
  inputTsOffsets_.push_back(offset);
  AddInputFile(std::move(input));
  return true;
}

}  // namespace engine
