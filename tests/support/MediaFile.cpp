/*
 * Test helpers that open a media file and report what was written into it. They report stream
 * counts and codecs, packet counts, metadata, chapters, attached cover images and raw packets, and
 * they decode pictures into YUV planes or RGB. Each file-reading helper starts from OpenMediaFile
 * and returns an empty, default or null result when the open fails. Packet loops call
 * av_read_frame and unref each packet before the next read. Decoding helpers feed packets of the
 * first video stream to a decoder, drain frames, then send a null packet to flush the rest. Each
 * call opens its own input, so the helpers share no state.
 */
#include "tests/support/MediaFile.h"

#include <algorithm>

namespace testsupport {

// The raw context is wrapped only after avformat_open_input succeeds. If stream probing then
// fails, the early return drops the wrapper, so callers only ever get a probed context or nullptr.
media::InputContextPtr OpenMediaFile(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (media::lib::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  media::InputContextPtr input(raw);
  if (media::lib::avformat_find_stream_info(raw, nullptr) < 0) return nullptr;
  return input;
}

// Streams are scanned in index order, so the lowest-indexed match wins. Attached cover pictures
// have type VIDEO too, so a file whose only video stream is a cover returns that cover.
const AVStream* FindStream(const AVFormatContext* context, AVMediaType type) {
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (context->streams[i]->codecpar->codec_type == type) return context->streams[i];
  return nullptr;
}

// Copies the attached_pic packet of every stream flagged as an attached picture, in stream order,
// without reading any packets from the file.
std::vector<std::string> AttachedPictures(const std::string& path) {
  std::vector<std::string> pictures;
  media::InputContextPtr file = OpenMediaFile(path);
  if (!file) return pictures;
  for (unsigned i = 0; i < file->nb_streams; ++i) {
    const AVStream* stream = file->streams[i];
    if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    const AVPacket& picture = stream->attached_pic;
    // A negative packet size is clamped to zero, so the result is an empty string rather than a
    // huge length from the size_t cast.
    pictures.emplace_back(reinterpret_cast<const char*>(picture.data),
                          static_cast<std::size_t>(std::max(0, picture.size)));
  }
  return pictures;
}

// Counts real video streams (covers excluded) and audio streams, keeping the codec of the last
// stream of each kind. It then demuxes the whole file and counts packets per kind.
StreamsBesideCovers ReadStreamsBesideCovers(const std::string& path) {
  StreamsBesideCovers found;
  media::InputContextPtr file = OpenMediaFile(path);
  if (!file) return found;
  // Indexed by stream index. Covers, subtitles and other streams stay 0, so their packets are
  // counted in neither total.
  std::vector<int> kinds(file->nb_streams, 0);  // 1 video, 2 audio
  for (unsigned i = 0; i < file->nb_streams; ++i) {
    const AVStream* stream = file->streams[i];
    const AVCodecParameters* par = stream->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      kinds[i] = 1;
      ++found.Video;
      // A later stream overwrites an earlier one; with an AAC stream then an MP3 stream,
      // AudioCodec ends up as MP3.
      found.VideoCodec = par->codec_id;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      kinds[i] = 2;
      ++found.Audio;
      found.AudioCodec = par->codec_id;
    }
  }
  media::PacketPtr packet(media::lib::av_packet_alloc());
  while (media::lib::av_read_frame(file.get(), packet.get()) >= 0) {
    const int kind = kinds[static_cast<std::size_t>(packet->stream_index)];
    found.VideoPackets += kind == 1 ? 1 : 0;
    found.AudioPackets += kind == 2 ? 1 : 0;
    media::lib::av_packet_unref(packet.get());
  }
  return found;
}

WrittenFile ReadBack(const std::string& path) {
  WrittenFile file;
  auto input = OpenMediaFile(path);
  if (!input) return file;
  // Set before any other field, so a caller can tell an unreadable file from one with no streams.
  file.opened = true;
  file.format = input->iformat->name;
  file.streams = static_cast<int>(input->nb_streams);
  // The container duration is in microseconds, so 2500000 becomes 2.5 s. An unknown duration
  // (negative AV_NOPTS_VALUE) or zero gives 0.
  file.duration = input->duration > 0 ? input->duration / 1e6 : 0;
  // This count includes attached cover pictures, unlike ReadStreamsBesideCovers.
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++file.videoStreams;
  const AVStream* video = FindStream(input.get(), AVMEDIA_TYPE_VIDEO);
  if (video) {
    file.video = video->codecpar->codec_id;
    file.width = video->codecpar->width;
    file.height = video->codecpar->height;
    file.videoBitRate = video->codecpar->bit_rate;
  }
  if (const AVStream* audio = FindStream(input.get(), AVMEDIA_TYPE_AUDIO)) {
    file.audio = audio->codecpar->codec_id;
    file.sampleRate = audio->codecpar->sample_rate;
    file.channels = audio->codecpar->ch_layout.nb_channels;
    file.audioBitRate = audio->codecpar->bit_rate;
  }
  // Without a video stream, no packets are read, so videoFrames and lastVideo keep their defaults.
  if (!video) return file;
  media::PacketPtr packet(media::lib::av_packet_alloc());
  const AVRational tb = video->time_base;
  while (media::lib::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == video->index) {
      ++file.videoFrames;
      // lastVideo holds the largest pts seen, in seconds, not the end time of the last frame; pts
      // 3003 with time base 1/30000 gives 0.1001 s. Taking the max covers reordered streams, where
      // pts do not rise monotonically.
      if (packet->pts != AV_NOPTS_VALUE)
        file.lastVideo =
            std::max(file.lastVideo, packet->pts * static_cast<double>(tb.num) / tb.den);
    }
    media::lib::av_packet_unref(packet.get());
  }
  return file;
}

