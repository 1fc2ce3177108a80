#pragma once

#include <string>

#include "media/LibPointers.h"

// Reading back what a test wrote, with the libraries directly.
namespace testsupport {

// Opens and probes a media file; null when it cannot be read.
media::InputContextPtr OpenMediaFile(const std::string& path);

// The first stream of that kind, or null.
const AVStream* FindStream(const AVFormatContext* context, AVMediaType type);

// The first decoded picture of the file's first video stream, or null.
media::FramePtr FirstPicture(const std::string& path);

}  // namespace testsupport
