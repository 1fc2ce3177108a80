// Creating the output files of a task and their streams.
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "engine/FFmpegUtils.h"
#include "engine/options/LegacyNames.h"
#include "engine/transcode/FFmpegTranscoderState.h"
#include "media/FFmpegLogger.h"
#include "media/UnicodeProtocol.h"
#include "platform/OutputFiles.h"
#include "platform/ScopeGuard.h"

namespace engine {
namespace {

// Gives the pixel (sample) aspect ratio from the frame aspect ratio as a fraction whose terms are
// at most 255. For 16:9 at 720x576 it is 1.778 * 576 / 720 ≈ 1.42. With no size known, the picture
// is taken as 4:3, so an aspect of 4/3 gives 1:1.
AVRational sampleAspect(float aspect, int width, int height) {
  const double value =
      width * height == 0 ? aspect * 3.0 / 4.0 : static_cast<double>(aspect) * height / width;
  return media::lib::av_d2q(value, 255);
}

// Tells whether any input has a stream of the given type. With firstOnly, only the first input is
// searched, and with no inputs the answer is false.
bool inputsHaveKind(const TCustomFFmpeg& task, AVMediaType type, bool firstOnly) {
  const int count = firstOnly ? std::min(1, task.InputFileCount()) : task.InputFileCount();
  for (int i = 0; i < count; ++i) {
    const AVFormatContext* input = task.InputFile(i);
    for (unsigned k = 0; k < input->nb_streams; ++k) {
      const int kind = input->streams[k]->codecpar->codec_type;
      // Any codec_type outside the enum's range, from UNKNOWN to ATTACHMENT, stops the whole setup
      // rather than being skipped.
      if (kind < AVMEDIA_TYPE_UNKNOWN || kind > AVMEDIA_TYPE_ATTACHMENT)
        // Fixed text of the program, named after the check as it stands.
        throw FFmpegException(
            "check_audio_video_sub_inputs fail: invalid codec_type of input file");
      // A cover picture is no picture stream to convert.
      if (kind == type && !IsAttachedPicture(input->streams[k])) return true;
    }
  }
  return false;
}

// Parses "start,end,q/start,end,q..." into the encoder's override table.
void setRateControlOverride(AVCodecContext* codec, const std::string& text) {
  // An example: "0,100,2/101,200,-50" gives two entries. Frames 0–100 get qscale 2 with factor
  // 1.0, and frames 101–200 get qscale 0 with quality_factor 0.5.
  std::vector<RcOverride> entries;
  std::size_t at = 0;
  // An empty item, as from empty text or a trailing "/", makes sscanf return less than 3, and the
  // whole string is refused.
  while (at <= text.size()) {
    const auto slash = text.find('/', at);
    const std::string item =
        text.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    int start = 0, end = 0, q = 0;
    char extra = 0;
    // The extra %c catches trailing junk: "1,2,3x" yields 4 fields and is refused.
    if (std::sscanf(item.c_str(), "%d,%d,%d%c", &start, &end, &q, &extra) != 3)
      throw FFmpegException("error parsing rc_override");
    RcOverride entry{};
    entry.start_frame = start;
    entry.end_frame = end;
    // A zero q falls to the negative branch and gives quality_factor 0.
    if (q > 0) {
      entry.qscale = q;
      entry.quality_factor = 1.0f;
    } else {
      entry.qscale = 0;
      entry.quality_factor = -q / 100.0f;
    }
    entries.push_back(entry);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  // The loop either throws or adds at least one entry, so the table is never empty. It is
  // allocated with the library's allocator because the codec context keeps the pointer.
  auto* table =
      static_cast<RcOverride*>(media::lib::av_malloc_array(entries.size(), sizeof(RcOverride)));
  if (!table) throw FFmpegException("Out of memory");
  std::memcpy(table, entries.data(), entries.size() * sizeof(RcOverride));
  codec->rc_override = table;
  codec->rc_override_count = static_cast<int>(entries.size());
}

// Copies the 64 entries of an 8x8 matrix into memory from the library's allocator, for a codec
// context's intra_matrix or inter_matrix.
std::uint16_t* copyMatrix(const TQuantMatrix& matrix) {
  auto* copy = static_cast<std::uint16_t*>(media::lib::av_malloc(sizeof(std::uint16_t) * 64));
  if (!copy) throw FFmpegException("Out of memory");
  std::memcpy(copy, matrix.data(), sizeof(std::uint16_t) * 64);
  return copy;
}

// The container: the format the options forced ("f"), else the one the
// file name's extension names; null with the reason in `error`.
const AVOutputFormat* ChooseOutputFormat(const std::string& forced, const std::string& fileName,
                                         std::string& error) {
  // A forced format wins outright. If the name is unknown, the file's extension is not tried as a
  // fallback.
  if (!forced.empty()) {
    const AVOutputFormat* format = media::lib::av_guess_format(forced.c_str(), nullptr, nullptr);
    if (!format)
      error =
          Format("Requested output format '%s' is not a suitable output format", forced.c_str());
    return format;
  }
  const AVOutputFormat* format = media::lib::av_guess_format(nullptr, fileName.c_str(), nullptr);
  if (!format) error = Format("Unable to find a suitable output format for '%s'", fileName.c_str());
  return format;
}

// The kinds of stream an output gets: those its container or the options ask
// for and the inputs have, less those the options turn off.
struct TStreamKinds {
  bool Video = false;
  bool Audio = false;
  bool Subtitle = false;
};
// A container that names a video codec, fed only by audio inputs, gets no video stream, because
// the inputs must also have the kind. With join, only the first input is looked at. The Disable
// flags win over copy and codec names alike.
TStreamKinds StreamsToWrite(const TCustomFFmpeg& task, const TOptionSettings& s,
                            const AVOutputFormat* format, bool join) {
  // Audio formats that carry a cover picture (MP3's PNG) name an image codec
  // as their video codec: that is no default for converting video.
  const bool defaultVideo =
      format->video_codec != AV_CODEC_ID_NONE && format->video_codec != AV_CODEC_ID_PNG;
  TStreamKinds kinds;
  kinds.Video = s.VideoStreamCopy || defaultVideo || !s.VideoCodecName.empty();
  kinds.Audio =
      s.AudioStreamCopy || format->audio_codec != AV_CODEC_ID_NONE || !s.AudioCodecName.empty();
  kinds.Subtitle = s.SubtitleStreamCopy || format->subtitle_codec != AV_CODEC_ID_NONE ||
                   !s.SubtitleCodecName.empty();
  // With no inputs, the container's codecs and the options alone decide.
  if (task.InputFileCount() > 0) {
    kinds.Video = kinds.Video && inputsHaveKind(task, AVMEDIA_TYPE_VIDEO, join);
    kinds.Audio = kinds.Audio && inputsHaveKind(task, AVMEDIA_TYPE_AUDIO, join);
    kinds.Subtitle = kinds.Subtitle && inputsHaveKind(task, AVMEDIA_TYPE_SUBTITLE, join);
  }
  if (s.AudioDisable) kinds.Audio = false;
  if (s.VideoDisable) kinds.Video = false;
  if (s.SubtitleDisable) kinds.Subtitle = false;
  return kinds;
}

// The recording time and the options' tags, taken for this output.
void SetOutputMetadata(AVFormatContext* output, TOptionSettings& s) {
  // RecordingTimestamp is taken as seconds since the epoch and written in UTC, with zero
  // microseconds. The text needs 27 characters plus the terminator, so it fits the buffer.
  if (s.RecordingTimestamp != 0) {
    std::time_t time = static_cast<std::time_t>(s.RecordingTimestamp);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    media::lib::av_dict_set(&output->metadata, "creation_time", text, 0);
  }
  // Flags 0 make av_dict_set replace an existing key. Walking backwards leaves the front-most
  // value of a repeated key in place.
  for (auto it = s.Metadata.rbegin(); it != s.Metadata.rend(); ++it)
    media::lib::av_dict_set(&output->metadata, it->first.c_str(), it->second.c_str(), 0);
  // Cleared so the tags go to this output only.
  s.Metadata.clear();
}

// Opens the file the output is written to: a temporary name beside the
// final one until it is finished, so that no half-written file ever carries
// the final name. 0, or the library's error code.
int OpenOutputWriting(TOutputFileHolder& holder, const std::string& fileName) {
  // Create returns an errno-style code, which AVERROR turns into the library's negative form.
  if (const int error = holder.Temporary.Create(fileName); error != 0) return AVERROR(error);
  std::string writeName;
  try {
    // A write name that cannot be converted to the library's form is reported as too long.
    writeName = media::ToLibraryName(holder.Temporary.WriteName());
  } catch (const std::exception&) {
    return AVERROR(ENAMETOOLONG);
  }
  const int result = media::LibraryIO::Open(writeName, AVIO_FLAG_WRITE, holder.IO);
  if (result < 0) return result;
  // The format context borrows the I/O context that the holder owns.
  holder.Context->pb = holder.IO->context();
  return 0;
}

}  // namespace

// The format context, whose pb may point into IO, is released first, so it never holds a pointer
// to a freed I/O context.
TOutputFileHolder::~TOutputFileHolder() {
  Context.reset();
  IO.reset();
}

// The trailer is written at most once, and only after a header. The flush runs even without a
// trailer, and an I/O error is reported only if the trailer itself succeeded.
int TOutputFileHolder::WriteTrailer() {
  int result = 0;
  if (HeaderWritten && !TrailerWritten) {
    TrailerWritten = true;
    result = media::lib::av_write_trailer(Context.get());
  }
  // pb is null for formats that need no file and after Close.
  if (AVIOContext* pb = Context->pb) {
    media::lib::avio_flush(pb);
    if (result >= 0 && pb->error < 0) result = pb->error;
  }
  return result;
}

// Without IO, as for a format that needs no file or after an earlier Close, there is nothing to
// close and 0 comes back. pb is cleared so the context keeps no dangling pointer. Closed records
// success only.
int TOutputFileHolder::Close() {
  if (!IO) return 0;
  const int result = IO->Close();
  Context->pb = nullptr;
  IO.reset();
  Closed = result >= 0;
  return result;
}

// -1 when output goes straight to its final name, when there is no write name, or when the write
// name is missing or is not a regular file.
std::int64_t TOutputFileHolder::WrittenSize() const {
  if (Temporary.Direct() || Temporary.WriteName().empty()) return -1;
  struct stat status {};
  if (::stat(Temporary.WriteName().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<std::int64_t>(status.st_size);
}

int TFFmpeg::OutputFileCount() const {
  return static_cast<int>(outputEntries_.size());
}

// Applies to the most recently opened output. With no output yet, it does nothing.
void TFFmpeg::KeepExistingFiles(std::function<std::string(const std::string& taken)> nextFreeName) {
  if (outputEntries_.empty()) return;
  TOutputFileHolder& file = *outputEntries_.back().File;
  file.KeepExisting = true;
  file.NextFreeName = std::move(nextFreeName);
}

// An index out of range gives nullptr rather than throwing.
AVFormatContext* TFFmpeg::OutputFile(int index) const {
  return index >= 0 && index < OutputFileCount() ? outputEntries_[index].Context() : nullptr;
}

// Any kind other than the three listed adds no stream.
void TFFmpeg::NewStream(TStreamKind kind, int outputIndex) {
  switch (kind) {
    case skVideo:
      NewVideoStream(outputIndex);
      break;
    case skAudio:
      NewAudioStream(outputIndex);
      break;
    case skSubtitle:
      NewSubtitleStream(outputIndex);
      break;
    default:
      break;
  }
}

// Returns the new number of outputs (1 for the first), or -1 with lastErrorText_ set. It throws if
// the context cannot be allocated or if join is asked with several inputs. The per-output options
// it reads (format, tags, stream ids) are consumed here.
int TFFmpeg::OpenOutputFile(const std::string& fileName, bool join) {
  TOptionSettings& s = Settings();
  // The source is never written, whatever the spelling of the names.
  for (int i = 0; i < InputFileCount(); ++i) {
    if (platform::IsSameFile(fileName, InputFileName(i))) {
      lastErrorText_ = SameFileText(fileName, InputFileName(i));
      return -1;
    }
  }
  std::string libraryName;
  try {
    libraryName = media::ToLibraryName(fileName);
  } catch (const std::exception& e) {
    lastErrorText_ = e.what();
    return -1;
  }

  const AVOutputFormat* format = ChooseOutputFormat(s.FileFormat, fileName, lastErrorText_);
  // Cleared before the check, so a refused format does not carry over to the next output.
  s.FileFormat.clear();
  if (!format) return -1;

  AVFormatContext* raw = nullptr;
  if (media::lib::avformat_alloc_output_context2(&raw, format, nullptr, libraryName.c_str()) < 0 ||
      !raw)
    throw FFmpegException("avformat_alloc_context failed");
  auto holder = std::make_shared<TOutputFileHolder>();
  holder->Context.reset(raw);
  holder->FileName = fileName;

  // Thrown before the entry is added, so the holder is simply released.
  if (join && InputFileCount() > 1)
    throw FFmpegException("Joining several inputs into one output file is not supported");
  const TStreamKinds kinds = StreamsToWrite(*this, s, format, join);

  TOutputEntry entry;
  entry.File = holder;
  // Any video filter text makes this output's video streams use the filter graph (see
  // NewVideoStream).
  entry.FilterGraph = !s.VFilters.empty();
  outputEntries_.push_back(std::move(entry));
  const int index = OutputFileCount() - 1;
  // Until the output is complete, a failure takes its entry and streams back out.
  platform::ScopeGuard removeEntry([&] {
    for (TOutputStream* stream : outputEntries_.back().Streams) {
      for (auto it = outputStreams_.begin(); it != outputStreams_.end(); ++it)
        if (it->get() == stream) {
          outputStreams_.erase(it);
          break;
        }
    }
    outputEntries_.pop_back();
  });

  // Records which step was running, so an exception names its stage in the error text.
  const char* stage = "new_video_stream";
  try {
    if (kinds.Video) NewVideoStream(index);
    stage = "new_audio_stream";
    if (kinds.Audio) NewAudioStream(index);
    stage = "new_subtitle_stream";
    if (kinds.Subtitle) NewSubtitleStream(index);
  } catch (const std::exception& e) {
    // A fixed text of the program: the stage's name, then "fail".
    lastErrorText_ = Format("%s fail: %s", stage, e.what());
    return -1;
  }

  SetOutputMetadata(raw, s);

  // Formats that write one file per picture need a number pattern in the name: "img%03d.png"
  // passes, and "img.png" is refused.
  if ((format->flags & AVFMT_NEEDNUMBER) &&
      !media::lib::av_filename_number_test(libraryName.c_str())) {
    lastErrorText_ = fileName + ": Number syntax expected in filename";
    return -1;
  }
  // Formats flagged NOFILE do their own I/O, so no file is opened for them.
  if (!(format->flags & AVFMT_NOFILE)) {
    if (const int result = OpenOutputWriting(*holder, fileName); result < 0) {
      lastErrorText_ = ErrorText(fileName, result);
      return -1;
    }
  }
  // MuxMaxDelay is in seconds and max_delay is in microseconds: 0.7 becomes 700000.
  raw->max_delay = static_cast<int>(s.MuxMaxDelay * 1000000);
  // The loop option is set only when asked (0 or more) and only if the muxer has private options
  // to receive it.
  if (s.LoopOutput >= 0 && raw->priv_data)
    media::lib::av_opt_set_int(raw->priv_data, "loop", s.LoopOutput, 0);
  CopyOptions(FormatOptionContext(), raw, AV_OPT_FLAG_ENCODING_PARAM);
  // The stream ids have now been given to this output's streams, so they are cleared for the next
  // output.
  s.StreamIdMap.fill(0);
  removeEntry.Dismiss();
  return OutputFileCount();
}

// The stream's Index is its position in the output file. The record is owned by outputStreams_,
// while the entry keeps only a pointer, which the removal guard in OpenOutputFile relies on.
TOutputStream& TFFmpeg::CreateOutputStream(int outputIndex, AVMediaType type) {
  if (outputIndex < 0 || outputIndex >= OutputFileCount())
    throw FFmpegException("At least one output file must be specified");
  TOutputEntry& entry = outputEntries_[outputIndex];
  AVFormatContext* output = entry.Context();
  AVStream* stream = media::lib::avformat_new_stream(output, nullptr);
  if (!stream) throw FFmpegException("Could not alloc stream");
  const int index = static_cast<int>(output->nb_streams) - 1;
  // A zero in StreamIdMap means no id was asked for, and the library's id stays. Streams at
  // kMaxStreams or beyond are never looked up.
  if (index < kMaxStreams && Settings().StreamIdMap[index])
    stream->id = Settings().StreamIdMap[index];
  stream->codecpar->codec_type = type;
  auto record = std::make_unique<TOutputStream>();
  record->FileIndex = outputIndex;
  record->Index = index;
  record->Stream = stream;
  TOutputStream& result = *record;
  entry.Streams.push_back(record.get());
  outputStreams_.push_back(std::move(record));
  return result;
}

// Turns the queued filter names into contexts on the stream, in chain order. The chain is emptied
// afterwards, so the filters apply to this stream only.
void TFFmpeg::AttachBitstreamFilters(TOutputStream& stream,
                                     std::vector<TBitstreamFilterEntry>& chain) {
  for (const TBitstreamFilterEntry& chainItem : chain) {
    const AVBitStreamFilter* filter = media::lib::av_bsf_get_by_name(chainItem.Name.c_str());
    if (!filter)
      throw FFmpegException(Format("Unknown bitstream filter %s", chainItem.Name.c_str()));
    AVBSFContext* context = nullptr;
    if (media::lib::av_bsf_alloc(filter, &context) < 0) throw FFmpegException("Out of memory");
    // Taken into ownership at once, so a later throw frees the context.
    media::BsfContextPtr owned(context);
    // The arguments are read as "key=value:key=value" and set on the filter's private options.
    if (!chainItem.Arguments.empty() && context->priv_data) {
      AVDictionary* options = nullptr;
      if (media::lib::av_dict_parse_string(&options, chainItem.Arguments.c_str(), "=", ":", 0) >= 0)
        media::lib::av_opt_set_dict2(context->priv_data, &options, 0);
      media::lib::av_dict_free(&options);
    }
    stream.BitstreamFilters.push_back(std::move(owned));
    stream.BitstreamFilterNames.push_back(chainItem.Name);
  }
  chain.clear();
}

// A named encoder is looked up and recorded in out.EncoderCodec. Otherwise the codec is guessed
// from the container and file name, and EncoderCodec is left as it was.
const AVCodec* TFFmpeg::ChooseEncoder(TOutputStream& out, const std::string& name, AVMediaType type,
                                      TStreamKind kind) {
  if (!name.empty()) {
    out.EncoderCodec = FindCodecByName(CurrentEncoderName(name), type, true, kind);
    return out.EncoderCodec;
  }
  const AVFormatContext* output = outputEntries_[out.FileIndex].Context();
  const AVCodecID id =
      media::lib::av_guess_codec(output->oformat, nullptr, output->url, nullptr, type);
  const AVCodec* codec = media::lib::avcodec_find_encoder(id);
  if (!codec)
    throw FFmpegException(Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                                 static_cast<int>(id), out.FileIndex, out.Index,
                                 MediaTypeName(type).c_str()));
  return codec;
}

// VideoGlobalHeader bit 1 forces global headers and bit 2 asks for local headers. At 0 the
// container decides. At 2 no global header is set even if the container wants one, and 3 sets
// both. Audio streams follow only the container.
void TFFmpeg::SetGlobalHeader(AVCodecContext* codec, const AVFormatContext* output, bool video) {
  const int global = Settings().VideoGlobalHeader;
  const bool formatWants = (output->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  if (!video) {
    if (formatWants) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return;
  }
  if ((global & 1) || (global == 0 && formatWants)) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (AVCodecContext* options = CodecOptionContext(skVideo))
      options->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (global & 2) {
    codec->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    if (AVCodecContext* options = CodecOptionContext(skVideo))
      options->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }
}

// Reads the pending video options and resets the per-stream ones at the end, so the next video
// stream starts from defaults. Copy streams get only their aspect ratio here.
void TFFmpeg::NewVideoStream(int outputIndex) {
  TOptionSettings& s = Settings();
  TOutputStream& out = CreateOutputStream(outputIndex, AVMEDIA_TYPE_VIDEO);
  AVFormatContext* output = outputEntries_[outputIndex].Context();
  AttachBitstreamFilters(out, s.VideoBitstreamFilters);
  out.UseFilterGraph = outputEntries_[outputIndex].FilterGraph;

  if (s.VideoStreamCopy) {
    out.StreamCopy = true;
    out.Stream->sample_aspect_ratio = sampleAspect(s.FrameAspectRatio, s.FrameWidth, s.FrameHeight);
    out.Stream->codecpar->sample_aspect_ratio = out.Stream->sample_aspect_ratio;
  } else {
    const AVCodec* codec = ChooseEncoder(out, s.VideoCodecName, AVMEDIA_TYPE_VIDEO, skVideo);
    out.Encoder.reset(media::lib::avcodec_alloc_context3(codec));
    AVCodecContext* c = out.Encoder.get();
    if (!c) throw FFmpegException("avcodec_alloc_context failed");
    CopyOptions(CodecOptionContext(skVideo), c,
                AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
    if (s.VideoCodecTag) c->codec_tag = s.VideoCodecTag;
    SetGlobalHeader(c, output, true);
    c->thread_count = s.ThreadCount;

    // With no rate asked, 25 fps is used. Unless ForceFPS is set, an encoder with a fixed list
    // gets its nearest rate. The time base is the inverse: 30000/1001 gives 1001/30000.
    AVRational rate = s.FrameRate.num ? s.FrameRate : AVRational{25, 1};
    if (codec->supported_framerates && !s.ForceFPS)
      rate = codec->supported_framerates[media::lib::av_find_nearest_q_idx(
          rate, codec->supported_framerates)];
    c->time_base = AVRational{rate.den, rate.num};
    c->framerate = rate;
    out.Stream->avg_frame_rate = rate;
    c->width = s.FrameWidth;
    c->height = s.FrameHeight;
    c->sample_aspect_ratio = sampleAspect(s.FrameAspectRatio, s.FrameWidth, s.FrameHeight);
    out.Stream->sample_aspect_ratio = c->sample_aspect_ratio;
    // FramePixFmt -1 is AV_PIX_FMT_NONE. It matches no supported format, so the encoder's first
    // listed format is used.
    c->pix_fmt = static_cast<AVPixelFormat>(s.FramePixFmt);
    if (codec->pix_fmts) {
      bool supported = false;
      for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        supported = supported || *f == c->pix_fmt;
      // MJPEG keeps yuv420p or yuv422p when strict compliance is below normal, although its list
      // does not name them.
      const bool mjpegException =
          codec->id == AV_CODEC_ID_MJPEG && c->strict_std_compliance < 0 &&
          (c->pix_fmt == AV_PIX_FMT_YUV420P || c->pix_fmt == AV_PIX_FMT_YUV422P);
      if (!supported && !mjpegException) c->pix_fmt = codec->pix_fmts[0];
      // DV at 25 Mbit/s carries 525-line pictures in 4:1:1 only.
      if (codec->id == AV_CODEC_ID_DVVIDEO && c->height == 480 && c->pix_fmt == AV_PIX_FMT_YUV420P)
        c->pix_fmt = AV_PIX_FMT_YUV411P;
    }
    if (s.IntraOnly) c->gop_size = 0;
    // global_quality is in lambda units: qscale 3 gives 3 * FF_QP2LAMBDA. SameQuality with qscale
    // 0 sets the flag with a quality of 0.
    if (s.VideoQScale != 0 || s.SameQuality) {
      c->flags |= AV_CODEC_FLAG_QSCALE;
      out.StreamQuality = FF_QP2LAMBDA * s.VideoQScale;
      c->global_quality = static_cast<int>(out.StreamQuality);
    }
    if (s.IntraMatrix) c->intra_matrix = copyMatrix(*s.IntraMatrix);
    if (s.InterMatrix) c->inter_matrix = copyMatrix(*s.InterMatrix);
    if (!s.VideoRCOverride.empty()) setRateControlOverride(c, s.VideoRCOverride);
    // An unset initial occupancy becomes three quarters of the buffer: 1835008 gives 1376256. A
    // zero buffer leaves it at 0.
    if (c->rc_initial_buffer_occupancy == 0)
      c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
    // Precision is given in bits, and the codec wants the excess over 8: 10 gives 2.
    c->intra_dc_precision = s.IntraDCPrecision - 8;
    if (s.DoPSNR) c->flags |= AV_CODEC_FLAG_PSNR;
    if (s.DoPass == 1) c->flags |= AV_CODEC_FLAG_PASS1;
    if (s.DoPass == 2) c->flags |= AV_CODEC_FLAG_PASS2;
    out.Stream->codecpar->codec_id = codec->id;
  }
  if (!s.VideoLanguage.empty()) {
    media::lib::av_dict_set(&out.Stream->metadata, "language", s.VideoLanguage.c_str(), 0);
    s.VideoLanguage.clear();
  }
  // Resets the per-stream video options. VideoDisable is reset as well, so it affects only one
  // output.
  s.VideoDisable = false;
  s.VideoCodecName.clear();
  s.VideoStreamCopy = false;
  s.FramePixFmt = -1;
}

// Copy streams get only a default layout for the channel count and the sample rate. Encoded
// streams get the layout, format and rate negotiated against the encoder's lists.
void TFFmpeg::NewAudioStream(int outputIndex) {
  TOptionSettings& s = Settings();
  TOutputStream& out = CreateOutputStream(outputIndex, AVMEDIA_TYPE_AUDIO);
  AVFormatContext* output = outputEntries_[outputIndex].Context();
  AttachBitstreamFilters(out, s.AudioBitstreamFilters);

  if (s.AudioStreamCopy) {
    out.StreamCopy = true;
    media::lib::av_channel_layout_default(&out.Stream->codecpar->ch_layout, s.AudioChannels);
    out.Stream->codecpar->sample_rate = s.AudioSampleRate;
  } else {
    const AVCodec* codec = ChooseEncoder(out, s.AudioCodecName, AVMEDIA_TYPE_AUDIO, skAudio);
    out.Encoder.reset(media::lib::avcodec_alloc_context3(codec));
    AVCodecContext* c = out.Encoder.get();
    if (!c) throw FFmpegException("avcodec_alloc_context failed");
    CopyOptions(CodecOptionContext(skAudio), c,
                AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
    if (s.AudioCodecTag) c->codec_tag = s.AudioCodecTag;
    SetGlobalHeader(c, output, false);
    c->thread_count = s.ThreadCount;
    // -99999 or below means no audio quality was given.
    if (s.AudioQScale > -99999.0f) {
      c->flags |= AV_CODEC_FLAG_QSCALE;
      c->global_quality = static_cast<int>(FF_QP2LAMBDA * s.AudioQScale);
    }
    // The context's default layout is released before a new one is set.
    media::lib::av_channel_layout_uninit(&c->ch_layout);
    // The layout mask is used only if its bit count matches the channel count. Mask 0x3 with 2
    // channels is used as given, but with 6 channels the default 6-channel layout is used.
    if (s.AudioChannelLayout && __builtin_popcountll(s.AudioChannelLayout) == s.AudioChannels)
      media::lib::av_channel_layout_from_mask(&c->ch_layout, s.AudioChannelLayout);
    else
      media::lib::av_channel_layout_default(&c->ch_layout, s.AudioChannels);
    // A negative AudioSampleFmt means none was asked for, and S16 is used.
    c->sample_fmt =
        s.AudioSampleFmt >= 0 ? static_cast<AVSampleFormat>(s.AudioSampleFmt) : AV_SAMPLE_FMT_S16;
    if (codec->sample_fmts) {
      bool supported = false;
      for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        supported = supported || *f == c->sample_fmt;
      if (!supported) c->sample_fmt = codec->sample_fmts[0];
    }
    c->sample_rate = s.AudioSampleRate;
    // The list ends at 0, and on a tie the earlier rate stays. Asking 44100 from {48000, 32000}
    // gives 48000, since 3900 is less than 12100, and logs a warning.
    if (codec->supported_samplerates) {
      int best = codec->supported_samplerates[0];
      for (const int* r = codec->supported_samplerates; *r; ++r)
        if (std::abs(*r - c->sample_rate) < std::abs(best - c->sample_rate)) best = *r;
      if (best != c->sample_rate) {
        Log(media::llWarning,
            Format("Requested sampling rate unsupported using closest supported (%d)", best));
        c->sample_rate = best;
      }
    }
    // One tick per sample.
    c->time_base = AVRational{1, c->sample_rate};
    out.Stream->codecpar->codec_id = codec->id;
  }
  if (!s.AudioLanguage.empty()) {
    media::lib::av_dict_set(&out.Stream->metadata, "language", s.AudioLanguage.c_str(), 0);
    s.AudioLanguage.clear();
  }
  s.AudioDisable = false;
  s.AudioCodecName.clear();
  s.AudioStreamCopy = false;
}

// Unlike video and audio, a named subtitle codec is looked up as given, without
// CurrentEncoderName. If no codec is found from the name or the container, the stream gets no
// encoder and no codec id.
void TFFmpeg::NewSubtitleStream(int outputIndex) {
  TOptionSettings& s = Settings();
  TOutputStream& out = CreateOutputStream(outputIndex, AVMEDIA_TYPE_SUBTITLE);
  AVFormatContext* output = outputEntries_[outputIndex].Context();
  AttachBitstreamFilters(out, s.SubtitleBitstreamFilters);
  if (s.SubtitleStreamCopy) {
    out.StreamCopy = true;
  } else {
    const AVCodec* codec = nullptr;
    if (!s.SubtitleCodecName.empty()) {
      codec = FindCodecByName(s.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, true, skSubtitle);
      out.EncoderCodec = codec;
    } else {
      codec = media::lib::avcodec_find_encoder(output->oformat->subtitle_codec);
    }
    if (codec) {
      out.Encoder.reset(media::lib::avcodec_alloc_context3(codec));
      if (!out.Encoder) throw FFmpegException("avcodec_alloc_context failed");
      CopyOptions(CodecOptionContext(skSubtitle), out.Encoder.get(),
                  AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_SUBTITLE_PARAM);
      if (s.SubtitleCodecTag) out.Encoder->codec_tag = s.SubtitleCodecTag;
      out.Encoder->time_base = AVRational{1, AV_TIME_BASE};  // subtitle times are in µs
      out.Stream->codecpar->codec_id = codec->id;
    }
  }
  if (!s.SubtitleLanguage.empty()) {
    media::lib::av_dict_set(&out.Stream->metadata, "language", s.SubtitleLanguage.c_str(), 0);
    s.SubtitleLanguage.clear();
  }
  s.SubtitleDisable = false;
  s.SubtitleCodecName.clear();
  s.SubtitleStreamCopy = false;
}

}  // namespace engine
