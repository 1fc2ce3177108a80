#pragma once

// Reading the pictures of image watermarks (BMP, and PNG with its alpha
// channel) into 24-bit bitmaps.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap24.h"

namespace editors {

// Reads the BMP file at path into bitmap, converting any pixel layout of the
// format to 24 bits (an alpha channel is dropped). False with the reason in
// error when the file cannot be opened, is not a BMP picture or cannot be
// decoded.
bool ReadBmpPicture(const std::string& path, platform::Bitmap24& bitmap, std::string& error);

// The largest picture an image item may have, in pixels per side.
constexpr int kLargestPictureSide = 8192;

// Reads the BMP or PNG picture at path into bitmap; a PNG picture's alpha
// channel goes into alpha (one byte a pixel, row after row), which is left
// empty for an opaque picture and for BMP. False with the reason in error
// when the file cannot be opened, is neither a BMP nor a PNG picture, is
// larger than kLargestPictureSide on a side or cannot be decoded.
bool ReadWatermarkPicture(const std::string& path, platform::Bitmap24& bitmap,
                          std::vector<std::uint8_t>& alpha, std::string& error);

}  // namespace editors
