/*
 * Routes the codec library's log output and the program's own messages to one TFFLogger's OnLog
 * handler. Levels map between TLogLevel ordinals and library levels in steps of 8, and an atomic
 * copy of the library level lets the C callback filter messages without taking the logger's mutex.
 * Library messages are collected per thread until a newline, then each complete line is delivered.
 * Delivery can be moved to the main thread. A single instance is registered: either one the
 * program constructs or one FFLogger creates on first use.
 */
#include "media/FFmpegLogger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "media/LibEntries.h"
#include "platform/MainThread.h"

namespace media {
namespace {

// Mirrors the logger's level as a library level; ApplyLevel writes it, and the callback and
// constructor read it.
std::atomic<int> g_libraryLevel{AV_LOG_INFO};
std::atomic<TFFLogger*> g_instance{nullptr};
std::mutex g_instanceMutex;
std::unique_ptr<TFFLogger> g_ownedInstance;

// The part of the current line that this thread's library messages have
// produced so far.
thread_local std::string t_pendingLine;

void libraryCallback(void* context, int level, const char* format, va_list args) {
  // Messages above the level are dropped before any formatting.
  if (level > g_libraryLevel.load()) return;
  if (TFFLogger* logger = g_instance.load()) logger->LibraryMessage(context, level, format, args);
}

std::string lowerCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int LibraryLevelOf(TLogLevel level) {
  // Ordinal n maps to (n - 1) * 8: quiet (0) is -8, panic (1) is 0, warning (4) is 24, and debug
  // (7) is 48.
  return (static_cast<int>(level) - 1) * 8;
}

TLogLevel LogLevelOfLibraryLevel(int libraryLevel) {
  // Rounds toward the coarser level and clamps at both ends: 24 gives 4, 20 gives 3, -8 gives 0,
  // -20 gives 0 after clamping, and 56 gives llDebug.
  int ordinal = libraryLevel / 8 + 1;  // division truncates toward zero
  if (ordinal < 0) ordinal = 0;
  if (ordinal > llDebug) ordinal = llDebug;
  return static_cast<TLogLevel>(ordinal);
}

std::uint32_t CurrentThreadId() {
  // The kernel's thread id, which stays distinct across threads of the process.
  return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

int LibraryLogLevel() {
  return g_libraryLevel.load();
}

std::string FormatText(const char* format, va_list args) {
  char buffer[2048];
  va_list copy;
  // vsnprintf consumes a va_list, so each pass formats from its own copy; output that does not
  // fit, for example 3000 characters, is formatted again into a buffer of exactly needed + 1
  // bytes.
  va_copy(copy, args);
  const int needed = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (needed < 0) return {};
  if (static_cast<std::size_t>(needed) < sizeof buffer) return std::string(buffer, needed);
  std::vector<char> large(static_cast<std::size_t>(needed) + 1);
  va_copy(copy, args);
  std::vsnprintf(large.data(), large.size(), format, copy);
  va_end(copy);
  return std::string(large.data(), static_cast<std::size_t>(needed));
}

TFFLogger::TFFLogger() : logLevel_(LogLevelOfLibraryLevel(g_libraryLevel.load())) {
  TFFLogger* expected = nullptr;
  // Only the first instance is registered; constructing a second one throws.
  if (!g_instance.compare_exchange_strong(expected, this))
    throw std::logic_error("Allow creating only one instance of TFFLogger.");
}

TFFLogger::~TFFLogger() {
  TFFLogger* self = this;
  // Clears the registration only when it still names this instance.
  g_instance.compare_exchange_strong(self, nullptr);
}

TLogLevel TFFLogger::LogLevel() const {
  std::lock_guard lock(mutex_);
  return logLevel_;
}

void TFFLogger::SetLogLevel(TLogLevel level) {
  {
    std::lock_guard lock(mutex_);
    logLevel_ = level;
  }
  // ApplyLevel reads the level through LogLevel, which takes mutex_ again, so it runs after the
  // block releases it.
  ApplyLevel();
}

void TFFLogger::SetLogLevelText(const std::string& text) {
  static const char* const kNames[] = {"quiet",   "panic", "fatal",   "error",
                                       "warning", "info",  "verbose", "debug"};
  const std::string lower = lowerCase(text);
  // Names match case-insensitively; otherwise the text must be a whole integer library level with
  // an optional leading '+', so "+24" sets warning, while "" or "24x" throws.
  for (int i = 0; i <= llDebug; ++i) {
    if (lower == kNames[i]) {
      SetLogLevel(static_cast<TLogLevel>(i));
      return;
    }
  }
  int libraryLevel = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, libraryLevel);
  if (text.empty() || error != std::errc() || end != last)
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  SetLogLevel(LogLevelOfLibraryLevel(libraryLevel));
}

bool TFFLogger::TriggerEventInMainThread() const {
  std::lock_guard lock(mutex_);
  return triggerEventInMainThread_;
}

void TFFLogger::SetTriggerEventInMainThread(bool value) {
  std::lock_guard lock(mutex_);
  triggerEventInMainThread_ = value;
}

void TFFLogger::SetOnLog(TLogEvent handler) {
  std::lock_guard lock(mutex_);
  onLog_ = std::move(handler);
}

bool TFFLogger::HasOnLog() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(onLog_);
}

void TFFLogger::ApplyLevel() {
  // Before avutil is bound, the level stays only in logLevel_; InstallLibraryCallback applies it
  // later.
  if (!lib::av_log_set_level) return;
  const int level = LibraryLevelOf(LogLevel());
  g_libraryLevel.store(level);
  lib::av_log_set_level(level);
}

void TFFLogger::InstallLibraryCallback() {
  if (!lib::av_log_set_callback || !lib::av_log_set_level)
    throw std::logic_error("InstallLibraryCallback: LibAVUtil is not bound");
  lib::av_log_set_callback(libraryCallback);
  ApplyLevel();
}

void TFFLogger::Deliver(const void* sender, std::uint32_t threadId, TLogLevel level,
                        const std::string& text) {
  TLogEvent handler;
  bool inMainThread;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied under the lock and called without it, so it may call back into the
    // logger.
    handler = onLog_;
    inMainThread = triggerEventInMainThread_;
  }
  if (!handler) return;
  if (inMainThread && !platform::MainThread::isMainThread()) {
    // invokeSync waits for the main thread to run the call, so capturing by reference stays valid.
    platform::MainThread::invokeSync([&] { handler(sender, threadId, level, text); });
  } else {
    handler(sender, threadId, level, text);
  }
}

