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

}  // namespace editors
