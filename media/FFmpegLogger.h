// TFFLogger: the one log sink of the media components, the engine and the codec libraries.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace media {

enum TLogLevel : std::uint8_t {
  llQuiet,
  llPanic,
  llFatal,
  llError,
  llWarning,
  llInfo,
  llVerbose,
  llDebug,
};

// Handler of one log line: sender, thread id, level, text.
using TLogEvent = std::function<void(const void* Sender, std::uint32_t AThreadID,
                                     TLogLevel ALogLevel, const std::string& ALogMsg)>;

// Library level number (-8, 0, 8, ... 48) of a level, and back.
int LibraryLevelOf(TLogLevel level);
TLogLevel LogLevelOfLibraryLevel(int libraryLevel);

// The kernel's id of the calling thread.
std::uint32_t CurrentThreadId();

// The one sink for diagnostic messages of the media components and of the
// codec libraries. Lines are raised as OnLog events, by default in the main
// thread (the reporting thread waits until the handler has run).
class TFFLogger {
 public:
  // Throws std::logic_error "Allow creating only one instance of TFFLogger."
  // while another logger exists.
  TFFLogger();
  ~TFFLogger();
  TFFLogger(const TFFLogger&) = delete;
  TFFLogger& operator=(const TFFLogger&) = delete;

  TLogLevel LogLevel() const;
  // Also sets the libraries' level when avutil is bound.
  void SetLogLevel(TLogLevel level);
  // A level name ("quiet" ... "debug", any letter case) or a decimal library
  // level. Throws std::invalid_argument for any other text, leaving the level.
  void SetLogLevelText(const std::string& text);

  bool TriggerEventInMainThread() const;
  void SetTriggerEventInMainThread(bool value);

  void SetOnLog(TLogEvent handler);
  bool HasOnLog() const;

  void Log(const void* sender, TLogLevel level, const std::string& text);
  void LogFmt(const void* sender, TLogLevel level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // Registers the library callback in avutil and applies the level; called
  // by the loader each time avutil has been loaded.
  void InstallLibraryCallback();

  // The library callback's work, after the level check: joins fragments
  // into lines per thread and delivers each completed line.
  void LibraryMessage(const void* context, int libraryLevel, const char* format, va_list args);

 private:
  void ApplyLevel();
  void Deliver(const void* sender, std::uint32_t threadId, TLogLevel level,
               const std::string& text);

  mutable std::mutex mutex_;  // guards the fields below
  TLogLevel logLevel_;
  bool triggerEventInMainThread_ = true;
  TLogEvent onLog_;
};

// The single logger, created on first use.
TFFLogger& FFLogger();

// The libraries' current level (32, info, until the logger sets it).
int LibraryLogLevel();

// Formats like vsnprintf into a string of any length.
std::string FormatText(const char* format, va_list args);

}  // namespace media
