#pragma once

// Reading BMP pictures into 24-bit bitmaps.

#include <string>

#include "platform/Bitmap24.h"

namespace editors {

// Reads the BMP file at path into bitmap, converting any pixel layout of the
// format to 24 bits (an alpha channel is dropped). False with the reason in
// error when the file cannot be opened, is not a BMP picture or cannot be
// decoded.
bool ReadBmpPicture(const std::string& path, platform::Bitmap24& bitmap, std::string& error);

}  // namespace editors
