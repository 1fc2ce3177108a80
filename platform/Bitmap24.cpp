/*
 * Implements sizing, copying, moving and filling of the padded pixel buffer. setSize derives the
 * stride from the width and sizes the byte vector to stride times height. fill walks each row
 * through scanLine, so the padding bytes at row ends stay untouched.
 */
#include "platform/Bitmap24.h"

#include <stdexcept>
#include <utility>

namespace platform {

Bitmap24::Bitmap24(int width, int height) {
  setSize(width, height);
}

// The canvas mutex is not copied; the copy gets its own unlocked lock.
Bitmap24::Bitmap24(const Bitmap24& other)
    : width_(other.width_),
      height_(other.height_),
      stride_(other.stride_),
      pixels_(other.pixels_) {}

Bitmap24& Bitmap24::operator=(const Bitmap24& other) {
  if (this != &other) {
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    pixels_ = other.pixels_;
  }
  return *this;
}

// The source is left with zero width, height and stride, so its empty() is true.
Bitmap24::Bitmap24(Bitmap24&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)),
      pixels_(std::move(other.pixels_)) {}

Bitmap24& Bitmap24::operator=(Bitmap24&& other) noexcept {
  if (this != &other) {
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    stride_ = std::exchange(other.stride_, 0);
    pixels_ = std::move(other.pixels_);
  }
  return *this;
}

void Bitmap24::setSize(int width, int height) {
  if (width < 0 || height < 0) throw std::invalid_argument("Bitmap24: negative size");
  width_ = width;
  height_ = height;
  // Width 5 gives 15 bytes, padded to a stride of 16; width 4 gives exactly 12.
  stride_ = strideFor(width);
  // resize keeps existing bytes and zeroes only the added ones.
  pixels_.resize(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height));
}

void Bitmap24::fill(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* p = scanLine(y);
    for (int x = 0; x < width_; ++x, p += 3) {
      p[0] = blue;
      p[1] = green;
      p[2] = red;
    }
  }
}

}  // namespace platform
