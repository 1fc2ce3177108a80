/*
 * Opens media files through avformat, or takes a context opened elsewhere, and answers questions
 * about the file and its streams from it. After every open, attach or close, RecomputeFields
 * caches the size, stream counts and first stream of each kind, and then calls the
 * FieldsRecomputed hook. Close always runs the BeforeClose hook, then CloseContext, then the
 * recompute. TAVProbe uses the two hooks to drop its decoder context and decoding state and to
 * derive the default stream and the input start time. The query methods report "file not loaded."
 * and return empty values while no context is held.
 */
#include "media/AVProbe.h"

#include <sys/stat.h>

#include <mutex>
#include <stdexcept>

#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "media/LibraryIO.h"
#include "media/ProbeCodec.h"
#include "media/ProbeText.h"
#include "media/UnicodeProtocol.h"

// Lets the probe compare library time stamps with its own "no time stamp" value.
static_assert(media::kNoPtsValue == AV_NOPTS_VALUE, "one value for \"no time stamp\"");

namespace media {
namespace {

// Target time base for av_rescale_q when stream times are given in microseconds.
const AVRational kMicroseconds{1, 1000000};

// Opens the input with the non-blocking flag set on a context of our own.
// Addresses of the program's own protocols go through OpenFormatInput,
// which needs a context it allocates itself; the flag is set right after.
int OpenInput(AVFormatContext*& context, const std::string& address, const AVInputFormat* format,
              std::unique_ptr<LibraryIO>& io) {
  // Cleared first so that a failed open never leaves an old pointer behind.
  context = nullptr;
  if (FindProtocolFor(address)) {
    const int result = OpenFormatInput(&context, address, format, nullptr, io);
    // The flag is set only when the open succeeded.
    if (result >= 0) context->flags |= AVFMT_FLAG_NONBLOCK;
    return result;
  }
  context = lib::avformat_alloc_context();
  if (!context) return AVERROR(ENOMEM);
  context->flags |= AVFMT_FLAG_NONBLOCK;
  // On failure the context is freed and the pointer cleared.
  return lib::avformat_open_input(&context, address.c_str(), format, nullptr);
}

std::string MetadataValue(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* entry = lib::av_dict_get(metadata, key, nullptr, 0);
  // Without AV_DICT_MATCH_CASE the key matches regardless of case; a missing key or a null value
  // gives an empty string.
  return entry && entry->value ? entry->value : "";
}

}  // namespace

TCustomAVProbe::TCustomAVProbe() = default;

// Calls CloseContext, not Close. Inside a base destructor a virtual call would not reach a derived
// BeforeClose, so TAVProbe's destructor runs its own.
TCustomAVProbe::~TCustomAVProbe() {
  CloseContext();
}

void TCustomAVProbe::Report(int libraryLevel, const std::string& text) {
  lastErrorMessage_ = text;
  FFLogger().Log(this, LogLevelOfLibraryLevel(libraryLevel), text);
}

bool TCustomAVProbe::CheckLoaded() {
  if (formatContext_) return true;
  Report(AV_LOG_WARNING, "file not loaded.");
  return false;
}

void TCustomAVProbe::CheckLibraries() const {
  const TFFmpegLoader& loader = FFLoader();
  // Checked in a fixed order; the first missing library names the exception.
  if (!loader.LibLoaded(TLibraryKind::LibAVCodec))
    throw std::runtime_error("LibAVCodec not loaded.");
  if (!loader.LibLoaded(TLibraryKind::LibAVFormat))
    throw std::runtime_error("LibAVFormat not loaded.");
  if (!loader.LibLoaded(TLibraryKind::LibAVUtil)) throw std::runtime_error("LibAVUtil not loaded.");
  if (!loader.LibLoaded(TLibraryKind::LibSwScale))
    throw std::runtime_error("LibSwScale not loaded.");
}

bool TCustomAVProbe::LoadFile(const std::string& fileName, const std::string& formatName) {
  CheckLibraries();
  // Any earlier file is closed first, so a failed load always leaves the probe empty.
  Close();

  const AVInputFormat* format = nullptr;
  if (!formatName.empty()) {
    format = lib::av_find_input_format(formatName.c_str());
    if (!format) {
      // Only LastErrorMessage is set here; nothing is logged.
      lastErrorMessage_ = "Unknown input format: " + formatName;
      return false;
    }
  }

  int result = 0;
  try {
    result = OpenInput(formatContext_, ToLibraryName(fileName), format, io_);
  } catch (const std::length_error&) {
    // A name too long to convert is reported like any other failed open.
    result = AVERROR(ENAMETOOLONG);
  }
  if (result < 0) {
    // ownsContext_ is still false after the earlier Close, so the Close below frees nothing; it
    // only resets the fields and runs the hook.
    formatContext_ = nullptr;
    io_.reset();
    Report(AV_LOG_ERROR, fileName + ": " + OpenErrorMessage(result));
    Close();
    return false;
  }
  // Ownership is taken only once the open has succeeded, so only contexts this probe opened are
  // closed by it.
  ownsContext_ = true;

  {
    // Probing the stream parameters runs with CodecLock held, serialised with every other holder
    // of that lock.
    std::lock_guard lock(CodecLock());
    result = lib::avformat_find_stream_info(formatContext_, nullptr);
  }
  if (result < 0) {
    lastErrorMessage_ = fileName + ": could not find codec parameters";
    Close();
    return false;
  }

  // CloseContext clears the format name, so it is stored after the fields are recomputed.
  RecomputeFields();
  inputFormatName_ = formatName;
  return true;
}

void TCustomAVProbe::AttachContext(AVFormatContext* context) {
  CheckLibraries();
  Close();
  // The context must already be open, because RecomputeFields reads its streams at once; io_ stays
  // empty for an attached context.
  formatContext_ = context;
  ownsContext_ = false;
  RecomputeFields();
}

void TCustomAVProbe::Close() {
  BeforeClose();
  CloseContext();
  RecomputeFields();
}

void TCustomAVProbe::CloseContext() {
  inputFormatName_.clear();
  // avformat_close_input also nulls the pointer; an attached context is only forgotten.
  if (formatContext_ && ownsContext_) lib::avformat_close_input(&formatContext_);
  // The custom byte I/O outlives the context that reads through it.
  io_.reset();
  formatContext_ = nullptr;
  ownsContext_ = false;
}

void TCustomAVProbe::RecomputeFields() {
  fileSize_ = -1;
  streamCount_ = programCount_ = -1;
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
  firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
  if (formatContext_) {
    std::int64_t size = 0;
    // When the I/O layer reports no positive size, the size is taken from stat on the context's
    // URL, and directories are skipped.
    if (formatContext_->pb) size = lib::avio_size(formatContext_->pb);
    if (size <= 0 && formatContext_->url) {
      struct stat status {};
      const std::string name = FromLibraryName(formatContext_->url);
      if (::stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) size = status.st_size;
    }
    fileSize_ = size;

    streamCount_ = static_cast<int>(formatContext_->nb_streams);
    programCount_ = static_cast<int>(formatContext_->nb_programs);
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
    attachedPictureCount_ = 0;
    // The post-increment keeps the first index of each kind. Streams video, audio, video give two
    // video streams with the first at 0 and one audio stream at 1.
    for (int i = 0; i < streamCount_; ++i) {
      switch (formatContext_->streams[i]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
          if (videoStreamCount_++ == 0) firstVideoStream_ = i;
          if (formatContext_->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)
            ++attachedPictureCount_;
          break;
        case AVMEDIA_TYPE_AUDIO:
          if (audioStreamCount_++ == 0) firstAudioStream_ = i;
          break;
        case AVMEDIA_TYPE_SUBTITLE:
          if (subtitleStreamCount_++ == 0) firstSubtitleStream_ = i;
          break;
        default:
          break;
      }
    }
  }
  FieldsRecomputed();
}

std::string TCustomAVProbe::FileName() {
  if (!CheckLoaded()) return {};
  return formatContext_->url ? FromLibraryName(formatContext_->url) : std::string();
}

std::string TCustomAVProbe::FormatName() {
  if (!CheckLoaded()) return {};
  return formatContext_->iformat ? formatContext_->iformat->name : "";
}

// Indexes are checked against the cached stream count before the streams array is read.
bool TCustomAVProbe::IsAudioStream(int index) {
  if (!CheckLoaded()) return false;
  if (index < 0 || index >= streamCount_) {
    Report(AV_LOG_ERROR, StrFormat("stream index #%d is invalid.", index));
    return false;
  }
  return formatContext_->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

bool TCustomAVProbe::IsVideoStream(int index) {
  if (!CheckLoaded()) return false;
  if (index < 0 || index >= streamCount_) {
    Report(AV_LOG_ERROR, StrFormat("stream index #%d is invalid.", index));
    return false;
  }
  return formatContext_->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

bool TCustomAVProbe::GetFileStreamInfo(TFileStreamInfo& info) {
  if (!CheckLoaded()) return false;
  const AVFormatContext* context = formatContext_;
  const AVDictionary* metadata = context->metadata;
  // A missing start or duration becomes -1, not the library's no-value marker.
  info.StartTime = context->start_time == kNoPtsValue ? -1 : context->start_time;
  info.Duration = context->duration == kNoPtsValue ? -1 : context->duration;
  info.BitRate = context->bit_rate;
  // The container's creation time, year and track number live in its metadata.
  info.TimeStamp = ParseCreationTime(MetadataValue(metadata, "creation_time"));
  std::string year = MetadataValue(metadata, "date");
  // "date" is preferred; "year" is read only when "date" is empty.
  if (year.empty()) year = MetadataValue(metadata, "year");
  info.Year = LeadingNumber(year);
  info.Track = LeadingNumber(MetadataValue(metadata, "track"));
  info.Title = MetadataValue(metadata, "title");
  // "artist" is the libraries' generic name for the author.
  info.Author = MetadataValue(metadata, "author");
  if (info.Author.empty()) info.Author = MetadataValue(metadata, "artist");
  info.Copyright = MetadataValue(metadata, "copyright");
  info.Comment = MetadataValue(metadata, "comment");
  info.Album = MetadataValue(metadata, "album");
  info.Genre = MetadataValue(metadata, "genre");
  return true;
}

AVStream* TCustomAVProbe::SelectStream(int index, int mediaType) {
  if (!CheckLoaded()) return nullptr;
  // Any type other than audio is treated as video for the default index and for the messages.
  const bool audio = mediaType == AVMEDIA_TYPE_AUDIO;
  if (index < 0) {
    index = audio ? firstAudioStream_ : firstVideoStream_;
    if (index < 0) {
      Report(AV_LOG_ERROR, audio ? "no audio stream." : "no video stream.");
      return nullptr;
    }
  } else if (index >= streamCount_) {
    Report(AV_LOG_ERROR, StrFormat("stream index #%d is invalid.", index));
    return nullptr;
  }
  // A non-negative index is range-checked above; a negative one was replaced by a first-stream
  // index that RecomputeFields found.
  AVStream* stream = formatContext_->streams[index];
  if (stream->codecpar->codec_type != mediaType) {
    Report(AV_LOG_ERROR,
           StrFormat(audio ? "stream #%d is not audio stream." : "stream #%d is not video stream.",
                     index));
    return nullptr;
  }
  // A zero denominator is corrected in place so that every later
  // computation in this time base is defined.
  if (stream->time_base.den == 0) stream->time_base.den = stream->time_base.num;
  if (stream->time_base.den == 0) stream->time_base.den = 1;
  return stream;
}

namespace {

// The fields that audio and video streams share.
template <typename Info>
void FillCommon(const AVStream* stream, Info& info) {
  info.Language = MetadataValue(stream->metadata, "language");
  info.CodecName = CodecNameOf(stream);
  // The raw start time may be the no-value marker; only the microsecond copy turns it into -1. A
  // start of 90000 in 1/90000 gives 1000000.
  info.StartTime = stream->start_time;
  info.StartTimeUS = stream->start_time == kNoPtsValue
                         ? -1
                         : lib::av_rescale_q(stream->start_time, stream->time_base, kMicroseconds);
  info.Duration = stream->duration;
  info.DurationUS = stream->duration == kNoPtsValue
                        ? -1
                        : lib::av_rescale_q(stream->duration, stream->time_base, kMicroseconds);
  info.BitRate = stream->codecpar->bit_rate;
}

}  // namespace

bool TCustomAVProbe::GetAudioStreamInfo(int index, TAudioStreamInfo& info) {
  const AVStream* stream = SelectStream(index, AVMEDIA_TYPE_AUDIO);
  if (!stream) return false;
  const AVCodecParameters* parameters = stream->codecpar;
  FillCommon(stream, info);
  info.Channels = parameters->ch_layout.nb_channels;
  info.SampleRate = parameters->sample_rate;
  info.SampleFormat = parameters->format;
  return true;
}

bool TCustomAVProbe::GetVideoStreamInfo(int index, TVideoStreamInfo& info) {
  const AVStream* stream = SelectStream(index, AVMEDIA_TYPE_VIDEO);
  if (!stream) return false;
  const AVCodecParameters* parameters = stream->codecpar;
  FillCommon(stream, info);
  info.Height = parameters->height;
  info.Width = parameters->width;
  // Without a picture height there is no aspect ratio (rather than a
  // division by zero).
  info.DisplayAspectRatio = parameters->height > 0
                                ? static_cast<float>(av_q2d(parameters->sample_aspect_ratio) *
                                                     parameters->width / parameters->height)
                                : 0.0f;
  info.PixelFormat = parameters->format;
  info.FrameRateNum = stream->r_frame_rate.num;
  info.FrameRateDen = stream->r_frame_rate.den;
  return true;
}

TAVProbe::~TAVProbe() {
  BeforeClose();
}

void TAVProbe::BeforeClose() {
  // The decoding state and the decoder context belong to the open input, so both are dropped
  // before the context goes.
  decodingState_ = TDecodingState{};
  decoderContext_.reset();
}

void TAVProbe::FieldsRecomputed() {
  // With neither a video nor an audio stream this stays -1, and so it is -1 after every Close.
  defaultStream_ = FirstVideoStream() >= 0 ? FirstVideoStream() : FirstAudioStream();
  inputStartTime_ = 0;
  const AVFormatContext* context = FormatContext();
  if (!context) return;
  if (defaultStream_ >= 0) {
    const std::int64_t start = context->streams[defaultStream_]->start_time;
    // The stream's start is in that stream's time base; the file's start time below is in
    // microseconds.
    inputStartTime_ = start == kNoPtsValue ? 0 : start;
  } else if (context->start_time != kNoPtsValue) {
    inputStartTime_ = context->start_time;
  }
}

}  // namespace media
