#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/component/ZAravoZER.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibPointers.h"
#include "platform/MainThread.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace componenttest {

// Counts the threads of this process.
int ThreadCount();

struct TLogLine {
  media::TLogLevel Level;
  std::string Text;
  const void* Sender = nullptr;
};

// A component with every event recorded; the main thread is pumped while
// waiting for events.
class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Pumps the main thread until pred holds; false after a minute.
  bool PumpUntil(const std::function<bool()>& pred);
  bool WaitForEndOfRun() {
    return PumpUntil([this] { return EndOfRunCount() > 0; });
  }

  // A task from source to a new file in the temporary folder; its index.
  int AddConversion(const std::string& source, const std::string& name,
                    const engine::TOutputOptions* output = nullptr,
                    const engine::TInputOptions* input = nullptr);
  std::string OutputPath(const std::string& name) const;

  std::vector<engine::TTerminateInfo> Terminations();
  int EndOfRunCount();
  std::vector<TLogLine> LogLines();
  bool Logged(media::TLogLevel level, const std::string& text);

  // Options of a small fast output: MPEG-4 video and MP2 sound in AVI.
  engine::TOutputOptions FastOutput() const;

  std::unique_ptr<engine::TZAravoZER> zer_;
  std::mutex mutex_;
  std::vector<engine::TTerminateInfo> terminations_;
  std::vector<std::thread::id> terminateThreads_;
  std::vector<TLogLine> log_;
  std::string prefix_;
};

}  // namespace componenttest
