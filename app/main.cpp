// tarvex: the desktop program. `tarvex FILE...` adds the files at start.

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdlib>
#include <exception>

#include "app/windows/Cover.h"
#include "app/windows/MainWindow.h"
#include "app/windows/TarvexApplication.h"
#include "platform/FloatingPoint.h"
#include "ui/Skin.h"
#include "ui/SkinPictures.h"

int main(int argc, char** argv) {
  platform::FloatingPointSetup floatingPoint;
  // The embedded player renders into a native X11 window: on a desktop with
  // an X server (Wayland through XWayland) the xcb platform is taken unless
  // another one was asked for.
  if (std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

  app::windows::TTarvexApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tarvex"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tarvex"));
  QApplication::setDesktopFileName(QStringLiteral("tarvex"));
  QApplication::setWindowIcon(ui::AppIcon());
  app::windows::InstallQtMainThread();
  ui::ApplySkin(application);

  QStringList files;
  for (int i = 1; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
      std::fputs("usage: tarvex [FILE]...\nStarts Tarvex and adds the files to its list.\n",
                 stdout);
      return 0;
    }
    files << QFileInfo(argument).absoluteFilePath();
  }

  try {
    app::windows::TfrmMain main;
    // The start picture shows while the main window comes up.
    auto* cover = new app::windows::TfrmCover(&main);
    cover->show();
    cover->repaint();
    main.show();
    if (!files.isEmpty()) main.AddPaths(files);
    return application.exec();
  } catch (...) {
    application.ShowAppException(std::current_exception());
    return 1;
  }
}
