/*
 * Generates the media files the tests read, using the FFmpeg libraries, and keeps each one in a
 * cache folder named after the generator version and a hash of the recipe's description. MakeMedia
 * turns a MediaRecipe into a key with describe, maps it to a path with cachedPath, and has
 * makeOnce run writeMedia on a temporary name that is renamed into place only when writing
 * succeeded. writeMedia adds chapters, metadata, encoder tracks, subtitles and a cover, writes the
 * header, then feeds drawn video frames and a sine tone by time order, drains both encoders and
 * writes the trailer. The damaged fixtures (cut, doubled, random or undecodable files) are built
 * from bytes with the same caching. The libraries must be loaded before any library call, which
 * ensureLibraries does and which cachedPath and TempFolder call first.
 */
#include "tests/support/TestMedia.h"

#include "platform/Paths.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>

#include "media/FFmpegLoader.h"
#include "media/LibEntries.h"
#include "media/LibPointers.h"
#include "media/LibraryIO.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Bump when the generator changes what it writes: cached files are keyed on it.
constexpr int kGeneratorVersion = 1;

using media::CodecContextPtr;
using media::FormatContextPtr;
using media::FramePtr;
using media::PacketPtr;

// Only negative codes throw, carrying the library's error text; zero and positive values pass, so
// calls that return a size (the subtitle encoder at the byte count) can be wrapped too.
void check(int code, const std::string& what) {
  if (code < 0) throw std::runtime_error("test media: " + what + ": " + media::ErrorString(code));
}

// Loads the encoder set of libraries on first use and returns early once they are loaded; a failed
// load throws with the loader's last message.
void ensureLibraries() {
  if (media::FFLoader().LibsLoaded(media::EncoderLibraries)) return;
  if (!media::FFLoader().LoadLibs(media::EncoderLibraries))
    throw std::runtime_error("test media: " + media::FFLoader().LastErrorMessage());
}

// One encoder and its output stream.
struct Track {
  // The encoder context is owned here; the stream belongs to the output context and is freed with
  // it.
  CodecContextPtr codec;
  AVStream* stream = nullptr;
  // One frame reused for every picture or block of samples; writeMedia makes it writable before
  // each fill.
  FramePtr frame;
  // For a picture format other than yuv420p: the drawn yuv420p picture and
  // the converter to the coded format.
  FramePtr drawn;
  media::SwsContextPtr converter;
  // Pts of the next frame in the codec time base; for video one tick is one frame, so it also
  // counts frames sent.
  std::int64_t nextPts = 0;
  // A zero jumpSeconds turns the damage off, whatever jumpAtSeconds holds.
  double jumpAtSeconds = 0;  // damage: packets from here on are moved later
  double jumpSeconds = 0;
};

// One colour as the three bytes written straight into the Y, Cb and Cr planes.
struct Yuv {
  std::uint8_t y, u, v;
};
constexpr Yuv kRed{81, 90, 240}, kGreen{145, 54, 34}, kBlue{41, 240, 110}, kWhite{235, 128, 128},
    kBlack{16, 128, 128};

// Paints a yuv420p frame: the upper half is four vertical bars, the lower half black with a white
// square of side h/4 whose left edge moves with the frame index through SquareLeft, so consecutive
// frames differ. At 160x120 the bars are 40 pixels wide, the square is 30 pixels with its top at
// 75, and frame 10 puts its left edge at 40.
void drawPattern(AVFrame* frame, int index) {
  const int w = frame->width, h = frame->height;
  const int side = h / 4;
  const int left = SquareLeft(index, w, h);
  const int top = h / 2 + h / 8;
  auto colourAt = [&](int x, int y) {
    if (y < h / 2) {
      const Yuv bars[] = {kRed, kGreen, kBlue, kWhite};
      // Pixels past the last whole bar (widths not divisible by 4) are clamped into the last bar;
      // the max keeps the division defined for widths under 4.
      return bars[std::min(3, x / std::max(1, w / 4))];
    }
    return (x >= left && x < left + side && y >= top && y < top + side) ? kWhite : kBlack;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      frame->data[0][y * frame->linesize[0] + x] = colourAt(x, y).y;
  // The chroma loops round up so odd sizes get their last half-sampled row and column; each chroma
  // sample takes the colour of the top-left luma pixel of its 2x2 block.
  for (int y = 0; y < (h + 1) / 2; ++y)
    for (int x = 0; x < (w + 1) / 2; ++x) {
      const Yuv c = colourAt(2 * x, 2 * y);
      frame->data[1][y * frame->linesize[1] + x] = c.u;
      frame->data[2][y * frame->linesize[2] + x] = c.v;
    }
}

// Writes one sample of one channel. Planar formats keep a plane per channel indexed by sample;
// packed formats interleave, so stereo sample 5 of channel 1 lands in slot 11. value is meant to
// lie in -1..1 and is scaled to the full range of integer formats, with unsigned 8-bit centred on
// 128.
void putSample(AVFrame* frame, int index, int channel, double value) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = media::lib::av_sample_fmt_is_planar(format);
  const int channels = frame->ch_layout.nb_channels;
  const int plane = planar ? channel : 0;
  const int slot = planar ? index : index * channels + channel;
  std::uint8_t* base = frame->extended_data[plane];
  // Mapping to the packed form lets one case cover a format and its planar variant, since only the
  // slot differs.
  switch (media::lib::av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
      reinterpret_cast<std::int16_t*>(base)[slot] = static_cast<std::int16_t>(value * 32767);
      break;
    case AV_SAMPLE_FMT_S32:
      reinterpret_cast<std::int32_t*>(base)[slot] = static_cast<std::int32_t>(value * 2147483647.0);
      break;
    case AV_SAMPLE_FMT_FLT:
      reinterpret_cast<float*>(base)[slot] = static_cast<float>(value);
      break;
    case AV_SAMPLE_FMT_DBL:
      reinterpret_cast<double*>(base)[slot] = value;
      break;
    case AV_SAMPLE_FMT_U8:
      base[slot] = static_cast<std::uint8_t>(128 + value * 127);
      break;
    default:
      throw std::runtime_error("test media: unsupported sample format");
  }
}

