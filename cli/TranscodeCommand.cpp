/*
 * Runs one engine conversion from a raw argument list. The command first sorts the words into
 * input option lines, the two file names and output option lines. It then loads the codec
 * libraries and routes log warnings to stderr without repeats. After that it configures the task,
 * runs it with SIGINT wired to RequestStop and a ProgressView drawing each progress report. The
 * exit status is 0 only when the task completed, 1 when it failed or was stopped, and 2 for a
 * usage error.
 */
#include "cli/TranscodeCommand.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/transcode/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "platform/ScopeGuard.h"

namespace {

constexpr char kUsage[] =
    "Usage: tarvex-cli transcode [--input-option NAME=VALUE]... INPUT OUTPUT [NAME[=VALUE]]...\n"
    "\n"
    "Converts INPUT into OUTPUT with the engine's option language. Options given\n"
    "with --input-option apply to the input; the words after OUTPUT apply to the\n"
    "output (a bare NAME, such as an, is a line without a value), for example:\n"
    "  tarvex-cli transcode in.mp4 out.avi vcodec=mpeg4 b=800000 s=320x240 r=29.97 \\\n"
    "      acodec=libmp3lame ab=96000 ar=44100 ac=2\n"
    "Ctrl-C stops the conversion; the output written so far is finalised.\n";

// Read by the SIGINT handler; it is set only while RunTask runs, so the handler never reaches a
// task that has gone.
std::atomic<engine::TFFmpeg*> g_running{nullptr};

void onInterrupt(int) {
  if (engine::TFFmpeg* task = g_running.load()) task->RequestStop();
}

// A progress bar on a terminal, plain lines otherwise.
class ProgressView {
 public:
  ProgressView() : terminal_(::isatty(STDERR_FILENO) != 0) {}

  void Show(const engine::TProgressFigures& figures) {
    // A negative InputIndex marks the final report, which is printed to stdout by the caller after
    // Finish.
    if (figures.InputIndex < 0) return;  // the final report is printed by the caller
    if (!terminal_) {
      std::fprintf(stderr, "%s\n", figures.Line.c_str());
      return;
    }
    constexpr int kWidth = 30;
    // For example, CurrentTime 45 of TotalDuration 90 gives 0.5, 15 '#' and 15 '-' and 50%; an
    // unknown total (0 or less) keeps the bar empty, and min caps overruns at 100%.
    const double fraction =
        figures.TotalDuration > 0
            ? std::min(1.0, static_cast<double>(figures.CurrentTime) / figures.TotalDuration)
            : 0.0;
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '-');
    // "\r" redraws over the previous bar, and the ANSI "\x1b[K" erases what a longer earlier line
    // left past the end.
    std::fprintf(stderr, "\r[%s] %3d%%  %s\x1b[K", bar.c_str(), static_cast<int>(fraction * 100),
                 figures.Line.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

  // Ends the redrawn line so that later messages start on a line of their own; nothing is written
  // when no bar was drawn.
  void Finish() {
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  bool terminal_;
  bool drawn_ = false;
};

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

}  // namespace

int RunTranscodeCommand(int argc, char** argv) {
  std::vector<std::string> inputLines, outputLines, files;
  // "--input-option" counts only before the first file name. The first two other words are INPUT
  // and OUTPUT, and everything after them is an output line. "-h" or "--help" anywhere stops with
  // the usage text.
  for (int i = 0; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "-h" || word == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (files.empty() && word == "--input-option") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tarvex-cli transcode: --input-option needs NAME=VALUE\n\n%s", kUsage);
        return 2;
      }
      inputLines.push_back(argv[++i]);
    } else if (files.empty() && word.rfind("--input-option=", 0) == 0) {
      // 15 is the length of "--input-option=", so only the NAME=VALUE part is kept.
      inputLines.push_back(word.substr(15));
    } else if (files.size() < 2) {
      files.push_back(word);
    } else {
      // An option line; a bare name ("an") is one too.
      outputLines.push_back(word);
    }
  }
  if (files.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::string error;
  if (!media::LoadCodecLibraries(media::DefaultLibraryFolder(), media::EncoderLibraries, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  media::TFFLogger& logger = media::FFLogger();
  // Log events are then not handed to the main thread, so the callback may run on the thread that
  // logs, which is why printOnce takes a lock.
  logger.SetTriggerEventInMainThread(false);
  // A failure reaches the log more than once (where it happens, then as the
  // task's end) and is the task's error text as well: each is printed once.
  std::mutex printedLock;
  std::string lastPrinted;
  const auto printOnce = [&](const std::string& text) {
    std::lock_guard lock(printedLock);
    if (text == lastPrinted) return;
    lastPrinted = text;
    std::fprintf(stderr, "%s\n", text.c_str());
  };
  logger.SetOnLog([&](const void*, std::uint32_t, media::TLogLevel level, const std::string& text) {
    if (level <= media::llWarning) printOnce(text);
  });
  // The log callback captures locals of this function, so it is detached on every return, before
  // printedLock and lastPrinted are destroyed.
  const platform::ScopeGuard detachLog([&] { logger.SetOnLog(nullptr); });

  engine::TFFmpeg task;
  ProgressView view;
  try {
    engine::TInputOptions input;
    engine::InitInputOptions(input);
    input.ExtOptions = joinLines(inputLines);
    task.ApplyInputOptions(input);
    if (!task.OpenInputFile(files[0])) {
      printOnce(task.LastErrorText());
      return 1;
    }
    engine::TOutputOptions output;
    engine::InitOutputOptions(output);
    output.ExtOptions = joinLines(outputLines);
    if (task.SetOutputFile(files[1], &output) < 0) {
      printOnce(task.LastErrorText());
      return 1;
    }
  } catch (const std::exception& e) {
    printOnce(e.what());
    return 1;
  }

  std::string finalLine;
  task.OnProgress = [&](const engine::TProgressFigures& figures) {
    // Kept aside so that the final summary goes to stdout after the bar's line has been ended.
    if (figures.InputIndex < 0) finalLine = figures.Line;
    view.Show(figures);
  };
  // The task is published before the handler is installed and withdrawn only after the earlier
  // handler is back.
  g_running = &task;
  auto previous = std::signal(SIGINT, onInterrupt);
  task.RunTask();
  std::signal(SIGINT, previous);
  g_running = nullptr;
  view.Finish();

  if (!finalLine.empty()) std::printf("%s\n", finalLine.c_str());
  if (task.Failed()) {
    printOnce(task.ErrorMessage());
    return 1;
  }
  // A task that neither failed nor completed was stopped, for example by Ctrl-C.
  if (!task.Completed()) {
    std::fprintf(stderr, "Stopped.\n");
    return 1;
  }
  return 0;
}
