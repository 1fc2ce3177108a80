// The codec names the media probe shows for a stream.
#pragma once

#include <cstdint>
#include <string>

struct AVStream;

namespace media {

// The decoder-side codec name of a stream: the decoder's short name with its
// long name in parentheses ("h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)");
// without a decoder "mpeg2ts" for the transport-stream id, else the codec's
// registered name, else the codec tag.
std::string CodecNameOf(const AVStream* stream);

// "XVID / 0x44495658" when all four tag bytes are printable, else "0x%04x".
std::string CodecTagText(std::uint32_t tag);

}  // namespace media
