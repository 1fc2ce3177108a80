#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

// A 24-bit picture in memory: rows from top to bottom, each pixel three bytes
// in the order blue, green, red, each row padded to a multiple of four bytes.
// The canvas lock serialises drawing by several threads.
class Bitmap24 {
 public:
  Bitmap24() = default;
  Bitmap24(int width, int height);
  Bitmap24(const Bitmap24& other);
  Bitmap24& operator=(const Bitmap24& other);
  Bitmap24(Bitmap24&& other) noexcept;
  Bitmap24& operator=(Bitmap24&& other) noexcept;

  // Changes the size; the content is undefined afterwards (zero for new bytes).
  void setSize(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  std::uint8_t* data() { return pixels_.data(); }
  const std::uint8_t* data() const { return pixels_.data(); }
  std::size_t byteSize() const { return pixels_.size(); }

  std::uint8_t* scanLine(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride_; }
  const std::uint8_t* scanLine(int y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * stride_;
  }

  void fill(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

  // Canvas lock (BasicLockable, for std::lock_guard).
  void lock() { canvas_.lock(); }
  void unlock() { canvas_.unlock(); }

  static int strideFor(int width) { return (width * 3 + 3) & ~3; }

 private:
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::mutex canvas_;
};

}  // namespace platform
