#include "tests/support/MediaFile.h"

namespace testsupport {

media::InputContextPtr OpenMediaFile(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (lib::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  media::InputContextPtr input(raw);
  if (lib::avformat_find_stream_info(raw, nullptr) < 0) return nullptr;
  return input;
}

const AVStream* FindStream(const AVFormatContext* context, AVMediaType type) {
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (context->streams[i]->codecpar->codec_type == type) return context->streams[i];
  return nullptr;
}

media::FramePtr FirstPicture(const std::string& path) {
  auto input = OpenMediaFile(path);
  if (!input) return nullptr;
  const AVStream* stream = FindStream(input.get(), AVMEDIA_TYPE_VIDEO);
  if (!stream) return nullptr;
  const AVCodec* codec = lib::avcodec_find_decoder(stream->codecpar->codec_id);
  media::CodecContextPtr decoder(lib::avcodec_alloc_context3(codec));
  lib::avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (lib::avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  media::PacketPtr packet(lib::av_packet_alloc());
  media::FramePtr frame(lib::av_frame_alloc());
  while (lib::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream->index)
      lib::avcodec_send_packet(decoder.get(), packet.get());
    lib::av_packet_unref(packet.get());
    if (lib::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) return frame;
  }
  lib::avcodec_send_packet(decoder.get(), nullptr);
  if (lib::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) return frame;
  return nullptr;
}

}  // namespace testsupport
