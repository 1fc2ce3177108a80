// Reading back what a test wrote, with the libraries directly: the one place for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/LibPointers.h"

namespace testsupport {

// Opens and probes a media file; null when it cannot be read.
media::InputContextPtr OpenMediaFile(const std::string& path);

// The first stream of that kind, or null.
const AVStream* FindStream(const AVFormatContext* context, AVMediaType type);

// What a written file holds, read with the libraries independently of the
// code that wrote it. Values stay at their defaults when the file cannot be
// opened (opened is false) or lacks the stream.
struct WrittenFile {
  bool opened = false;
  std::string format;  // the demuxer's short name
  int streams = 0;
  int videoStreams = 0;
  AVCodecID video = AV_CODEC_ID_NONE, audio = AV_CODEC_ID_NONE;  // first stream of each kind
  int width = 0, height = 0, sampleRate = 0, channels = 0;
  std::int64_t videoBitRate = 0, audioBitRate = 0;  // as the container states them
  int videoFrames = 0;                              // packets of the first video stream
  double duration = 0;                              // container duration, seconds; 0 when unknown
  double lastVideo = 0;                             // time of the last video packet, seconds
};
WrittenFile ReadBack(const std::string& path);

// The bytes of each attached picture (cover) of the file, in stream order;
// none when the file cannot be read.
std::vector<std::string> AttachedPictures(const std::string& path);

// The streams of a file apart from its cover pictures: moving-picture and
// sound streams, the codec of the last of each kind, and their packets.
struct StreamsBesideCovers {
  int Video = 0, Audio = 0;
  AVCodecID VideoCodec = AV_CODEC_ID_NONE, AudioCodec = AV_CODEC_ID_NONE;
  int VideoPackets = 0, AudioPackets = 0;
};
StreamsBesideCovers ReadStreamsBesideCovers(const std::string& path);

// The file-level metadata value of key; empty when missing.
std::string MetadataValue(const std::string& path, const char* key);

// The chapters of a file, in file order, read with the libraries; none when
// the file cannot be read.
struct FileChapter {
  double Start = 0;  // seconds
  double End = 0;
  std::string Title;
};
std::vector<FileChapter> ReadChapters(const std::string& path);

// A new picture with its own buffers; null when they cannot be had.
media::FramePtr NewPicture(AVPixelFormat format, int width, int height);

// The first decoded picture of the file's first video stream, or null.
media::FramePtr FirstPicture(const std::string& path);

// Every decoded picture of the first video stream, converted to YUV 4:2:0.
struct DecodedVideo {
  int Width = 0;
  int Height = 0;
  std::vector<std::vector<std::uint8_t>> Luma;  // one plane per frame, Width x Height
  std::vector<std::vector<std::uint8_t>> Cb;    // (Width/2) x (Height/2)
  std::vector<std::vector<std::uint8_t>> Cr;
};
DecodedVideo DecodeVideo(const std::string& path);

// A decoded picture as RGB bytes (3 per pixel, rows without padding) and
// its time in seconds on the file's time line.
struct RgbPicture {
  int Width = 0;
  int Height = 0;
  double Seconds = 0.0;
  std::vector<std::uint8_t> Rgb;
  const std::uint8_t* At(int x, int y) const { return Rgb.data() + (y * Width + x) * 3; }
};

// Every picture of the file's first video stream, in decoding order.
std::vector<RgbPicture> DecodePictures(const std::string& path);

// One packet as the demuxer returns it.
struct ReadPacket {
  std::vector<std::uint8_t> Data;
  std::int64_t Pts = 0;  // in the stream's time base; AV_NOPTS_VALUE when unknown
  std::int64_t Dts = 0;
  std::int64_t Duration = 0;
  bool Key = false;
};

// One stream of a file: its parameters and its packets in file order.
struct StreamPackets {
  AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
  AVCodecID Codec = AV_CODEC_ID_NONE;
  AVRational TimeBase{0, 1};
  int Width = 0, Height = 0, SampleRate = 0, Channels = 0;
  std::vector<std::uint8_t> Extradata;
  std::vector<ReadPacket> Packets;
};

// Every stream of a file with its packets, read with the libraries; the
// interleaving of the streams in the file is not kept. opened is false
// when the file cannot be read.
struct FilePackets {
  bool opened = false;
  std::vector<StreamPackets> Streams;
};
FilePackets ReadPackets(const std::string& path);

}  // namespace testsupport
