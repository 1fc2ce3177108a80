#pragma once

// The application object: every exception that escapes an event handler
// reaches ShowAppException through the notify override; engine events reach
// the main thread through a blocking queued call.

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace app::windows {

enum class TNoticeIcon { None, Warning, Error };

// What ShowAppException shows for an exception: its message with a final
// point when the last character sorts after "." (byte order), a warning icon
// for an engine exception, an error icon for every other.
struct TExceptionNotice {
  TNoticeIcon Icon = TNoticeIcon::None;
  QString Caption;
  QString Text;
};

// Appends "." when the text is not empty and its last byte sorts after ".".
std::string WithFinalPoint(const std::string& message);

// The notice for an exception (caption = the application title).
TExceptionNotice NoticeFor(const std::exception_ptr& exception, const QString& caption);

class TTarvexApplication : public QApplication {
 public:
  TTarvexApplication(int& argc, char** argv);
  ~TTarvexApplication() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the notice of an exception no handler caught (a message box unless
  // a presenter is installed, e.g. by tests).
  void ShowAppException(const std::exception_ptr& exception);
  void SetNoticePresenter(std::function<void(const TExceptionNotice&)> presenter) {
    presenter_ = std::move(presenter);
  }

 private:
  std::function<void(const TExceptionNotice&)> presenter_;
};

// Installs the Qt implementation of platform::MainThread (the calling thread
// is the main thread).
void InstallQtMainThread();

}  // namespace app::windows