// The first entry of an encoder's list of supported formats, or fallback when the encoder gives no
// list.
template <typename T>
T firstSupported(const T* list, T fallback) {
  return list ? list[0] : fallback;
}

// Creates the recipe's video encoder and a stream whose parameters are copied from it; it must run
// before the header is written, since it adds a stream.
Track openVideo(AVFormatContext* output, const MediaRecipe& recipe) {
  const AVCodec* encoder = media::lib::avcodec_find_encoder_by_name(recipe.videoCodec.c_str());
  if (!encoder) throw std::runtime_error("test media: no encoder " + recipe.videoCodec);
  Track track;
  track.codec.reset(media::lib::avcodec_alloc_context3(encoder));
  AVCodecContext* c = track.codec.get();
  c->width = recipe.width;
  c->height = recipe.height;
  // The time base is the inverse frame rate so one pts tick is one frame; 30000/1001 gives a time
  // base of 1001/30000.
  c->time_base = AVRational{recipe.frameRateDen, recipe.frameRateNum};
  c->framerate = AVRational{recipe.frameRateNum, recipe.frameRateDen};
  const AVPixelFormat wanted = recipe.pixelFormat.empty()
                                   ? AV_PIX_FMT_YUV420P
                                   : media::lib::av_get_pix_fmt(recipe.pixelFormat.c_str());
  // Starts from the encoder's first format and switches to the wanted one only if the encoder
  // lists it; an encoder without a list stays at yuv420p, so only yuv420p is accepted there.
  c->pix_fmt = firstSupported(encoder->pix_fmts, AV_PIX_FMT_YUV420P);
  if (encoder->pix_fmts) {
    for (const AVPixelFormat* f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
      if (*f == wanted) c->pix_fmt = wanted;
  }
  // Throws when the recipe names a format the library does not know (NONE) or the encoder does not
  // list.
  if (c->pix_fmt != wanted || wanted == AV_PIX_FMT_NONE)
    throw std::runtime_error("test media: " + recipe.videoCodec + " does not take " +
                             (recipe.pixelFormat.empty() ? "yuv420p" : recipe.pixelFormat));
  c->gop_size = 12;
  c->bit_rate = 400000;
  c->thread_count = 1;
  if (recipe.videoCodec == "libx264") {
    media::lib::av_opt_set(c->priv_data, "preset", "veryfast", 0);
    media::lib::av_opt_set(c->priv_data, "crf", "20", 0);
  }
  // Must be set before opening: containers wanting global headers need the codec headers in
  // extradata, which avcodec_parameters_from_context then copies to the stream.
  if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  {
    // Opening encoders is serialised with every other user of the shared codec lock.
    std::lock_guard lock(media::CodecLock());
    check(media::lib::avcodec_open2(c, encoder, nullptr), "open " + recipe.videoCodec);
  }
  track.stream = media::lib::avformat_new_stream(output, nullptr);
  check(media::lib::avcodec_parameters_from_context(track.stream->codecpar, c), "video parameters");
  // Only a starting value: the muxer may change the stream time base when the header is written,
  // which is why encode rescales every packet.
  track.stream->time_base = c->time_base;
  track.stream->avg_frame_rate = c->framerate;
  // A zero numerator leaves the sample aspect unspecified, as the library treats it.
  track.stream->sample_aspect_ratio =
      AVRational{recipe.containerAspectNum, recipe.containerAspectDen};
  track.frame.reset(media::lib::av_frame_alloc());
  track.frame->format = c->pix_fmt;
  track.frame->width = c->width;
  track.frame->height = c->height;
  check(media::lib::av_frame_get_buffer(track.frame.get(), 0), "video frame");
  // drawPattern writes only 4:2:0 planar data, so other coded formats get the pattern drawn into
  // drawn and point-sampled into frame before each encode.
  if (c->pix_fmt != AV_PIX_FMT_YUV420P) {
    track.drawn.reset(media::lib::av_frame_alloc());
    track.drawn->format = AV_PIX_FMT_YUV420P;
    track.drawn->width = c->width;
    track.drawn->height = c->height;
    check(media::lib::av_frame_get_buffer(track.drawn.get(), 0), "drawn frame");
    track.converter.reset(media::lib::sws_getContext(c->width, c->height, AV_PIX_FMT_YUV420P,
                                                     c->width, c->height, c->pix_fmt, SWS_POINT,
                                                     nullptr, nullptr, nullptr));
    if (!track.converter)
      throw std::runtime_error("test media: no converter to " + recipe.pixelFormat);
  }
  // With flags 0 a key given twice keeps its last value.
  for (const auto& [key, value] : recipe.videoMetadata)
    media::lib::av_dict_set(&track.stream->metadata, key.c_str(), value.c_str(), 0);
  return track;
}

Track openAudio(AVFormatContext* output, const MediaRecipe& recipe) {
  const AVCodec* encoder = media::lib::avcodec_find_encoder_by_name(recipe.audioCodec.c_str());
  if (!encoder) throw std::runtime_error("test media: no encoder " + recipe.audioCodec);
  Track track;
  track.codec.reset(media::lib::avcodec_alloc_context3(encoder));
  AVCodecContext* c = track.codec.get();
  c->sample_rate = recipe.sampleRate;
  // The sample format is the encoder's first listed one, or s16 when it lists none; putSample
  // throws later for formats it has no case for.
  c->sample_fmt = firstSupported(encoder->sample_fmts, AV_SAMPLE_FMT_S16);
  media::lib::av_channel_layout_default(&c->ch_layout, recipe.channels);
  // A time base of one sample per tick makes pts a sample count.
  c->time_base = AVRational{1, recipe.sampleRate};
  // pcm_ encoders get no bit rate, since their rate follows from the format; all others ask for
  // 96000.
  c->bit_rate = recipe.audioCodec.rfind("pcm_", 0) == 0 ? 0 : 96000;
  if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  {
    std::lock_guard lock(media::CodecLock());
    check(media::lib::avcodec_open2(c, encoder, nullptr), "open " + recipe.audioCodec);
  }
  track.stream = media::lib::avformat_new_stream(output, nullptr);
  check(media::lib::avcodec_parameters_from_context(track.stream->codecpar, c), "audio parameters");
  track.stream->time_base = c->time_base;
  track.frame.reset(media::lib::av_frame_alloc());
  track.frame->format = c->sample_fmt;
  track.frame->sample_rate = c->sample_rate;
  check(media::lib::av_channel_layout_copy(&track.frame->ch_layout, &c->ch_layout),
        "channel layout");
  // Buffers are sized for the encoder's fixed frame size, or 1024 samples when it takes any size;
  // writeMedia may lower nb_samples for the last, shorter frame.
  track.frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
  check(media::lib::av_frame_get_buffer(track.frame.get(), 0), "audio frame");
  for (const auto& [key, value] : recipe.audioMetadata)
    media::lib::av_dict_set(&track.stream->metadata, key.c_str(), value.c_str(), 0);
  return track;
}

// Sends frame (or nullptr to drain) to the track's encoder and writes what comes out.
void encode(AVFormatContext* output, Track& track, AVFrame* frame) {
  // A null frame starts draining; the loop then takes packets until EAGAIN (more input wanted) or
  // EOF (drained).
  check(media::lib::avcodec_send_frame(track.codec.get(), frame), "encode");
  PacketPtr packet(media::lib::av_packet_alloc());
  for (;;) {
    const int result = media::lib::avcodec_receive_packet(track.codec.get(), packet.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    check(result, "encode");
    // Packets leave the encoder in its time base and must be in the stream's, which the muxer may
    // have changed at header time.
    media::lib::av_packet_rescale_ts(packet.get(), track.codec->time_base, track.stream->time_base);
    packet->stream_index = track.stream->index;
    const AVRational tb = track.stream->time_base;
    // Damage: packets whose dts, in seconds, is at or past jumpAtSeconds get dts and pts moved
    // later by jumpSeconds in stream ticks. With a 1/1000 time base a three-hour jump adds
    // 10800000 ticks. Packets without a dts are never moved.
    if (track.jumpSeconds != 0 && packet->dts != AV_NOPTS_VALUE &&
        packet->dts * static_cast<double>(tb.num) / tb.den >= track.jumpAtSeconds) {
      const std::int64_t jump = std::llround(track.jumpSeconds * tb.den / tb.num);
      packet->dts += jump;
      if (packet->pts != AV_NOPTS_VALUE) packet->pts += jump;
    }
    // The interleaving write takes over the packet's data and leaves it blank, so the same packet
    // is reused for the next receive.
    check(media::lib::av_interleaved_write_frame(output, packet.get()), "write");
  }
}

// The cover picture of a recipe: frame 0 of the pattern at 64x48, coded as
// one picture by the recipe's cover encoder, cut as the recipe says.
std::string encodeCover(const MediaRecipe& recipe) {
  // png gets RGB24 pictures, any other cover codec yuvj420p; the size is fixed at 64x48.
  const AVCodec* encoder = media::lib::avcodec_find_encoder_by_name(recipe.coverCodec.c_str());
  if (!encoder) throw std::runtime_error("test media: no encoder " + recipe.coverCodec);
  CodecContextPtr codec(media::lib::avcodec_alloc_context3(encoder));
  AVCodecContext* c = codec.get();
  c->width = 64;
  c->height = 48;
  c->time_base = AVRational{1, 25};
  c->pix_fmt = recipe.coverCodec == "png" ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUVJ420P;
  {
    std::lock_guard lock(media::CodecLock());
    check(media::lib::avcodec_open2(c, encoder, nullptr), "open " + recipe.coverCodec);
  }
  FramePtr drawn(media::lib::av_frame_alloc());
  drawn->format = AV_PIX_FMT_YUV420P;
  drawn->width = c->width;
  drawn->height = c->height;
  check(media::lib::av_frame_get_buffer(drawn.get(), 0), "cover frame");
  drawPattern(drawn.get(), 0);
  FramePtr picture(media::lib::av_frame_alloc());
  picture->format = c->pix_fmt;
  picture->width = c->width;
  picture->height = c->height;
  check(media::lib::av_frame_get_buffer(picture.get(), 0), "cover picture");
  media::SwsContextPtr converter(media::lib::sws_getContext(c->width, c->height, AV_PIX_FMT_YUV420P,
                                                            c->width, c->height, c->pix_fmt,
                                                            SWS_POINT, nullptr, nullptr, nullptr));
  if (!converter) throw std::runtime_error("test media: no converter for the cover");
  // The pattern is drawn in yuv420p and point-sampled into the encoder's format.
  check(media::lib::sws_scale_frame(converter.get(), picture.get(), drawn.get()), "convert cover");
  picture->pts = 0;
  // One picture, then null to flush, so the first packet received is the whole cover.
  check(media::lib::avcodec_send_frame(c, picture.get()), "encode cover");
  check(media::lib::avcodec_send_frame(c, nullptr), "drain cover");
  PacketPtr packet(media::lib::av_packet_alloc());
  check(media::lib::avcodec_receive_packet(c, packet.get()), "encode cover");
  std::string bytes(reinterpret_cast<const char*>(packet->data),
                    static_cast<std::size_t>(packet->size));
  // A positive coverBytes below the coded size cuts the cover to that many bytes; zero, negative
  // or larger values keep all of it.
  if (recipe.coverBytes > 0 && static_cast<std::size_t>(recipe.coverBytes) < bytes.size())
    bytes.resize(static_cast<std::size_t>(recipe.coverBytes));
  return bytes;
}

// Adds the cover to the output before its header: an attachment in
// Matroska; elsewhere a picture stream marked as attached, whose one packet
// is returned to be written right after the header.
PacketPtr addCover(AVFormatContext* output, const MediaRecipe& recipe) {
  // The codec id follows the same rule as encodeCover: png, or MJPEG for any other cover codec.
  const std::string bytes = encodeCover(recipe);
  const AVCodecID codec = recipe.coverCodec == "png" ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
  AVStream* stream = media::lib::avformat_new_stream(output, nullptr);
  if (!stream) throw std::runtime_error("test media: no cover stream");
  stream->codecpar->codec_id = codec;
  if (recipe.container == "matroska") {
    stream->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
    // The library wants extradata followed by zeroed padding, which av_mallocz provides; the
    // stream's parameters free it with the context.
    stream->codecpar->extradata = static_cast<std::uint8_t*>(
        media::lib::av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!stream->codecpar->extradata) throw std::runtime_error("test media: no memory");
    std::memcpy(stream->codecpar->extradata, bytes.data(), bytes.size());
    stream->codecpar->extradata_size = static_cast<int>(bytes.size());
    const bool png = codec == AV_CODEC_ID_PNG;
    media::lib::av_dict_set(&stream->metadata, "filename", png ? "front.png" : "front.jpg", 0);
    media::lib::av_dict_set(&stream->metadata, "mimetype", png ? "image/png" : "image/jpeg", 0);
    // A Matroska attachment carries its bytes in the header, so no packet is returned.
    return nullptr;
  }
  // Elsewhere the cover is a 64x48 video stream with the attached-picture disposition and one key
  // packet at time 0.
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->width = 64;
  stream->codecpar->height = 48;
  stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
  stream->time_base = AVRational{1, 90000};
  media::lib::av_dict_set(&stream->metadata, "comment", "Cover (front)", 0);
  PacketPtr packet(media::lib::av_packet_alloc());
  check(media::lib::av_new_packet(packet.get(), static_cast<int>(bytes.size())), "cover packet");
  std::memcpy(packet->data, bytes.data(), bytes.size());
  packet->stream_index = stream->index;
  packet->pts = packet->dts = 0;
  packet->flags |= AV_PKT_FLAG_KEY;
  return packet;
}

// Steps run in a fixed order: context, file metadata and chapters, tracks, output IO, subtitle
// stream, cover stream, header, cover packet, subtitle packets, interleaved media, drains,
// trailer, close. Every stream must exist before the header is written, and streams are numbered
// as created: video, audio, subtitles, cover.
void writeMedia(const MediaRecipe& recipe, const std::string& path) {
  AVFormatContext* raw = nullptr;
  // The muxer is picked by the container's short name.
  check(media::lib::avformat_alloc_output_context2(&raw, nullptr, recipe.container.c_str(),
                                                   path.c_str()),
        "output " + recipe.container);
  FormatContextPtr output(raw);
  for (const auto& [key, value] : recipe.metadata)
    media::lib::av_dict_set(&output->metadata, key.c_str(), value.c_str(), 0);
  for (const MediaRecipe::Chapter& chapter : recipe.chapters) {
    auto* entry = static_cast<AVChapter*>(media::lib::av_mallocz(sizeof(AVChapter)));
    if (!entry) throw std::runtime_error("test media: no memory for a chapter");
    // Chapter ids count from 1 in recipe order; times are milliseconds rounded, so 1.0 s becomes
    // 1000.
    entry->id = static_cast<std::int64_t>(output->nb_chapters) + 1;
    entry->time_base = AVRational{1, 1000};
    entry->start = std::llround(chapter.startSeconds * 1000);
    entry->end = std::llround(chapter.endSeconds * 1000);
    media::lib::av_dict_set(&entry->metadata, "title", chapter.title.c_str(), 0);
    // The context owns its chapters from here on and frees them with itself.
    check(media::lib::av_dynarray_add_nofree(&output->chapters,
                                             reinterpret_cast<int*>(&output->nb_chapters), entry),
          "chapter");
  }

  Track video, audio;
  // An empty codec name means no such track; an unopened Track keeps its defaults, and its jump
  // fields are never used because encode is not called for it.
  const bool hasVideo = !recipe.videoCodec.empty();
  const bool hasAudio = !recipe.audioCodec.empty();
  if (hasVideo) video = openVideo(output.get(), recipe);
  if (hasAudio) audio = openAudio(output.get(), recipe);
  video.jumpAtSeconds = recipe.videoJumpAtSeconds;
  video.jumpSeconds = recipe.videoJumpSeconds;
  audio.jumpAtSeconds = recipe.audioJumpAtSeconds;
  audio.jumpSeconds = recipe.audioJumpSeconds;

  std::unique_ptr<media::LibraryIO> io;
  // The header and every later write go through io, so it must be assigned before the header and
  // stay open until after the trailer; its close is checked at the end.
  check(media::LibraryIO::Open(path, AVIO_FLAG_WRITE, io), "create " + path);
  output->pb = io->context();
  media::CodecContextPtr subtitles;
  AVStream* subtitleStream = nullptr;
  if (!recipe.subtitleCodec.empty()) {
    const AVCodec* encoder = media::lib::avcodec_find_encoder_by_name(recipe.subtitleCodec.c_str());
    if (!encoder) throw std::runtime_error("test media: no encoder " + recipe.subtitleCodec);
    subtitles.reset(media::lib::avcodec_alloc_context3(encoder));
    subtitles->time_base = AVRational{1, 1000};
    // Text subtitle encoders read their styles from an ASS header.
    static const char kHeader[] =
        "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[V4+ Styles]\r\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
        "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
        "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
        "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,"
        "0\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, "
        "MarginV, Effect, Text\r\n";
    // The header is copied with its terminating zero, while the size given excludes it.
    subtitles->subtitle_header = static_cast<std::uint8_t*>(media::lib::av_mallocz(sizeof kHeader));
    std::memcpy(subtitles->subtitle_header, kHeader, sizeof kHeader);
    subtitles->subtitle_header_size = static_cast<int>(sizeof kHeader - 1);
    check(media::lib::avcodec_open2(subtitles.get(), encoder, nullptr),
          "open " + recipe.subtitleCodec);
    subtitleStream = media::lib::avformat_new_stream(output.get(), nullptr);
    check(media::lib::avcodec_parameters_from_context(subtitleStream->codecpar, subtitles.get()),
          "subtitle parameters");
    subtitleStream->time_base = AVRational{1, 1000};
  }

  PacketPtr cover;
  if (!recipe.coverCodec.empty()) cover = addCover(output.get(), recipe);

  check(media::lib::avformat_write_header(output.get(), nullptr), "header");
  // Muxers that carry a cover hold the sound back until it came.
  if (cover)
    check(media::lib::av_interleaved_write_frame(output.get(), cover.get()), "write cover");
  if (subtitles) {
    // The interleaver holds these back until the other streams catch up.
    for (const SubtitleEvent& event : kSubtitleEvents) {
      const std::string line = std::string("0,0,Default,,0,0,0,,") + event.text;
      AVSubtitleRect rect{};
      rect.type = SUBTITLE_ASS;
      rect.ass = const_cast<char*>(line.c_str());
      AVSubtitleRect* rects[] = {&rect};
      AVSubtitle subtitle{};
      subtitle.num_rects = 1;
      subtitle.rects = rects;
      subtitle.pts = static_cast<std::int64_t>(event.startMs) * 1000;
      subtitle.end_display_time = static_cast<std::uint32_t>(event.endMs - event.startMs);
      std::uint8_t buffer[1024];
      const int size =
          media::lib::avcodec_encode_subtitle(subtitles.get(), buffer, sizeof buffer, &subtitle);
      check(size, "encode subtitle");
      PacketPtr packet(media::lib::av_packet_alloc());
      check(media::lib::av_new_packet(packet.get(), size), "subtitle packet");
      std::memcpy(packet->data, buffer, static_cast<std::size_t>(size));
      packet->stream_index = subtitleStream->index;
      // Packet times go from milliseconds to the subtitle stream's time base, which the muxer may
      // have changed from 1/1000 when the header was written.
      packet->pts = packet->dts =
          media::lib::av_rescale_q(event.startMs, AVRational{1, 1000}, subtitleStream->time_base);
      packet->duration = media::lib::av_rescale_q(event.endMs - event.startMs, AVRational{1, 1000},
                                                  subtitleStream->time_base);
      check(media::lib::av_interleaved_write_frame(output.get(), packet.get()), "write subtitle");
    }
  }

  // A non-negative videoFrames wins, so 0 gives a video track with no frames; otherwise seconds
  // times the frame rate is rounded, e.g. 2 s at 30000/1001 gives 59.94, rounded to 60.
  const std::int64_t videoFrames =
      !hasVideo ? 0
      : recipe.videoFrames >= 0
          ? recipe.videoFrames
          : std::llround(recipe.seconds * recipe.frameRateNum / recipe.frameRateDen);
  // audioEmpty gives a sound track that is declared but gets no samples.
  const std::int64_t audioSamples =
      hasAudio && !recipe.audioEmpty ? std::llround(recipe.seconds * recipe.sampleRate) : 0;
  std::int64_t samplesDone = 0;
  const double pi = std::acos(-1.0);
  // Interleave by time: always feed the track that is behind.
  while ((hasVideo && video.nextPts < videoFrames) || (hasAudio && samplesDone < audioSamples)) {
    const double videoTime =
        hasVideo && video.nextPts < videoFrames
            ? static_cast<double>(video.nextPts) * recipe.frameRateDen / recipe.frameRateNum
            : 1e300;
    // Audio time includes audioStartSeconds, so late-starting sound is fed only once video has
    // reached that time.
    const double audioTime =
        hasAudio && samplesDone < audioSamples
            ? static_cast<double>(samplesDone) / recipe.sampleRate + recipe.audioStartSeconds
            : 1e300;
    if (videoTime <= audioTime) {
      // The encoder may still hold the previous frame's buffers, so they are made writable before
      // drawing over them.
      check(media::lib::av_frame_make_writable(video.frame.get()), "frame");
      if (video.converter) {
        drawPattern(video.drawn.get(), static_cast<int>(video.nextPts));
        check(media::lib::sws_scale_frame(video.converter.get(), video.frame.get(),
                                          video.drawn.get()),
              "convert picture");
      } else {
        drawPattern(video.frame.get(), static_cast<int>(video.nextPts));
      }
      video.frame->pts = video.nextPts++;
      encode(output.get(), video, video.frame.get());
    } else {
      AVFrame* frame = audio.frame.get();
      check(media::lib::av_frame_make_writable(frame), "frame");
      // wanted is the samples still due, at most one frame; count is a full frame for fixed-size
      // encoders. With frame size 1024 and 300 samples left, 1024 samples are written, the last
      // 724 silent, and samplesDone grows by 300, which ends the sound.
      const int wanted = static_cast<int>(
          std::min<std::int64_t>(audio.codec->frame_size > 0 ? audio.codec->frame_size : 1024,
                                 audioSamples - samplesDone));
      // Encoders with a fixed frame size take full frames only: pad the last one.
      const int count = audio.codec->frame_size > 0 ? audio.codec->frame_size : wanted;
      frame->nb_samples = count;
      for (int i = 0; i < count; ++i) {
        const std::int64_t n = samplesDone + i;
        // A sine of amplitude 0.5 at toneHz; the phase comes from the absolute sample index, so
        // frames join without a break.
        const double value =
            n < audioSamples ? 0.5 * std::sin(2 * pi * recipe.toneHz * n / recipe.sampleRate) : 0.0;
        for (int ch = 0; ch < recipe.channels; ++ch)
          putSample(frame, i, ch, value);
      }
      // Pts counts samples, shifted by the start offset rounded to samples: 0.5 s at 44100 Hz adds
      // 22050.
      frame->pts = samplesDone + std::llround(recipe.audioStartSeconds * recipe.sampleRate);
      samplesDone += wanted;
      encode(output.get(), audio, frame);
    }
  }
  // Both encoders are drained only after the loop, then the trailer is written.
  if (hasVideo) encode(output.get(), video, nullptr);
  if (hasAudio) encode(output.get(), audio, nullptr);
  check(media::lib::av_write_trailer(output.get()), "trailer");
  check(io->Close(), "close " + path);
}

// Computed once per process: the test media folder with a subfolder per generator version, created
// if missing and returned with a trailing slash.
std::string mediaFolder() {
  static const std::string folder = [] {
    const fs::path path =
        fs::path(TARVEX_TEST_MEDIA_DIR) / ("v" + std::to_string(kGeneratorVersion));
    fs::create_directories(path);
    return path.string() + "/";
  }();
  return folder;
}

// Builds the cache key from the recipe fields that change the output; optional parts are added
// only when set, so default recipes keep short keys. std::to_string writes doubles with six
// decimals, so values equal to that precision share a key and a file.
std::string describe(const MediaRecipe& s) {
  std::string text = s.container + "|" + s.videoCodec + "|" + s.audioCodec + "|" +
                     std::to_string(s.width) + "x" + std::to_string(s.height) + "|" +
                     std::to_string(s.frameRateNum) + "/" + std::to_string(s.frameRateDen) + "|" +
                     std::to_string(s.seconds) + "|" + std::to_string(s.sampleRate) + "|" +
                     std::to_string(s.channels) + "|" + std::to_string(s.toneHz);
  if (s.audioStartSeconds != 0) text += "|late" + std::to_string(s.audioStartSeconds);
  if (s.videoFrames >= 0) text += "|frames" + std::to_string(s.videoFrames);
  if (s.audioEmpty) text += "|noaudio";
  if (!s.pixelFormat.empty()) text += "|pix" + s.pixelFormat;
  if (!s.subtitleCodec.empty()) text += "|sub" + s.subtitleCodec;
  if (s.videoJumpSeconds != 0)
    text +=
        "|vjump" + std::to_string(s.videoJumpAtSeconds) + "+" + std::to_string(s.videoJumpSeconds);
  if (s.audioJumpSeconds != 0)
    text +=
        "|ajump" + std::to_string(s.audioJumpAtSeconds) + "+" + std::to_string(s.audioJumpSeconds);
  if (!s.coverCodec.empty()) text += "|cover" + s.coverCodec + std::to_string(s.coverBytes);
  if (s.containerAspectNum != 0)
    text +=
        "|par" + std::to_string(s.containerAspectNum) + ":" + std::to_string(s.containerAspectDen);
  for (const MediaRecipe::Chapter& chapter : s.chapters)
    text += "|chapter" + std::to_string(chapter.startSeconds) + "-" +
            std::to_string(chapter.endSeconds) + "=" + chapter.title;
  // Each dictionary follows its own separator, so an empty one still adds "|" and keys cannot
  // slide from one dictionary into the next.
  for (const auto* dict : {&s.metadata, &s.audioMetadata, &s.videoMetadata}) {
    text += "|";
    for (const auto& [k, v] : *dict)
      text += k + "=" + v + ";";
  }
  return text;
}

// Makes path by calling make on a temporary name and renaming it into place,
// so that parallel test processes never see a half-written file.
void makeOnce(const std::string& path, const std::function<void(const std::string&)>& make) {
  // One mutex for every path serialises all makes in this process; separate processes are kept
  // apart only by the pid in the temporary name.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // An existing file is taken as is, without checking its contents.
  if (fs::exists(path)) return;
  const std::string temporary = path + ".part" + std::to_string(::getpid());
  try {
    make(temporary);
  } catch (...) {
    fs::remove(temporary);
    throw;
  }
  // On POSIX a rename replaces an existing file, so when two processes race the later finished
  // copy wins.
  fs::rename(temporary, path);
}

// Builds the cache path as stem, dash, the key's hash as 16 hex digits, then the extension:
// "video-audio.mp4" becomes "video-audio-" plus the hash plus ".mp4". std::hash is
// implementation-defined, so names carry over only between builds of the same standard library.
std::string cachedPath(const std::string& fileName, const std::string& key) {
  ensureLibraries();
  const std::size_t hash = std::hash<std::string>{}(key);
  char tag[32];
  std::snprintf(tag, sizeof tag, "%016zx", hash);
  const fs::path name(fileName);
  return mediaFolder() + name.stem().string() + "-" + tag + name.extension().string();
}

// Throws when the file cannot be opened or the write fails.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("test media: cannot write " + path);
}

// Reads at most limit bytes; a shorter file gives a shorter string and a missing one an empty
// string, since gcount stays 0.
std::string readBytes(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(limit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

class TemporaryFolder {
 public:
  // mkdtemp replaces the six X's to create a fresh folder only this process knows.
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "tarvex-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("test media: no temporary folder");
    path_ = pattern + "/";
  }
  // Removes the folder and everything in it; errors are ignored so destruction cannot throw.
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

// The square's left edge steps 4 pixels per frame and wraps over width minus the square's side: at
// 160x120 the range is 130, so frame 10 gives 40 and frame 40 gives 30. A frame no wider than the
// square gives 0.
int SquareLeft(int frameIndex, int width, int height) {
  const int range = width - height / 4;
  return range > 0 ? (4 * frameIndex) % range : 0;
}

// One folder per process, created on first call and removed at exit by the static's destructor.
std::string TempFolder() {
  ensureLibraries();
  static TemporaryFolder folder;
  return folder.path();
}

// Whatever the folder held before is removed.
std::string FreshFolder(const std::string& name) {
  const std::string folder = TempFolder() + name + "/";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// copy_file throws when a settings file is missing from the program folder; the target cannot
// exist yet because the folder is fresh.
std::string FreshFolderWithShippedSettings(const std::string& name) {
  const std::string folder = FreshFolder(name);
  std::filesystem::create_directories(folder + "config");
  std::filesystem::create_directories(folder + "out");
  for (const char* file : {"tarvex.ini", "tarvexformat.ini"})
    std::filesystem::copy_file(platform::programFolder() + file, folder + "config/" + file);
  return folder;
}

// Only direct entries are listed, sorted by name; a missing folder throws from the iterator.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the cached file for recipe, writing it on first use.
std::string MakeMedia(const MediaRecipe& recipe, const std::string& fileName) {
  ensureLibraries();
  const std::string path = cachedPath(fileName, describe(recipe));
  makeOnce(path, [&](const std::string& temporary) { writeMedia(recipe, temporary); });
  return path;
}

std::string VideoAudioMp4() {
  return MakeMedia(MediaRecipe{}, "video-audio.mp4");
}

std::string VideoAudioAvi() {
  MediaRecipe recipe;
  recipe.container = "avi";
  recipe.videoCodec = "mpeg4";
  recipe.audioCodec = "libmp3lame";
  return MakeMedia(recipe, "video-audio.avi");
}

// The video codec is cleared so the file has sound only.
std::string AudioMp3Tagged() {
  MediaRecipe recipe;
  recipe.container = "mp3";
  recipe.videoCodec = "";
  recipe.audioCodec = "libmp3lame";
  recipe.metadata = {{"title", "Test Tone"}, {"artist", "Tarvex"}, {"album", "Fixtures"}};
  return MakeMedia(recipe, "tagged.mp3");
}

std::string AudioWav() {
  MediaRecipe recipe;
  recipe.container = "wav";
  recipe.videoCodec = "";
  recipe.audioCodec = "pcm_s16le";
  recipe.sampleRate = 22050;
  recipe.channels = 1;
  return MakeMedia(recipe, "tone.wav");
}

std::string VideoOnlyMp4() {
  MediaRecipe recipe;
  recipe.audioCodec = "";
  return MakeMedia(recipe, "video-only.mp4");
}

// A frame rate of 30000/1001, a time base no whole number of ticks per second divides.
std::string Video2997Mp4() {
  MediaRecipe recipe;
  recipe.frameRateNum = 30000;
  recipe.frameRateDen = 1001;
  return MakeMedia(recipe, "ntsc-rate.mp4");
}

std::string VideoAudio25Avi() {
  MediaRecipe recipe;
  recipe.container = "avi";
  recipe.videoCodec = "mpeg4";
  recipe.audioCodec = "libmp3lame";
  recipe.width = 176;
  recipe.height = 144;
  return MakeMedia(recipe, "pal-rate.avi");
}

std::string WithMetadataMkv() {
  MediaRecipe recipe;
  recipe.container = "matroska";
  recipe.metadata = {
      {"title", "Fixture Title"}, {"artist", "Fixture Artist"}, {"album", "Fixture Album"}};
  recipe.audioMetadata = {{"language", "eng"}};
  return MakeMedia(recipe, "metadata.mkv");
}

std::string WithSubtitlesMkv() {
  MediaRecipe recipe;
  recipe.container = "matroska";
  recipe.subtitleCodec = "subrip";
  return MakeMedia(recipe, "subtitles.mkv");
}

std::string ChapteredMkv() {
  MediaRecipe recipe;
  recipe.container = "matroska";
  recipe.metadata = {{"title", "Chaptered"}, {"artist", "Tarvex"}, {"album", "Fixtures"}};
  recipe.chapters = {{0.0, 1.0, "Opening"}, {1.0, 2.0, "Closing"}};
  return MakeMedia(recipe, "chaptered.mkv");
}

namespace {

// The shared base of the covered fixtures: sound only, tagged, with an MJPEG cover stream; callers
// change container, codecs or cut.
MediaRecipe coveredAudioRecipe() {
  MediaRecipe recipe;
  recipe.container = "ipod";
  recipe.videoCodec.clear();
  recipe.metadata = {{"title", "Covered"}, {"artist", "Tarvex"}, {"album", "Fixtures"}};
  recipe.coverCodec = "mjpeg";
  return recipe;
}

}  // namespace

std::string AudioWithCoverM4a() {
  return MakeMedia(coveredAudioRecipe(), "audio-cover.m4a");
}

std::string AudioWithCoverFlac() {
  MediaRecipe recipe = coveredAudioRecipe();
  recipe.container = "flac";
  recipe.audioCodec = "flac";
  recipe.coverCodec = "png";
  return MakeMedia(recipe, "audio-cover.flac");
}

// In Matroska the cover becomes an attachment rather than a picture stream, beside a real video
// track.
std::string VideoWithCoverMkv() {
  MediaRecipe recipe = coveredAudioRecipe();
  recipe.container = "matroska";
  recipe.videoCodec = "libx264";
  return MakeMedia(recipe, "video-cover.mkv");
}

// The cover keeps only its first 100 bytes, so its picture is cut short.
std::string AudioWithCutCoverM4a() {
  MediaRecipe recipe = coveredAudioRecipe();
  recipe.coverBytes = 100;
  return MakeMedia(recipe, "audio-cut-cover.m4a");
}

// A PCM WAV of exactly bytes bytes: 44 header bytes, then a data chunk of whole 16-bit samples.
// The data size is the rest rounded down to even, so 101 bytes gives 56 data bytes and one byte
// past the chunk; the minimum 46 gives one sample.
std::string ExactSizeFile(std::size_t bytes) {
  if (bytes < 46) throw std::invalid_argument("ExactSizeFile: at least 46 bytes");
  const std::string path = cachedPath("exact.wav", "exact" + std::to_string(bytes));
  makeOnce(path, [&](const std::string& temporary) {
    const std::uint32_t dataSize = static_cast<std::uint32_t>((bytes - 44) & ~std::size_t{1});
    std::string wav = "RIFF";
    auto put32 = [&](std::uint32_t v) {
      for (int i = 0; i < 4; ++i)
        wav += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](std::uint16_t v) {
      for (int i = 0; i < 2; ++i)
        wav += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The RIFF size counts everything after its own field: the 36 remaining header bytes plus the
    // data.
    put32(36 + dataSize);
    wav += "WAVEfmt ";
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    // 8000 Hz with 2 bytes per sample gives a byte rate of 16000 and a block of 2 bytes.
    put32(8000);
    put32(16000);
    put16(2);
    put16(16);
    wav += "data";
    put32(dataSize);
    wav.resize(bytes, '\0');
    writeBytes(temporary, wav);
  });
  return path;
}

// The first 3000 bytes of the default MP4; the key is the source path, so a new source name gives
// a new cut file.
std::string TruncatedMp4() {
  const std::string source = VideoAudioMp4();
  const std::string path = cachedPath("truncated.mp4", source);
  makeOnce(path,
           [&](const std::string& temporary) { writeBytes(temporary, readBytes(source, 3000)); });
  return path;
}

namespace {

// Three hours, in seconds.
constexpr double kJumpSeconds = 3 * 3600.0;

MediaRecipe matroskaRecipe() {
  MediaRecipe recipe;
  recipe.container = "matroska";
  return recipe;
}

// The bytes of source twice in a row.
std::string duplicated(const std::string& source, const std::string& fileName) {
  const std::string path = cachedPath(fileName, source + "|twice");
  makeOnce(path, [&](const std::string& temporary) {
    const std::string bytes = readBytes(source, std::size_t{1} << 26);
    writeBytes(temporary, bytes + bytes);
  });
  return path;
}

}  // namespace

// Video packets from 1 s on are written three hours later than their neighbours in the sound
// track.
std::string VideoJumpMkv() {
  MediaRecipe recipe = matroskaRecipe();
  recipe.videoJumpAtSeconds = 1.0;
  recipe.videoJumpSeconds = kJumpSeconds;
  return MakeMedia(recipe, "video-jump.mkv");
}

// The same damage applied to the sound track.
std::string AudioJumpMkv() {
  MediaRecipe recipe = matroskaRecipe();
  recipe.audioJumpAtSeconds = 1.0;
  recipe.audioJumpSeconds = kJumpSeconds;
  return MakeMedia(recipe, "audio-jump.mkv");
}

std::string TruncatedMkv() {
  const std::string source = MakeMedia(matroskaRecipe(), "whole.mkv");
  const std::string path = cachedPath("truncated.mkv", source + "|half");
  makeOnce(path, [&](const std::string& temporary) {
    writeBytes(temporary, readBytes(source, fs::file_size(source) / 2));
  });
  return path;
}

std::string DuplicatedTs() {
  MediaRecipe recipe;
  recipe.container = "mpegts";
  recipe.videoCodec = "mpeg2video";
  recipe.audioCodec = "mp2";
  return duplicated(MakeMedia(recipe, "once.ts"), "twice.ts");
}

std::string DuplicatedMkv() {
  return duplicated(MakeMedia(matroskaRecipe(), "whole.mkv"), "twice.mkv");
}

// A fixed seed gives the same 4096 bytes in every run, each the low byte of one generator output.
std::string GarbageFile() {
  const std::string path = cachedPath("garbage.bin", "garbage");
  makeOnce(path, [&](const std::string& temporary) {
    std::mt19937 random(12345);
    std::string bytes(4096, '\0');
    for (char& c : bytes)
      c = static_cast<char>(random() & 0xFF);
    writeBytes(temporary, bytes);
  });
  return path;
}

// One video frame with a Vorbis track that gets no samples.
std::string EmptyAudioMkv() {
  MediaRecipe recipe;
  recipe.container = "matroska";
  recipe.audioCodec = "libvorbis";
  recipe.videoFrames = 1;
  recipe.audioEmpty = true;
  return MakeMedia(recipe, "empty-audio.mkv");
}

// A video track with no frames beside the MP3 sound.
std::string EmptyVideoAvi() {
  MediaRecipe recipe;
  recipe.container = "avi";
  recipe.audioCodec = "libmp3lame";
  recipe.videoFrames = 0;
  return MakeMedia(recipe, "empty-video.avi");
}

// An AVI declaring a 160x120 H.264 stream, written without an encoder: 50 packets of 200 bytes at
// 25 per second, every tenth flagged as a key frame.
std::string UndecodableVideoAvi() {
  const std::string path = cachedPath("undecodable.avi", "undecodable h264 160x120");
  makeOnce(path, [&](const std::string& temporary) {
    ensureLibraries();
    AVFormatContext* raw = nullptr;
    check(media::lib::avformat_alloc_output_context2(&raw, nullptr, "avi", temporary.c_str()),
          "output");
    FormatContextPtr output(raw);
    AVStream* stream = media::lib::avformat_new_stream(output.get(), nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_H264;
    stream->codecpar->width = 160;
    stream->codecpar->height = 120;
    stream->time_base = AVRational{1, 25};
    std::unique_ptr<media::LibraryIO> io;
    check(media::LibraryIO::Open(temporary, AVIO_FLAG_WRITE, io), "create " + temporary);
    output->pb = io->context();
    check(media::lib::avformat_write_header(output.get(), nullptr), "header");
    std::mt19937 random(777);
    for (int i = 0; i < 50; ++i) {
      PacketPtr packet(media::lib::av_packet_alloc());
      check(media::lib::av_new_packet(packet.get(), 200), "packet");
      // A start code and the header of an IDR slice (which refers to a
      // parameter set that never comes), then noise.
      const std::uint8_t head[] = {0, 0, 0, 1, 0x65};
      std::memcpy(packet->data, head, sizeof head);
      for (int b = sizeof head; b < packet->size; ++b)
        packet->data[b] = static_cast<std::uint8_t>(random() & 0xFF);
      packet->pts = packet->dts = i;
      packet->duration = 1;
      packet->stream_index = 0;
      if (i % 10 == 0) packet->flags |= AV_PKT_FLAG_KEY;
      // The muxer may have changed the stream time base at header time, so the 1/25 times are
      // rescaled to it.
      media::lib::av_packet_rescale_ts(packet.get(), AVRational{1, 25}, stream->time_base);
      check(media::lib::av_interleaved_write_frame(output.get(), packet.get()), "write");
    }
    check(media::lib::av_write_trailer(output.get()), "trailer");
    check(io->Close(), "close " + temporary);
  });
  return path;
}

}  // namespace testsupport
