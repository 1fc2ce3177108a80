#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/options/CustomFFmpeg.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"

namespace enginetest {

// A task whose output side is a stand-in: "opening" an output counts it,
// and new streams are recorded with the codec name in force at that moment.
class TTestTask : public engine::TCustomFFmpeg {
 public:
  struct TNewStream {
    engine::TStreamKind Kind;
    int OutputIndex;
    std::string CodecName;
    bool StreamCopy;
  };

  int outputs = 0;
  std::vector<TNewStream> newStreams;
  std::vector<std::string> openedNames;

 protected:
  int OutputFileCount() const override { return outputs; }
  void NewStream(engine::TStreamKind kind, int outputIndex) override {
    const engine::TOptionSettings& s = Settings();
    const std::string& name = kind == engine::skVideo   ? s.VideoCodecName
                              : kind == engine::skAudio ? s.AudioCodecName
                                                        : s.SubtitleCodecName;
    const bool copy = kind == engine::skVideo   ? s.VideoStreamCopy
                      : kind == engine::skAudio ? s.AudioStreamCopy
                                                : s.SubtitleStreamCopy;
    newStreams.push_back({kind, outputIndex, name, copy});
  }
  int OpenOutputFile(const std::string& fileName, bool) override {
    openedNames.push_back(fileName);
    return ++outputs;
  }
};

struct TLogLine {
  media::TLogLevel Level;
  std::string Text;
};

// Loads the encoder libraries and collects every delivered log line.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries))
        << media::FFLoader().LastErrorMessage();
    media::FFLogger().SetLogLevel(media::llDebug);
    media::FFLogger().SetTriggerEventInMainThread(false);
    media::FFLogger().SetOnLog(
        [this](const void*, std::uint32_t, media::TLogLevel level, const std::string& text) {
          std::lock_guard lock(mutex_);
          lines_.push_back({level, text});
        });
  }
  void TearDown() override { media::FFLogger().SetOnLog(nullptr); }

  std::vector<TLogLine> logLines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clearLog() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  // True when a line with exactly that text (trailing line breaks ignored)
  // was logged at that level.
  bool logged(media::TLogLevel level, const std::string& text) {
    for (const TLogLine& line : logLines()) {
      std::string lineText = line.Text;
      while (!lineText.empty() && (lineText.back() == '\n' || lineText.back() == '\r')) {
        lineText.pop_back();
      }
      if (line.Level == level && lineText == text) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<TLogLine> lines_;
};

// Opens and probes a file and hands it to the task as its next input.
inline void AddInput(engine::TCustomFFmpeg& task, const std::string& path) {
  engine::TInputFile input;
  AVFormatContext* raw = nullptr;
  ASSERT_GE(media::OpenFormatInput(&raw, path, nullptr, nullptr, input.IO), 0) << path;
  input.Context.reset(raw);
  {
    std::lock_guard lock(media::CodecLock());
    ASSERT_GE(media::lib::avformat_find_stream_info(raw, nullptr), 0);
  }
  task.AddInputFile(std::move(input));
}

}  // namespace enginetest
