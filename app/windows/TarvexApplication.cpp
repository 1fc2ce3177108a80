#include "app/windows/TarvexApplication.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <memory>

#include "engine/FFmpegException.h"
#include "platform/MainThread.h"

namespace app::windows {

std::string WithFinalPoint(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

TExceptionNotice NoticeFor(const std::exception_ptr& exception, const QString& caption) {
  TExceptionNotice notice;
  notice.Caption = caption;
  try {
    std::rethrow_exception(exception);
  } catch (const engine::FFmpegException& e) {
    notice.Icon = TNoticeIcon::Warning;
    notice.Text = QString::fromStdString(WithFinalPoint(e.what()));
  } catch (const std::exception& e) {
    notice.Icon = TNoticeIcon::Error;
    notice.Text = QString::fromStdString(WithFinalPoint(e.what()));
  } catch (...) {
    notice.Icon = TNoticeIcon::Error;
    notice.Text = QStringLiteral("An unknown error occurred.");
  }
  return notice;
}

TTarvexApplication::TTarvexApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TTarvexApplication::~TTarvexApplication() {
  platform::MainThread::install(nullptr);
}

bool TTarvexApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowAppException(std::current_exception());
    return false;
  }
}

void TTarvexApplication::ShowAppException(const std::exception_ptr& exception) {
  const TExceptionNotice notice = NoticeFor(exception, applicationDisplayName());
  if (presenter_) return presenter_(notice);
  if (notice.Icon == TNoticeIcon::Warning)
    QMessageBox::warning(activeWindow(), notice.Caption, notice.Text);
  else
    QMessageBox::critical(activeWindow(), notice.Caption, notice.Text);
}

namespace {

class QtMainThread : public platform::MainThread::Implementation {
 public:
  void invokeSync(const std::function<void()>& fn) override {
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          try {
            fn();
          } catch (...) {
            failure = std::current_exception();
          }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
  }
};

}  // namespace

void InstallQtMainThread() {
  platform::MainThread::makeCurrentThreadMain();
  platform::MainThread::install(std::make_shared<QtMainThread>());
}

}  // namespace app::windows