void TFFLogger::Log(const void* sender, TLogLevel level, const std::string& text) {
  if (!HasOnLog()) return;
  const TLogLevel current = LogLevel();
  // Verbose messages pass at any level except quiet; for example, at warning (4) a verbose (6)
  // message is still delivered.
  const bool wanted = current >= level || (level == llVerbose && current != llQuiet);
  if (wanted) Deliver(sender, CurrentThreadId(), level, text);
}

void TFFLogger::LogFmt(const void* sender, TLogLevel level, const char* format, ...) {
  if (!HasOnLog()) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  Log(sender, level, text);
}

void TFFLogger::LibraryMessage(const void* context, int libraryLevel, const char* format,
                               va_list args) {
  std::string prefix;
  if (context) {
    // The library passes a context whose first member is its AVClass pointer, which supplies the
    // name in a prefix such as "[name @ 0x...]".
    const AVClass* avClass = *static_cast<const AVClass* const*>(context);
    const char* name = "NULL";
    if (avClass && avClass->item_name)
      name = avClass->item_name(const_cast<void*>(context));
    else if (avClass && avClass->class_name)
      name = avClass->class_name;
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "[%s @ %p]", name, context);
    prefix = buffer;
  }
  const std::string message = FormatText(format, args);
  // The prefix goes only at the start of a line; later fragments of the same line are appended
  // without it.
  if (t_pendingLine.empty())
    t_pendingLine = prefix + message;
  else
    t_pendingLine += message;

  // The whole line takes the level of the fragment that completes it.
  const TLogLevel level = LogLevelOfLibraryLevel(libraryLevel);
  const std::uint32_t threadId = CurrentThreadId();
  // Each complete line is delivered without its newline and the remainder is kept, so "a\nb"
  // delivers "a" and leaves "b" pending.
  for (auto feed = t_pendingLine.find('\n'); feed != std::string::npos;
       feed = t_pendingLine.find('\n')) {
    std::string line = t_pendingLine.substr(0, feed);
    t_pendingLine.erase(0, feed + 1);
    // The sender is the logger itself rather than the library's context.
    Deliver(this, threadId, level, line);
  }
}

TFFLogger& FFLogger() {
  // The fast path skips the mutex; the second check under the lock keeps two threads from both
  // creating an instance.
  if (TFFLogger* logger = g_instance.load()) return *logger;
  std::lock_guard lock(g_instanceMutex);
  if (TFFLogger* logger = g_instance.load()) return *logger;
  g_ownedInstance = std::make_unique<TFFLogger>();
  return *g_ownedInstance;
}

}  // namespace media
