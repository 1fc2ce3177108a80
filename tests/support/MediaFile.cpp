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

std::vector<RgbPicture> DecodePictures(const std::string& path) {
  std::vector<RgbPicture> pictures;
  auto input = OpenMediaFile(path);
  if (!input) return pictures;
  const AVStream* stream = FindStream(input.get(), AVMEDIA_TYPE_VIDEO);
  if (!stream) return pictures;
  const AVCodec* codec = lib::avcodec_find_decoder(stream->codecpar->codec_id);
  media::CodecContextPtr decoder(lib::avcodec_alloc_context3(codec));
  lib::avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (lib::avcodec_open2(decoder.get(), codec, nullptr) < 0) return pictures;
  media::PacketPtr packet(lib::av_packet_alloc());
  media::FramePtr frame(lib::av_frame_alloc());
  auto take = [&] {
    while (lib::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      RgbPicture picture;
      picture.Width = frame->width;
      picture.Height = frame->height;
      const std::int64_t pts = frame->best_effort_timestamp;
      picture.Seconds = pts == AV_NOPTS_VALUE ? -1.0 : pts * av_q2d(stream->time_base);
      picture.Rgb.resize(static_cast<std::size_t>(frame->width) * frame->height * 3);
      media::SwsContextPtr scaler(lib::sws_getContext(
          frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
          frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
      std::uint8_t* planes[4] = {picture.Rgb.data(), nullptr, nullptr, nullptr};
      int strides[4] = {frame->width * 3, 0, 0, 0};
      lib::sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
      pictures.push_back(std::move(picture));
      lib::av_frame_unref(frame.get());
    }
  };
  while (lib::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream->index)
      lib::avcodec_send_packet(decoder.get(), packet.get());
    lib::av_packet_unref(packet.get());
    take();
  }
  lib::avcodec_send_packet(decoder.get(), nullptr);
  take();
  return pictures;
}

}  // namespace testsupport
