#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/LibPointers.h"

// Reading back what a test wrote, with the libraries directly.
namespace testsupport {

// Opens and probes a media file; null when it cannot be read.
media::InputContextPtr OpenMediaFile(const std::string& path);

// The first stream of that kind, or null.
const AVStream* FindStream(const AVFormatContext* context, AVMediaType type);

// The first decoded picture of the file's first video stream, or null.
media::FramePtr FirstPicture(const std::string& path);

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

}  // namespace testsupport
