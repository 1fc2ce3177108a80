// tarvex: the desktop program. `tarvex FILE...` adds the files at start.

#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>

#include "app/windows/Cover.h"
#include "app/windows/MainWindow.h"
#include "app/windows/PreviewWindow.h"
#include "app/windows/TarvexApplication.h"
#include "platform/FloatingPoint.h"
#include "ui/Skin.h"
#include "ui/SkinPictures.h"

namespace {

// A terminate or interrupt signal is handed to the event loop through a
// socket pair, so that the program ends in order (settings saved, engine
// and player stopped).
int signalSockets[2] = {-1, -1};

void OnTerminateSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
}

void WriteStateReport(const app::windows::TfrmMain& main) {
  const char* path = std::getenv("TARVEX_STATE_REPORT");
  if (!path || !*path) return;
  std::ofstream(path, std::ios::trunc) << main.StateReport();
}

}  // namespace

int main(int argc, char** argv) {
  platform::FloatingPointSetup floatingPoint;
  // The embedded player renders into a native X11 window: on a desktop with
  // an X server (Wayland through XWayland) the xcb platform is taken unless
  // another one was asked for.
  if (std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(
          "usage: tarvex [FILE]...\n"
          "Starts Tarvex, the video and audio converter, and adds the files to its list.\n"
          "Settings: $TARVEX_CONFIG_DIR, else $XDG_CONFIG_HOME/tarvex (~/.config/tarvex).\n",
          stdout);
      return 0;
    }
  }

  app::windows::TTarvexApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tarvex"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tarvex"));
  QApplication::setDesktopFileName(QStringLiteral("tarvex"));
  QApplication::setWindowIcon(ui::AppIcon());
  app::windows::InstallQtMainThread();
  app::windows::InstallPreviewer();
  ui::ApplySkin(application);

  QStringList files;
  for (const QString& argument : application.arguments().mid(1))
    files << QFileInfo(argument).absoluteFilePath();

  try {
    app::windows::TfrmMain main;
    main.SetKeepsList(true);
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) == 0) {
      auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, &main);
      QObject::connect(notifier, &QSocketNotifier::activated, &main, [&main, notifier] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(signalSockets[1], &byte, 1);
        notifier->setEnabled(false);
        main.EndSession();
      });
      std::signal(SIGTERM, OnTerminateSignal);
      std::signal(SIGINT, OnTerminateSignal);
    }
    main.OnAddFinished = [&main] { WriteStateReport(main); };
    main.OnRunFinished = [&main] { WriteStateReport(main); };
    QObject::connect(&application, &QApplication::aboutToQuit, &main,
                     [&main] { WriteStateReport(main); });
    // The start picture shows while the main window comes up.
    auto* cover = new app::windows::TfrmCover(&main);
    cover->show();
    cover->repaint();
    main.show();
    if (!files.isEmpty())
      main.AddPaths(files);
    else
      // Nothing to add: the list as it came back is reported at once.
      QTimer::singleShot(0, &main, [&main] { WriteStateReport(main); });
    const int status = application.exec();
    return status;
  } catch (...) {
    application.ShowAppException(std::current_exception());
    return 1;
  }
}