// Reads only container-level metadata; av_dict_get with flags 0 matches the key
// case-insensitively. A missing file and a missing key both yield an empty string.
std::string MetadataValue(const std::string& path, const char* key) {
  auto input = OpenMediaFile(path);
  if (!input) return "";
  const AVDictionaryEntry* entry = media::lib::av_dict_get(input->metadata, key, nullptr, 0);
  return entry ? entry->value : "";
}

// Chapters come in container order. Start and end use each chapter's own time base, so start 90000
// with 1/1000 gives 90 s. A missing title becomes an empty string.
std::vector<FileChapter> ReadChapters(const std::string& path) {
  std::vector<FileChapter> chapters;
  media::InputContextPtr file = OpenMediaFile(path);
  if (!file) return chapters;
  for (unsigned i = 0; i < file->nb_chapters; ++i) {
    const AVChapter* chapter = file->chapters[i];
    const AVDictionaryEntry* title =
        media::lib::av_dict_get(chapter->metadata, "title", nullptr, 0);
    chapters.push_back({chapter->start * av_q2d(chapter->time_base),
                        chapter->end * av_q2d(chapter->time_base),
                        title ? title->value : std::string()});
  }
  return chapters;
}

// Alignment 0 lets the library pick the buffer alignment. Failure of either the allocation or the
// buffer returns nullptr.
media::FramePtr NewPicture(AVPixelFormat format, int width, int height) {
  media::FramePtr frame(media::lib::av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (media::lib::av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  return frame;
}

media::FramePtr FirstPicture(const std::string& path) {
  auto input = OpenMediaFile(path);
  if (!input) return nullptr;
  const AVStream* stream = FindStream(input.get(), AVMEDIA_TYPE_VIDEO);
  if (!stream) return nullptr;
  const AVCodec* codec = media::lib::avcodec_find_decoder(stream->codecpar->codec_id);
  media::CodecContextPtr decoder(media::lib::avcodec_alloc_context3(codec));
  media::lib::avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (media::lib::avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  media::PacketPtr packet(media::lib::av_packet_alloc());
  media::FramePtr frame(media::lib::av_frame_alloc());
  // A receive is tried after every packet, even those of other streams. The first frame the
  // decoder emits is returned at once, ending the read loop.
  while (media::lib::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream->index)
      media::lib::avcodec_send_packet(decoder.get(), packet.get());
    media::lib::av_packet_unref(packet.get());
    if (media::lib::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) return frame;
  }
  // If no frame came out before end of file, the decoder is flushed and only one more receive is
  // tried.
  media::lib::avcodec_send_packet(decoder.get(), nullptr);
  if (media::lib::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) return frame;
  return nullptr;
}

DecodedVideo DecodeVideo(const std::string& path) {
  DecodedVideo result;
  auto input = OpenMediaFile(path);
  if (!input) return result;
  const AVStream* stream = FindStream(input.get(), AVMEDIA_TYPE_VIDEO);
  if (!stream) return result;
  const AVCodecParameters* par = stream->codecpar;
  const AVCodec* codec = media::lib::avcodec_find_decoder(par->codec_id);
  media::CodecContextPtr decoder(media::lib::avcodec_alloc_context3(codec));
  media::lib::avcodec_parameters_to_context(decoder.get(), par);
  // Decoding runs on a single thread.
  decoder->thread_count = 1;
  if (media::lib::avcodec_open2(decoder.get(), codec, nullptr) < 0) return result;
  // Output size comes from the stream parameters, not from each frame. Every plane below is sized
  // from these values.
  result.Width = par->width;
  result.Height = par->height;
  media::PacketPtr packet(media::lib::av_packet_alloc());
  media::FramePtr frame(media::lib::av_frame_alloc());
  // One YUV420P target is allocated and reused; each frame's planes are copied out before the next
  // frame is scaled into it.
  media::FramePtr yuv(media::lib::av_frame_alloc());
  yuv->format = AV_PIX_FMT_YUV420P;
  yuv->width = result.Width;
  yuv->height = result.Height;
  media::lib::av_frame_get_buffer(yuv.get(), 0);
  media::SwsContextPtr scaler;
  auto take = [&] {
    while (media::lib::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      // The decoded pictures of one stream share their size and format.
      if (!scaler)
        scaler.reset(media::lib::sws_getContext(
            frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), result.Width,
            result.Height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr));
      media::lib::sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, yuv->data,
                            yuv->linesize);
      // Copies a plane row by row and drops the linesize padding. For example, width 100 with
      // linesize 128 keeps 100 of the 128 bytes per row.
      auto plane = [&](int p, int w, int h) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
          std::copy_n(yuv->data[p] + y * yuv->linesize[p], w, bytes.begin() + y * w);
        return bytes;
      };
      result.Luma.push_back(plane(0, result.Width, result.Height));
      // Chroma planes are half size, rounded down; a 101x75 picture gives 50x37 Cb and Cr planes.
      result.Cb.push_back(plane(1, result.Width / 2, result.Height / 2));
      result.Cr.push_back(plane(2, result.Width / 2, result.Height / 2));
      media::lib::av_frame_unref(frame.get());
    }
  };
  while (media::lib::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream->index) {
      media::lib::avcodec_send_packet(decoder.get(), packet.get());
      take();
    }
    media::lib::av_packet_unref(packet.get());
  }
  // A null packet flushes the decoder so frames it still holds are drained into the result.
  media::lib::avcodec_send_packet(decoder.get(), nullptr);
  take();
  return result;
}

