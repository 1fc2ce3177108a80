// Writes the skin's picture files into a folder: skin/lvBack.bmp,
// skin/mobilecover.jpg and the program icon as PNG files of the usual sizes.
// Usage: tarvex_make_skin OUTPUT_FOLDER

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

#include "ui/SkinPictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvex_make_skin OUTPUT_FOLDER\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("skin")) || !out.mkpath(QStringLiteral("icons"))) {
    std::fprintf(stderr, "tarvex_make_skin: cannot create folders in %s\n", argv[1]);
    return 1;
  }
  bool ok =
      ui::ListBackgroundPicture().save(out.filePath(QStringLiteral("skin/lvBack.bmp")), "BMP");
  ok = ui::CoverPicture().save(out.filePath(QStringLiteral("skin/mobilecover.jpg")), "JPG", 92) &&
       ok;
  for (int size : {16, 32, 48, 64, 128, 256})
    ok = ui::AppIconPicture(size).save(
             out.filePath(QStringLiteral("icons/tarvex-%1.png").arg(size)), "PNG") &&
         ok;
  if (!ok) {
    std::fprintf(stderr, "tarvex_make_skin: cannot write the pictures into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
