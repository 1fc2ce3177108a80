#include "editors/BmpPicture.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <cstring>

namespace editors {

bool ReadBmpPicture(const std::string& path, platform::Bitmap24& bitmap, std::string& error) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    error = "cannot be read: " + file.errorString().toStdString();
    return false;
  }
  if (file.peek(2) != QByteArray("BM")) {
    error = "is not a BMP picture";
    return false;
  }
  QImageReader reader(&file, "bmp");
  reader.setAutoDetectImageFormat(false);
  QImage image = reader.read();
  if (image.isNull()) {
    error = "cannot be decoded as a BMP picture: " + reader.errorString().toStdString();
    return false;
  }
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
    error = file.size() == 0 ? "is empty" : "is not a BMP or PNG picture";
    return false;
  }
  QImageReader reader(&file, bmp ? "bmp" : "png");
  reader.setAutoDetectImageFormat(false);
  const QSize size = reader.size();
  if (size.width() > kLargestPictureSide || size.height() > kLargestPictureSide) {
    error = "is too large (" + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
            " pixels; at most " + std::to_string(kLargestPictureSide) + " a side)";
    return false;
  }
  QImage image = reader.read();
  if (image.isNull()) {
    error = std::string("cannot be decoded as a ") + (bmp ? "BMP" : "PNG") +
            " picture: " + reader.errorString().toStdString();
    return false;
  }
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
