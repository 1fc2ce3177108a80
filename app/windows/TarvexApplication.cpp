#include "app/windows/TarvexApplication.h"

#include <condition_variable>
#include <deque>
#include <mutex>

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

// Calls from workers wait in a queue of their own; a queued call on the
// application object runs them in the event loop, and the main thread also
// runs them while it waits for workers outside the loop (stopping a run), so
// that neither side waits for the other.
class QtMainThread : public platform::MainThread::Implementation {
 public:
  void invokeSync(const std::function<void()>& fn) override {
    Call call{&fn, nullptr, false};
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(&call);
    }
    QMetaObject::invokeMethod(
        qApp, [this] { runPending(); }, Qt::QueuedConnection);
    // A main thread waiting outside the event loop (stopping a run) serves
    // the call from there.
    platform::MainThread::wake();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return call.done; });
    if (call.failure) std::rethrow_exception(call.failure);
  }

  int runPending() override {
    int count = 0;
    std::unique_lock lock(mutex_);
    while (!calls_.empty()) {
      Call* call = calls_.front();
      calls_.pop_front();
      lock.unlock();
      try {
        (*call->fn)();
      } catch (...) {
        call->failure = std::current_exception();
      }
      lock.lock();
      call->done = true;
      ++count;
      finished_.notify_all();
    }
    return count;
  }

 private:
  struct Call {
    const std::function<void()>* fn;
    std::exception_ptr failure;
    bool done = false;
  };
  std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<Call*> calls_;
};

}  // namespace

void InstallQtMainThread() {
  platform::MainThread::makeCurrentThreadMain();
  platform::MainThread::install(std::make_shared<QtMainThread>());
}

}  // namespace app::windows
