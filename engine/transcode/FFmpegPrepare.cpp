// Everything between the options and the first packet of a run: stream
// tables, mapping, codec setup, opening codecs and writing the headers.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/FFmpegUtils.h"
#include "engine/transcode/FFmpegTranscoderState.h"
#include "media/FFmpegLogger.h"

namespace engine {
namespace {

// Gives the readable media type name that the mapping and error messages print for a stream.
std::string typeName(const AVStream* stream) {
  return MediaTypeName(stream->codecpar->codec_type);
}

// Lowers ASCII capitals only and leaves every other byte as it is, so the type name can stand in
// the middle of a sentence.
std::string LowerCaseName(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// What a header refused for want of a stream lacks: DV frames are built
// around pictures, so a DV file needs a video stream. Empty when the
// output's streams are not the cause.
std::string MissingStreamText(const AVFormatContext* context) {
  // Only the DV muxer's refusal is explained; for any other container the empty text leaves the
  // caller's message unchanged.
  if (std::strcmp(context->oformat->name, "dv") != 0) return "";
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return "";
  return "the DV format needs a video stream and the source gives none";
}

// A video stream's way from the decoded pictures to the encoder: the crop
// bands, and the scaler or the filter graph that makes the encoder's size and
// picture format.
void SetupVideoConversion(TOutputStream& out, const AVCodecParameters* ipar,
                          const TOptionSettings& s) {
  AVCodecContext* c = out.Encoder.get();
  // With no picture format set on the encoder, neither the scaler nor the filter graph has a
  // target format, so the stream is refused here.
  if (c->pix_fmt == AV_PIX_FMT_NONE)
    throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
  // An encoder with no size set gets the source size minus the crop bands: a 720-wide source with
  // 8-pixel left and right bands gives 704.
  if (c->width <= 0 || c->height <= 0) {
    c->width = ipar->width - s.FrameLeftBand - s.FrameRightBand;
    c->height = ipar->height - s.FrameTopBand - s.FrameBottomBand;
  }
  // The Original* copies keep the bands that were asked for, next to the working values that the
  // run may change.
  out.TopBand = out.OriginalTopBand = s.FrameTopBand;
  out.BottomBand = out.OriginalBottomBand = s.FrameBottomBand;
  out.LeftBand = out.OriginalLeftBand = s.FrameLeftBand;
  out.RightBand = out.OriginalRightBand = s.FrameRightBand;
  // Cropping is on as soon as any one of the four bands is nonzero.
  out.VideoCrop = s.FrameTopBand || s.FrameBottomBand || s.FrameLeftBand || s.FrameRightBand;
  const int croppedWidth = ipar->width - out.LeftBand - out.RightBand;
  const int croppedHeight = ipar->height - out.TopBand - out.BottomBand;
  // A stream whose decoder has not told its picture format yet is taken
  // as YUV 4:2:0; a first picture of another format rebuilds the scaler.
  const auto decoderFormat = ipar->format == AV_PIX_FMT_NONE
                                 ? AV_PIX_FMT_YUV420P
                                 : static_cast<AVPixelFormat>(ipar->format);
  // Conversion is needed unless the cropped size and the picture format both already match the
  // encoder. A 720x576 YUV 4:2:0 source with no bands, going to a 720x576 YUV 4:2:0 encoder, needs
  // none; the same source going to 640x480 does.
  out.VideoResample =
      !(croppedWidth == c->width && croppedHeight == c->height && decoderFormat == c->pix_fmt);
  // The source size, the cropped size and the decoder's format are kept so that later pictures can
  // be checked against what the scaler was built for.
  out.OriginalWidth = ipar->width;
  out.OriginalHeight = ipar->height;
  out.ResampleWidth = croppedWidth;
  out.ResampleHeight = croppedHeight;
  out.ResamplePixFmt = decoderFormat;
  // With a filter graph, the graph does the cropping and scaling, so no separate scaler or temp
  // picture is made.
  if (out.UseFilterGraph) {
    TVideoFilterSetup setup;
    setup.DecoderWidth = ipar->width;
    setup.DecoderHeight = ipar->height;
    setup.DecoderFormat = decoderFormat;
    // Frames reach the graph with times in microseconds.
    setup.TimeBase = AVRational{1, AV_TIME_BASE};
    setup.SampleAspect = ipar->sample_aspect_ratio;
    setup.TopBand = out.TopBand;
    setup.BottomBand = out.BottomBand;
    setup.LeftBand = out.LeftBand;
    setup.RightBand = out.RightBand;
    setup.EncoderWidth = c->width;
    setup.EncoderHeight = c->height;
    setup.EncoderFormat = c->pix_fmt;
    setup.ScalerFlags = s.SwsFlags;
    setup.FilterText = s.VFilters;
    std::string error;
    // The graph's own error text is added to the message when it gives one.
    if (!out.FilterGraph.Build(setup, error))
      throw FFmpegException(error.empty() ? "Error opening filters!"
                                          : "Error opening filters: " + error);
    // The encoder takes whatever size the graph's last filter puts out, which may differ from the
    // size asked for. VideoResample is then cleared because the graph already does that work.
    c->width = out.FilterGraph.OutputWidth();
    c->height = out.FilterGraph.OutputHeight();
    out.VideoResample = false;
  } else if (out.VideoResample) {
    // The temp picture holds the scaler's output in the encoder's size and format, with its buffer
    // allocated once for the whole run.
    out.TempPicture.reset(media::lib::av_frame_alloc());
    out.TempPicture->format = c->pix_fmt;
    out.TempPicture->width = c->width;
    out.TempPicture->height = c->height;
    if (!out.TempPicture || media::lib::av_frame_get_buffer(out.TempPicture.get(), 0) < 0)
      throw FFmpegException("Cannot allocate temp picture, check pix fmt");
    // The scaler reads the cropped region in the decoder's format and writes the encoder's size
    // and format, using the flags from the options.
    out.Scaler.reset(media::lib::sws_getContext(croppedWidth, croppedHeight, decoderFormat,
                                                c->width, c->height, c->pix_fmt, s.SwsFlags,
                                                nullptr, nullptr, nullptr));
    if (!out.Scaler) throw FFmpegException("Cannot get resampling context");
    c->bits_per_raw_sample = 0;
  }
}

// The statistics file of a two-pass encoding: written in the first pass,
// read in the second.
void SetupPassLog(TOutputStream& out, const TOptionSettings& s, int counter) {
  AVCodecContext* c = out.Encoder.get();
  // Nothing is done for a single-pass encoding.
  if (c->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) {
    // The name is the configured prefix, or "ffmpeg2pass" when none is set, plus the stream's
    // counter: the third output stream of a default run uses "ffmpeg2pass-2.log".
    std::string name =
        (s.PassLogFileName.empty() ? std::string("ffmpeg2pass") : s.PassLogFileName) + "-" +
        std::to_string(counter) + ".log";
    // The name is cut to at most 1023 characters.
    if (name.size() > 1023) name.resize(1023);
    if (c->flags & AV_CODEC_FLAG_PASS1) {
      // A nonzero result is an errno-style code. On success the statistics go to PassLog's write
      // name, and the plain name is used only in messages.
      int error = out.PassLog.Create(name);
      if (error == 0) {
        out.PassLogFile = std::fopen(out.PassLog.WriteName().c_str(), "wb");
        // errno is read at once, before any other call can change it.
        if (!out.PassLogFile) error = errno;
      }
      // Creation and open failures both end here, with the system's reason added to the message.
      if (error != 0)
        throw FFmpegException(Format("Cannot write log file %s for pass-1 encoding", name.c_str()) +
                              SystemReason(AVERROR(error)));
    } else {
      // The second pass reads the whole file as bytes into PassStatsIn.
      std::ifstream file(name, std::ios::binary);
      if (!file)
        throw FFmpegException(Format(
            "Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
      out.PassStatsIn.assign(std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>());
      // The encoder gets its own av_strdup copy in stats_in; CloseCodecs frees it with av_freep.
      c->stats_in = media::lib::av_strdup(out.PassStatsIn.c_str());
      if (!c->stats_in)
        throw FFmpegException(Format(
            "Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding",
            name.c_str()));
    }
  }
}

// The table of every input's streams, with the decoders the options forced;
// `base` gets the index of each input's first stream in it.
std::vector<TInputStream> InputStreamTable(
    const TFFmpeg& task, const std::vector<std::array<const AVCodec*, 3>>& forcedDecoders,
    bool rateEmulation, std::vector<int>& base) {
  // Streams are numbered across all inputs in file order, so a stream's place in the table is its
  // file's base plus its index in the file.
  std::vector<TInputStream> streams;
  base.clear();
  for (int i = 0; i < task.InputFileCount(); ++i) {
    AVFormatContext* input = task.InputFile(i);
    // Example: with two streams in file 0, file 1's base is 2, and its stream 1 sits at index 3.
    base.push_back(static_cast<int>(streams.size()));
    for (unsigned k = 0; k < input->nb_streams; ++k) {
      TInputStream ist;
      ist.FileIndex = i;
      ist.StreamIndex = static_cast<int>(k);
      ist.Stream = input->streams[k];
      const AVMediaType type = ist.Stream->codecpar->codec_type;
      // Forced decoders are kept per input file as video, audio and subtitle; a file past the end
      // of the list gets none, and other media types never get one.
      if (i < static_cast<int>(forcedDecoders.size())) {
        if (type == AVMEDIA_TYPE_VIDEO) ist.ForcedDecoder = forcedDecoders[i][0];
        if (type == AVMEDIA_TYPE_AUDIO) ist.ForcedDecoder = forcedDecoders[i][1];
        if (type == AVMEDIA_TYPE_SUBTITLE) ist.ForcedDecoder = forcedDecoders[i][2];
      }
      // Rate emulation measures from the wall-clock time at which the table was built.
      if (rateEmulation) ist.RateEmuStart = media::lib::av_gettime();
      streams.push_back(std::move(ist));
    }
  }
  return streams;
}

// The options' stream maps ("map"): one per output stream, each naming a
// stream and a sync stream that exist.
void CheckStreamMaps(const TFFmpeg& task, const std::vector<TStreamMap>& maps,
                     int totalOutputStreams) {
  // With no maps, MapStreams picks the sources itself.
  if (maps.empty()) return;
  // Maps are matched to output streams by position, so their counts must be equal.
  if (static_cast<int>(maps.size()) != totalOutputStreams)
    throw FFmpegException("Number of stream maps must match number of output streams");
  // A file and stream index pair exists when both are in range for the opened inputs.
  const auto exists = [&task](int file, int stream) {
    return file >= 0 && file < task.InputFileCount() && stream >= 0 &&
           stream < static_cast<int>(task.InputFile(file)->nb_streams);
  };
  for (const TStreamMap& map : maps) {
    if (!exists(map.FileIndex, map.StreamIndex))
      throw FFmpegException(
          Format("Could not find input stream #%d.%d", map.FileIndex, map.StreamIndex));
    if (!exists(map.SyncFileIndex, map.SyncStreamIndex))
      throw FFmpegException(
          Format("Could not find sync stream #%d.%d", map.SyncFileIndex, map.SyncStreamIndex));
  }
}

// Each input stream starts its clock at minus its reordering delay.
void SetInitialTimeStamps(std::vector<TInputStream>& streams) {
  // This runs after the decoders are opened, because the delay is read from each decoder's
  // has_b_frames.
  for (TInputStream& ist : streams) {
    const AVRational rate = ist.Stream->avg_frame_rate;
    std::int64_t delay = 0;
    // Reordering delay in frames: the decoder's, or what the stream declares
    // when it is copied without decoding.
    const int reorder = ist.Decoder ? ist.Decoder->has_b_frames : ist.Stream->codecpar->video_delay;
    // Example: 2 frames of delay at 25/1 frames per second gives 2 × 1,000,000 × 1 / 25 = 80,000
    // µs, so Pts starts at -80000. A missing or zero frame rate gives no delay.
    if (rate.num > 0 && rate.den > 0)
      delay = std::llrint(reorder * 1000000.0 * rate.den / rate.num);
    // NextPts has no value yet, and IsStart marks that the stream's first packet is still to come.
    ist.Pts = -delay;
    ist.NextPts = media::kNoPtsValue;
    ist.IsStart = true;
  }
}

// The options' metadata maps ("map_meta_data"): an input's tags copied to an
// output, without replacing the output's own.
void ApplyMetadataMaps(const TFFmpeg& task, const std::vector<TMetaDataMap>& maps) {
  // Maps are applied in order. A bad output or input index stops the run, naming both indices of
  // the faulty map.
  for (const TMetaDataMap& map : maps) {
    if (map.OutFile < 0 || map.OutFile >= task.OutputFileCount())
      throw FFmpegException(Format("Invalid output file index %d map_meta_data(%d,%d)", map.OutFile,
                                   map.OutFile, map.InFile));
    if (map.InFile < 0 || map.InFile >= task.InputFileCount())
      throw FFmpegException(Format("Invalid input file index %d map_meta_data(%d,%d)", map.InFile,
                                   map.OutFile, map.InFile));
    // Keys the output file already has keep their values.
    media::lib::av_dict_copy(&task.OutputFile(map.OutFile)->metadata,
                             task.InputFile(map.InFile)->metadata, AV_DICT_DONT_OVERWRITE);
  }
}

}  // namespace

// The steps depend on their order. Mapping needs checked maps; SetupEncoding marks which decoders
// are needed before they are opened; the start times read the opened decoders; and the headers
// need each stream's parameters as the open encoders left them.
void TFFmpeg::PrepareTranscode() {
  TOptionSettings& s = Settings();
  // Each preparation starts from a fresh run state holding the shared packet and frame.
  run_ = std::make_unique<TRunState>();
  run_->Packet.reset(media::lib::av_packet_alloc());
  run_->Frame.reset(media::lib::av_frame_alloc());
  if (!run_->Packet || !run_->Frame)
    throw FFmpegException("av_mallocz fail");  // a fixed text of the program, as all "... fail"

  // 1. Input stream table.
  inputStreams_ = InputStreamTable(*this, forcedDecoders_, s.RateEmu != 0, inputStreamBase_);

  // 2. Output stream table.
  int totalOutputStreams = 0;
  for (int j = 0; j < OutputFileCount(); ++j) {
    // An output file with no streams is dumped for diagnosis, then refused.
    if (outputEntries_[j].Streams.empty()) {
      media::lib::av_dump_format(OutputFile(j), j, OutputFile(j)->url, 1);
      throw FFmpegException(Format("Output file #%d does not contain any stream", j));
    }
    totalOutputStreams += static_cast<int>(outputEntries_[j].Streams.size());
  }
  // Map counts and indices are checked before MapStreams uses them without further bounds checks.
  CheckStreamMaps(*this, s.StreamMaps, totalOutputStreams);

  // 3. Mapping.
  MapStreams();

  // 4. Codec parameters.
  int counter = 0;
  // The source's tags are copied without replacing the output's own, while its disposition, raw
  // sample depth and chroma location replace the output's values.
  for (auto& record : outputStreams_) {
    TOutputStream& out = *record;
    TInputStream& in = inputStreams_[out.Source];
    media::lib::av_dict_copy(&out.Stream->metadata, in.Stream->metadata, AV_DICT_DONT_OVERWRITE);
    out.Stream->disposition = in.Stream->disposition;
    out.Stream->codecpar->bits_per_raw_sample = in.Stream->codecpar->bits_per_raw_sample;
    out.Stream->codecpar->chroma_location = in.Stream->codecpar->chroma_location;
    if (out.StreamCopy)
      SetupStreamCopy(out, in);
    else
      SetupEncoding(out, in, counter);
    // The counter runs over every output stream, copied ones included, so each encoded stream's
    // pass log is numbered by its position among all of them.
    ++counter;
  }

  // 5, 6. Codecs.
  ChooseLoop();
  // OpenEncoders already opens decoders between the video and the other encoders; the later
  // OpenDecoders call skips any stream that already has a decoder.
  OpenEncoders();
  OpenDecoders();

  // 7. Initial time stamps.
  SetInitialTimeStamps(inputStreams_);

  // 8. Metadata maps.
  ApplyMetadataMaps(*this, s.MetaDataMaps);

  // 9. Chapters and cover pictures.
  CopyChapters();
  // Cover pictures are taken only from the first input file, into every output, and each one left
  // out is reported as a warning.
  if (s.KeepAttachedPictures && InputFileCount() > 0) {
    for (TOutputEntry& entry : outputEntries_) {
      entry.Covers = AddAttachedPictures(InputFile(0), entry.Context());
      for (const std::string& line : entry.Covers.LeftOut)
        Log(media::llWarning, line);
    }
  }

  // 10, 11. Headers and the dump.
  WriteHeaders();
  // The dump comes after the headers, so it shows the parameters the muxers settled on.
  for (int j = 0; j < OutputFileCount(); ++j)
    media::lib::av_dump_format(OutputFile(j), j, OutputFile(j)->url, 1);
  DumpStreamMapping();
}

void TFFmpeg::MapStreams() {
  TOptionSettings& s = Settings();
  // n counts output streams across all files in order, which is the position of their map in
  // StreamMaps.
  int n = 0;
  for (int j = 0; j < OutputFileCount(); ++j) {
    for (TOutputStream* out : outputEntries_[j].Streams) {
      const AVMediaType type = out->Stream->codecpar->codec_type;
      if (!s.StreamMaps.empty()) {
        const TStreamMap& map = s.StreamMaps[n];
        // The map's file and stream index become a position in the input table, through the file's
        // base index.
        out->Source = inputStreamBase_[map.FileIndex] + map.StreamIndex;
        TInputStream& source = inputStreams_[out->Source];
        // A map whose source has another media type than the output stream is refused, after
        // dumping the output for diagnosis.
        if (source.Stream->codecpar->codec_type != type) {
          media::lib::av_dump_format(OutputFile(j), j, OutputFile(j)->url, 1);
          throw FFmpegException(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)",
                                       map.FileIndex, map.StreamIndex,
                                       typeName(source.Stream).c_str(), j, out->Index,
                                       typeName(out->Stream).c_str()));
        }
        // The sync stream is resolved the same way; CheckStreamMaps has already bounds-checked
        // both indices.
        out->SyncSource = &inputStreams_[inputStreamBase_[map.SyncFileIndex] + map.SyncStreamIndex];
      } else {
        // First pass: only streams still marked Discard, meaning not yet taken by another output,
        // of the right type and not disabled, are considered.
        int best = -1;
        std::int64_t bestFrames = -1;
        for (int i = 0; i < static_cast<int>(inputStreams_.size()); ++i) {
          const TInputStream& ist = inputStreams_[i];
          // A cover picture is no moving picture to convert: it is copied
          // as it is, when the output keeps it.
          if (!ist.Discard || ist.Stream->discard == AVDISCARD_ALL ||
              ist.Stream->codecpar->codec_type != type || IsAttachedPicture(ist.Stream))
            continue;
          // More frames seen (or announced) wins; the first of equals.
          const std::int64_t frames = ist.Stream->nb_frames;
          // The strict comparison keeps the first of equal counts. For example, two unused video
          // streams announcing 0 and 250 frames give the second; two with 0 give the first.
          if (frames > bestFrames) {
            best = i;
            bestFrames = frames;
          }
        }
        if (best < 0) {
          // When no unused stream fits, the last stream of the type is taken, even one already
          // used. Two video outputs fed by one video input therefore share it.
          for (int i = static_cast<int>(inputStreams_.size()) - 1; i >= 0; --i) {
            const TInputStream& ist = inputStreams_[i];
            if (ist.Stream->discard != AVDISCARD_ALL && ist.Stream->codecpar->codec_type == type &&
                !IsAttachedPicture(ist.Stream)) {
              best = i;
              break;
            }
          }
        }
        // Only an input with no usable stream of the type at all ends the run.
        if (best < 0) {
          media::lib::av_dump_format(OutputFile(j), j, OutputFile(j)->url, 1);
          throw FFmpegException(
              Format("Could not find input stream matching output stream #%d.%d (%s)", j,
                     out->Index, typeName(out->Stream).c_str()));
        }
        out->Source = best;
        // An automatically chosen source also serves as its own sync stream.
        out->SyncSource = &inputStreams_[best];
      }
      // The source is marked as used, so the next output of the same type prefers a different
      // input stream.
      inputStreams_[out->Source].Discard = false;
      ++n;
    }
  }
}

void TFFmpeg::SetupStreamCopy(TOutputStream& out, TInputStream& in) {
  const AVCodecParameters* ipar = in.Stream->codecpar;
  AVCodecParameters* opar = out.Stream->codecpar;
  AVFormatContext* output = OutputFile(out.FileIndex);
  // Extradata this large would overflow an int once the input padding is added.
  if (ipar->extradata_size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
    throw FFmpegException("icodec.extradata_size is invalid (too large)");
  // A copied stream goes into the container as it is: one that the container
  // cannot hold is refused here, naming codec and container, rather than by
  // the muxer's header with a message about "incorrect codec parameters".
  if (media::lib::avformat_query_codec(output->oformat, ipar->codec_id, FF_COMPLIANCE_NORMAL) ==
      0) {
    const AVCodecDescriptor* descriptor = media::lib::avcodec_descriptor_get(ipar->codec_id);
    throw FFmpegException(Format(
        "The %s %s of input stream #%d.%d cannot be copied into %s: the container does not hold "
        "this codec; choose a profile that converts it",
        descriptor ? descriptor->name : "unknown", LowerCaseName(typeName(in.Stream)).c_str(),
        in.FileIndex, in.StreamIndex, output->oformat->name));
  }
  // The codec tag table is read before the parameters are copied over the output's.
  const AVCodecTag* const* tags = output->oformat->codec_tag;
  const std::uint32_t inputTag = ipar->codec_tag;
  if (media::lib::avcodec_parameters_copy(opar, ipar) < 0) throw FFmpegException("av_mallocz fail");
  opar->codec_tag = 0;
  // The input's tag is kept when the container has no tag table, when the table maps that tag back
  // to the same codec, or when the table has no tag for the codec. Otherwise it stays 0 and the
  // muxer picks its own.
  if (inputTag && (!tags || media::lib::av_codec_get_id(tags, inputTag) == ipar->codec_id ||
                   media::lib::av_codec_get_tag(tags, ipar->codec_id) == 0))
    opar->codec_tag = inputTag;
  // Copied packets keep their timestamps, so the output stream starts with the input's time base.
  out.Stream->time_base = in.Stream->time_base;
  switch (ipar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      // Each of these hooks works on decoded pictures, which a copied stream never has.
      if (CustomHookRequested())
        throw FFmpegException(
            "-vcodec copy and CustomHook are incompatible (frames are not decoded)");
      if (FrameHookModuleLoaded)
        throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
      if (PostHooksActive && PostHooksActive())
        throw FFmpegException(
            "-vcodec copy and PostHooks are incompatible (frames are not decoded)");
      // Aspect ratio and frame rates are stream-level values that the parameter copy does not
      // carry.
      out.Stream->sample_aspect_ratio = in.Stream->sample_aspect_ratio;
      out.Stream->avg_frame_rate = in.Stream->avg_frame_rate;
      out.Stream->r_frame_rate = in.Stream->r_frame_rate;
      break;
    case AVMEDIA_TYPE_AUDIO:
      // Any volume other than 256 needs decoded samples, which a copied stream lacks.
      if (Settings().AudioVolume != 256)
        throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
      // The copied block alignment is cleared for AC-3, and for MP3 when it is 1.
      if (ipar->codec_id == AV_CODEC_ID_AC3 ||
          (ipar->codec_id == AV_CODEC_ID_MP3 && ipar->block_align == 1))
        opar->block_align = 0;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    default:
      // Only video, audio and subtitle streams can be copied; any other type stops the run.
      throw FFmpegException("invalid codec_type of output stream");
  }
}

void TFFmpeg::SetupEncoding(TOutputStream& out, TInputStream& in, int counter) {
  TOptionSettings& s = Settings();
  AVCodecContext* c = out.Encoder.get();
  const AVCodecParameters* ipar = in.Stream->codecpar;
  // An encoded stream with no encoder context is reported by codec id.
  if (!c) {
    throw FFmpegException(Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                                 static_cast<int>(out.Stream->codecpar->codec_id), out.FileIndex,
                                 out.Index, typeName(out.Stream).c_str()));
  }
  // Both flags are what later selects this stream for decoding and encoding, starting with
  // OpenDecoders.
  in.DecodingNeeded = true;
  out.EncodingNeeded = true;
  switch (c->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      // An audio encoder with no rate takes the source's, and counts time in samples: 48000 Hz
      // gives a time base of 1/48000.
      if (c->sample_rate <= 0) c->sample_rate = ipar->sample_rate;
      c->time_base = AVRational{1, c->sample_rate};
      break;
    case AVMEDIA_TYPE_VIDEO:
      SetupVideoConversion(out, ipar, s);
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    default:
      throw FFmpegException("invalid codec_type of output stream");
  }

  // Subtitle encoders come here too, so every encoded stream takes part in a two-pass setup.
  SetupPassLog(out, s, counter);
}

void TFFmpeg::OpenEncoder(TOutputStream& out) {
  AVCodecContext* c = out.Encoder.get();
  // The codec comes from the chosen encoder, then from the context, then from a lookup by the
  // stream's codec id.
  const AVCodec* codec = out.EncoderCodec ? out.EncoderCodec : c->codec;
  if (!codec) codec = media::lib::avcodec_find_encoder(out.Stream->codecpar->codec_id);
  const std::string kind = typeName(out.Stream);
  if (!codec) {
    DumpStreamMapping();
    const std::string text = Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                                    static_cast<int>(out.Stream->codecpar->codec_id), out.FileIndex,
                                    out.Index, kind.c_str());
    Log(media::llError, text);
    throw FFmpegException(text);
  }
  // Any type other than video or audio picks the subtitle options.
  const TStreamKind streamKind = c->codec_type == AVMEDIA_TYPE_VIDEO   ? skVideo
                                 : c->codec_type == AVMEDIA_TYPE_AUDIO ? skAudio
                                                                       : skSubtitle;
  auto options = EncoderPrivateOptionDictionary(streamKind);
  // avcodec_open2 takes out the entries it uses; whatever is left over is freed afterwards in both
  // the success and the failure case.
  AVDictionary* raw = options.release();
  int result;
  {
    // Codec opening is serialised under the shared codec lock.
    std::lock_guard lock(media::CodecLock());
    result = media::lib::avcodec_open2(c, codec, &raw);
  }
  media::lib::av_dict_free(&raw);
  if (result < 0) {
    DumpStreamMapping();
    const std::string text = Format(
        "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters "
        "such as bit_rate, rate, width or height. Please check error log message to find out more "
        "detail information.",
        out.FileIndex, out.Index, kind.c_str());
    Log(media::llError, text);
    throw FFmpegException(text);
  }
  out.EncoderOpen = true;
  out.EncodedPacket.reset(media::lib::av_packet_alloc());
  if (!out.EncodedPacket) throw FFmpegException("av_mallocz fail");
  // The stream's parameters are filled from the opened encoder, so the muxer sees the final
  // extradata, size and format.
  media::lib::avcodec_parameters_from_context(out.Stream->codecpar, c);
  // What the encoder states for the muxer, its video buffer size among it:
  // the MPEG program stream muxer sizes the system header's buffer bound
  // from it.
  for (int i = 0; i < c->nb_coded_side_data; ++i) {
    const AVPacketSideData& side = c->coded_side_data[i];
    std::uint8_t* data = media::lib::av_stream_new_side_data(out.Stream, side.type, side.size);
    if (!data) throw FFmpegException("Out of memory for the stream's side data");
    std::memcpy(data, side.data, side.size);
  }
  // The muxer starts from the encoder's time base and may change it when it writes the header.
  out.Stream->time_base = c->time_base;
  // Extradata sizes add up across streams into the run's global header byte count.
  if (run_) run_->GlobalHeaderBytes += c->extradata_size;
  if (c->codec_type == AVMEDIA_TYPE_AUDIO) {
    const TInputStream& in = inputStreams_[out.Source];
    TAudioPipeline::TSettings settings;
    settings.SyncMethod = Settings().AudioSyncMethod;
    settings.DriftThreshold = Settings().AudioDriftThreshold;
    settings.Verbosity = Settings().Verbose;
    const AVCodecContext* decoder = in.Decoder.get();
    // The audio path is opened from the decoder's real rate, layout and sample format, which is
    // why the decoders must be open by now.
    out.Audio.Open(c, decoder->sample_rate, decoder->ch_layout, decoder->sample_fmt, settings);
  }
}

void TFFmpeg::OpenEncoders() {
  // Video encoders first, then the decoders: the audio path needs the
  // decoder's real output format and text subtitle encoders its header.
  for (auto& record : outputStreams_)
    if (record->EncodingNeeded && record->Encoder->codec_type == AVMEDIA_TYPE_VIDEO)
      OpenEncoder(*record);
  // The decoders must be open before audio and subtitle encoders, which read their output format
  // and header.
  OpenDecoders();
  for (auto& record : outputStreams_) {
    TOutputStream& out = *record;
    // Video encoders are already open, and streams that are not encoded are skipped.
    if (!out.EncodingNeeded || out.Encoder->codec_type == AVMEDIA_TYPE_VIDEO) continue;
    const AVCodecContext* decoder = inputStreams_[out.Source].Decoder.get();
    // A subtitle encoder without a header gets the decoder's header. The extra zeroed byte from
    // av_mallocz leaves it NUL-terminated.
    if (out.Encoder->codec_type == AVMEDIA_TYPE_SUBTITLE && decoder && decoder->subtitle_header &&
        !out.Encoder->subtitle_header) {
      out.Encoder->subtitle_header =
          static_cast<std::uint8_t*>(media::lib::av_mallocz(decoder->subtitle_header_size + 1));
      if (!out.Encoder->subtitle_header) throw FFmpegException("av_mallocz fail");
      std::memcpy(out.Encoder->subtitle_header, decoder->subtitle_header,
                  static_cast<std::size_t>(decoder->subtitle_header_size));
      out.Encoder->subtitle_header_size = decoder->subtitle_header_size;
    }
    OpenEncoder(out);
  }
}

void TFFmpeg::OpenDecoders() {
  for (TInputStream& ist : inputStreams_) {
    // Streams that are copied, and streams that already have a decoder, are skipped, so calling
    // this again is harmless.
    if (!ist.DecodingNeeded || ist.Decoder) continue;
    // A decoder forced by the options takes the place of the lookup by codec id.
    const AVCodec* codec = ist.ForcedDecoder
                               ? ist.ForcedDecoder
                               : media::lib::avcodec_find_decoder(ist.Stream->codecpar->codec_id);
    const std::string kind = typeName(ist.Stream);
    if (!codec) {
      DumpStreamMapping();
      throw FFmpegException(Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                                   static_cast<int>(ist.Stream->codecpar->codec_id), ist.FileIndex,
                                   ist.StreamIndex, kind.c_str()));
    }
    media::CodecContextPtr decoder(media::lib::avcodec_alloc_context3(codec));
    if (!decoder ||
        media::lib::avcodec_parameters_to_context(decoder.get(), ist.Stream->codecpar) < 0)
      throw FFmpegException("avcodec_alloc_context failed");
    // Packet times are given to the decoder in the stream's own time base.
    decoder->pkt_timebase = ist.Stream->time_base;
    decoder->thread_count = Settings().ThreadCount;
    // Only options flagged for decoding and for this media type are copied onto the decoder.
    const int mask = AV_OPT_FLAG_DECODING_PARAM |
                     (codec->type == AVMEDIA_TYPE_VIDEO   ? AV_OPT_FLAG_VIDEO_PARAM
                      : codec->type == AVMEDIA_TYPE_AUDIO ? AV_OPT_FLAG_AUDIO_PARAM
                                                          : AV_OPT_FLAG_SUBTITLE_PARAM);
    const TStreamKind streamKind = codec->type == AVMEDIA_TYPE_VIDEO   ? skVideo
                                   : codec->type == AVMEDIA_TYPE_AUDIO ? skAudio
                                                                       : skSubtitle;
    CopyOptions(CodecOptionContext(streamKind), decoder.get(), mask);
    // "sameq" needs each picture's quantiser, which decoders hand out as
    // encoding parameters only when asked.
    if (Settings().SameQuality && codec->type == AVMEDIA_TYPE_VIDEO)
      decoder->export_side_data |= AV_CODEC_EXPORT_DATA_VIDEO_ENC_PARAMS;
    int result;
    {
      std::lock_guard lock(media::CodecLock());
      result = media::lib::avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (result < 0) {
      DumpStreamMapping();
      throw FFmpegException(Format("Error while opening decoder for input stream #%d.%d (%s)",
                                   ist.FileIndex, ist.StreamIndex, kind.c_str()));
    }
    // The stream owns the context only after a successful open.
    ist.Decoder = std::move(decoder);
  }
}

// Every input's chapters go into every output, shifted so that the start time becomes zero and cut
// to the recording length.
void TFFmpeg::CopyChapters() {
  const TOptionSettings& s = Settings();
  for (int i = 0; i < InputFileCount(); ++i) {
    AVFormatContext* input = InputFile(i);
    for (int j = 0; j < OutputFileCount(); ++j) {
      AVFormatContext* output = OutputFile(j);
      for (unsigned c = 0; c < input->nb_chapters; ++c) {
        const AVChapter* chapter = input->chapters[c];
        // Example: a 10 s start time with no input offset, in a 1/1000 chapter time base, gives an
        // offset of 10000.
        const std::int64_t offset = media::lib::av_rescale_q(
            s.StartTime - inputTsOffsets_[i], AVRational{1, AV_TIME_BASE}, chapter->time_base);
        const std::int64_t recordingEnd =
            s.RecordingTime == INT64_MAX
                ? INT64_MAX
                : media::lib::av_rescale_q(s.RecordingTime, AVRational{1, AV_TIME_BASE},
                                           chapter->time_base);
        // A chapter that ends before the start time is dropped.
        if (chapter->end < offset) continue;
        // The loop stops at the first chapter that starts after the recorded window, so later
        // chapters are not looked at.
        if (recordingEnd != INT64_MAX && chapter->start > offset + recordingEnd) break;
        auto* copy = static_cast<AVChapter*>(media::lib::av_mallocz(sizeof(AVChapter)));
        if (!copy) throw FFmpegException("av_mallocz fail");
        copy->id = chapter->id;
        copy->time_base = chapter->time_base;
        // Example: with offset 10000 and a 30 s recording (30000), a chapter from 5000 to 20000
        // becomes 0 to 10000.
        copy->start = std::max<std::int64_t>(0, chapter->start - offset);
        copy->end = recordingEnd == INT64_MAX ? chapter->end - offset
                                              : std::min(recordingEnd, chapter->end - offset);
        media::lib::av_dict_copy(&copy->metadata, chapter->metadata, 0);
        // If the chapter cannot be added, its copy and tags are freed before the run stops.
        if (media::lib::av_dynarray_add_nofree(
                &output->chapters, reinterpret_cast<int*>(&output->nb_chapters), copy) < 0) {
          media::lib::av_dict_free(&copy->metadata);
          media::lib::av_free(copy);
          throw FFmpegException("av_realloc fail");
        }
      }
    }
  }
}

void TFFmpeg::WriteHeaders() {
  for (int j = 0; j < OutputFileCount(); ++j) {
    TOutputFileHolder& file = *outputEntries_[j].File;
    // A file whose header has already been written is left alone.
    if (file.HeaderWritten) continue;
    auto options = FormatPrivateOptionDictionary();
    AVDictionary* raw = options.release();
    int result = media::lib::avformat_write_header(file.Context.get(), &raw);
    media::lib::av_dict_free(&raw);
    // The header goes out at once, so that a file that cannot be written
    // fails here and not somewhere later.
    if (AVIOContext* pb = file.Context->pb; result >= 0 && pb) {
      media::lib::avio_flush(pb);
      if (pb->error < 0) result = pb->error;
      // HeaderBytes records how much the header took on disk.
      file.HeaderBytes = file.WrittenSize();
    }
    if (result < 0) {
      DumpStreamMapping();
      // A fixed text of the program, the blank before "?" included; the
      // system's reason follows.
      std::string text =
          Format("Could not write header for output file #%d (incorrect codec parameters ?)", j);
      // The system's reason for the failure code goes after the fixed text.
      text += SystemReason(result);
      // A format that cannot do without a stream says so instead (its own
      // code reads as a system error that has nothing to do with it).
      if (const std::string need = MissingStreamText(file.Context.get()); !need.empty())
        text = Format("Output file #%d (%s): ", j, file.FileName.c_str()) + need;
      Log(media::llError, text);
      throw FFmpegException(text);
    }
    file.HeaderWritten = true;
    // Cover pictures are written right after a successful header, and each one that fails is
    // logged as a warning.
    for (const std::string& line :
         WriteAttachedPictures(file.Context.get(), outputEntries_[j].Covers))
      Log(media::llWarning, line);
  }
  // The SDP is logged only when there is at least one output and every output is RTP.
  bool allRtp = OutputFileCount() > 0;
  for (int j = 0; j < OutputFileCount(); ++j)
    allRtp = allRtp && std::strcmp(OutputFile(j)->oformat->name, "rtp") == 0;
  if (allRtp) {
    std::vector<AVFormatContext*> contexts;
    for (int j = 0; j < OutputFileCount(); ++j)
      contexts.push_back(OutputFile(j));
    // The description is built into a fixed 2048-byte buffer and trimmed before it is logged.
    char sdp[2048];
    media::lib::av_sdp_create(contexts.data(), static_cast<int>(contexts.size()), sdp, sizeof sdp);
    Log(media::llInfo, "SDP:\r\n" + TrimText(sdp));
  }
}

void TFFmpeg::DumpStreamMapping() {
  // A negative verbosity silences the dump.
  if (Settings().Verbose < 0) return;
  Log(media::llVerbose, "Stream mapping:");
  for (auto& record : outputStreams_) {
    const TOutputStream& out = *record;
    // An output stream whose Source is negative has no input yet and is left out.
    if (out.Source < 0) continue;
    const TInputStream& in = inputStreams_[out.Source];
    std::string line = Format("  Stream #%d.%d -> #%d.%d (%s)", in.FileIndex, in.StreamIndex,
                              out.FileIndex, out.Index, typeName(out.Stream).c_str());
    // The sync stream is shown only when it differs from the source.
    if (out.SyncSource && out.SyncSource != &in)
      line += Format(" [sync #%d.%d (%s)]", out.SyncSource->FileIndex, out.SyncSource->StreamIndex,
                     typeName(out.SyncSource->Stream).c_str());
    Log(media::llVerbose, line);
  }
}

void TFFmpeg::CloseCodecs() {
  for (auto& record : outputStreams_) {
    TOutputStream& out = *record;
    // The pass-2 statistics from av_strdup are freed and nulled whether or not the encoder was
    // ever opened.
    if (out.Encoder) media::lib::av_freep(&out.Encoder->stats_in);
    if (out.EncoderOpen) {
      out.Encoder.reset();  // closed under the codec lock by its deleter
      out.EncoderOpen = false;
    }
    // The pass-1 log is closed once, and the null pointer keeps a second call from closing it
    // again.
    if (out.PassLogFile) {
      std::fclose(out.PassLogFile);
      out.PassLogFile = nullptr;
    }
  }
  // Decoders are released after all encoders.
  for (TInputStream& ist : inputStreams_)
    ist.Decoder.reset();
}

}  // namespace engine