// Decodes every frame of the first video stream to tightly packed RGB24 at its own size, with a
// timestamp in seconds.
std::vector<RgbPicture> DecodePictures(const std::string& path) {
  std::vector<RgbPicture> pictures;
  auto input = OpenMediaFile(path);
  if (!input) return pictures;
  const AVStream* stream = FindStream(input.get(), AVMEDIA_TYPE_VIDEO);
  if (!stream) return pictures;
  const AVCodec* codec = media::lib::avcodec_find_decoder(stream->codecpar->codec_id);
  media::CodecContextPtr decoder(media::lib::avcodec_alloc_context3(codec));
  media::lib::avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (media::lib::avcodec_open2(decoder.get(), codec, nullptr) < 0) return pictures;
  media::PacketPtr packet(media::lib::av_packet_alloc());
  media::FramePtr frame(media::lib::av_frame_alloc());
  auto take = [&] {
    while (media::lib::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      RgbPicture picture;
      picture.Width = frame->width;
      picture.Height = frame->height;
      const std::int64_t pts = frame->best_effort_timestamp;
      // -1 marks a frame with no timestamp; otherwise pts 512 with time base 1/12800 gives 0.04 s.
      picture.Seconds = pts == AV_NOPTS_VALUE ? -1.0 : pts * av_q2d(stream->time_base);
      picture.Rgb.resize(static_cast<std::size_t>(frame->width) * frame->height * 3);
      // A fresh scaler per frame lets frames that differ in size or pixel format each convert
      // correctly.
      media::SwsContextPtr scaler(media::lib::sws_getContext(
          frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
          frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
      std::uint8_t* planes[4] = {picture.Rgb.data(), nullptr, nullptr, nullptr};
      // The stride is exactly width*3, so Rgb has no row padding; a 4x2 picture fills all 24
      // bytes.
      int strides[4] = {frame->width * 3, 0, 0, 0};
      media::lib::sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes,
                            strides);
      pictures.push_back(std::move(picture));
      media::lib::av_frame_unref(frame.get());
    }
  };
  while (media::lib::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream->index)
      media::lib::avcodec_send_packet(decoder.get(), packet.get());
    media::lib::av_packet_unref(packet.get());
    // Frames are drained after every packet, including packets of other streams, then once more
    // after the flush below.
    take();
  }
  media::lib::avcodec_send_packet(decoder.get(), nullptr);
  take();
  return pictures;
}

// Streams is indexed like the file's own streams. Each packet is appended to its stream in demux
// order, with its bytes, timestamps and key flag.
FilePackets ReadPackets(const std::string& path) {
  FilePackets file;
  auto input = OpenMediaFile(path);
  if (!input) return file;
  file.opened = true;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* stream = input->streams[i];
    const AVCodecParameters* par = stream->codecpar;
    StreamPackets packets;
    packets.Type = par->codec_type;
    packets.Codec = par->codec_id;
    packets.TimeBase = stream->time_base;
    packets.Width = par->width;
    packets.Height = par->height;
    packets.SampleRate = par->sample_rate;
    packets.Channels = par->ch_layout.nb_channels;
    // Extradata is copied only when present and left empty otherwise.
    if (par->extradata)
      packets.Extradata.assign(par->extradata, par->extradata + par->extradata_size);
    file.Streams.push_back(std::move(packets));
  }
  media::PacketPtr packet(media::lib::av_packet_alloc());
  while (media::lib::av_read_frame(input.get(), packet.get()) >= 0) {
    // Packets whose stream index falls outside the streams seen at open time are skipped.
    if (packet->stream_index >= 0 && packet->stream_index < static_cast<int>(file.Streams.size())) {
      ReadPacket read;
      read.Data.assign(packet->data, packet->data + packet->size);
      read.Pts = packet->pts;
      read.Dts = packet->dts;
      read.Duration = packet->duration;
      read.Key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      file.Streams[packet->stream_index].Packets.push_back(std::move(read));
    }
    media::lib::av_packet_unref(packet.get());
  }
  return file;
}

}  // namespace testsupport
