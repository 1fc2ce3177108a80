/*
 * Loads watermark pictures into 24-bit bitmaps through Qt's image readers. Each reader gets the
 * format that the file's first bytes name; autodetection is switched off. The decoded image is
 * converted to BGR888 and copied into the Bitmap24 row by row. ReadWatermarkPicture also reads the
 * size from the raw header before decoding, to refuse oversized pictures. For a PNG with an alpha
 * channel, it copies the alpha values into a separate vector of one byte per pixel.
 */
#include "editors/BmpPicture.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace editors {

namespace {

// Width and height from a BMP info header (little-endian, the height's sign
// is the row order) or a PNG IHDR chunk (big-endian); -1 when the bytes are
// too few.
QSize HeaderSize(const QByteArray& head, bool bmp) {
  // 26 bytes reach the end of the BMP height field at offset 22 and of the PNG height field at
  // offset 20.
  if (head.size() < 26) return QSize(-1, -1);
  const auto byte = [&](int at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(head[at]));
  };
  if (bmp) {
    const auto little = [&](int at) {
      return static_cast<std::int32_t>(byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 |
                                       byte(at + 3) << 24);
    };
    // The height is widened before abs, so a top-down height of INT32_MIN does not overflow and is
    // capped at INT32_MAX.
    const std::int64_t height = little(22);
    return QSize(little(18), static_cast<int>(std::min<std::int64_t>(std::abs(height), INT32_MAX)));
  }
  // In a PNG file the first chunk's type follows the 8-byte signature and its 4-byte length; a
  // file without IHDR there gets no size.
  if (head.mid(12, 4) != QByteArray("IHDR")) return QSize(-1, -1);
  const auto big = [&](int at) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(
        byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3), INT32_MAX));
  };
  return QSize(big(16), big(20));
}

}  // namespace

bool ReadBmpPicture(const std::string& path, platform::Bitmap24& bitmap, std::string& error) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    error = "cannot be read: " + file.errorString().toStdString();
    return false;
  }
  // Only the "BM" signature is accepted, so a file of another format is refused before any
  // decoding.
  if (file.peek(2) != QByteArray("BM")) {
    error = "is not a BMP picture";
    return false;
  }
  QImageReader reader(&file, "bmp");
  // With autodetection off, the bytes are decoded only by the BMP reader, matching the signature
  // check.
  reader.setAutoDetectImageFormat(false);
  QImage image = reader.read();
  if (image.isNull()) {
    error = "cannot be decoded as a BMP picture: " + reader.errorString().toStdString();
    return false;
  }
  // BGR888 stores three bytes per pixel, blue first. QImage pads each row, so rows are copied one
  // at a time and only width × 3 bytes are taken.
  image = image.convertToFormat(QImage::Format_BGR888);
  bitmap.setSize(image.width(), image.height());
  const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 3;
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(bitmap.scanLine(y), image.constScanLine(y), rowBytes);
  return true;
}

bool ReadWatermarkPicture(const std::string& path, platform::Bitmap24& bitmap,
                          std::vector<std::uint8_t>& alpha, std::string& error) {
  alpha.clear();
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    error = "cannot be read: " + file.errorString().toStdString();
    return false;
  }
  const QByteArray head = file.peek(8);
  const bool bmp = head.startsWith("BM");
  const bool png = head == QByteArray("\x89PNG\r\n\x1a\n", 8);
  if (!bmp && !png) {
    // A zero-length file gets its own message instead of the format one.
    error = file.size() == 0 ? "is empty" : "is not a BMP or PNG picture";
    return false;
  }
  // The size the header claims, read before anything is decoded: a huge
  // picture is refused without its pixels ever being allocated.
  const QSize size = HeaderSize(file.peek(26), bmp);
  // A header too short to read gives -1 × -1, which passes this check and leaves the verdict to
  // the decoder.
  if (size.width() > kLargestPictureSide || size.height() > kLargestPictureSide) {
    error = "is too large (" + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
            " pixels; at most " + std::to_string(kLargestPictureSide) + " a side)";
    return false;
  }
  QImageReader reader(&file, bmp ? "bmp" : "png");
  reader.setAutoDetectImageFormat(false);
  QImage image = reader.read();
  if (image.isNull()) {
    error = std::string("cannot be decoded as a ") + (bmp ? "BMP" : "PNG") +
            " picture: " + reader.errorString().toStdString();
    return false;
  }
  // The alpha values are taken before the BGR888 conversion below, which discards them; index y ×
  // width + x keeps them in row order.
  if (png && image.hasAlphaChannel()) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    alpha.resize(static_cast<std::size_t>(argb.width()) * argb.height());
    for (int y = 0; y < argb.height(); ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
      for (int x = 0; x < argb.width(); ++x)
        alpha[static_cast<std::size_t>(y) * argb.width() + x] =
            static_cast<std::uint8_t>(qAlpha(line[x]));
    }
  }
  image = image.convertToFormat(QImage::Format_BGR888);
  bitmap.setSize(image.width(), image.height());
  const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 3;
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(bitmap.scanLine(y), image.constScanLine(y), rowBytes);
  return true;
}

}  // namespace editors
