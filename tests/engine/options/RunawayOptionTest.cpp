// Option values that would make a task allocate without bound are refused
// with a message that names the value and the limit.

#include <string>

#include "engine/FFmpegException.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

class RunawayOption : public enginetest::EngineTest {};

TEST_F(RunawayOption, ValuesBeyondTheLimitsAreRefused) {
  struct Case {
    const char* name;
    const char* value;
    const char* message;
  };
  // Each value is just past a limit or far beyond it. The message quotes the value as given and
  // states the bound: threads 0 to 64, frame sides up to 8192, sample rate up to 768000, channels
  // up to 64.
  const Case cases[] = {
      {"threads", "100000", "Invalid value \"100000\" for option \"threads\" (0 to 64)"},
      {"threads", "-1", "Invalid value \"-1\" for option \"threads\" (0 to 64)"},
      {"s", "100000x100000", "Frame size 100000x100000 is too large (at most 8192x8192)"},
      {"s", "8193x16", "Frame size 8193x16 is too large (at most 8192x8192)"},
      {"ar", "2000000000", "Audio sample rate 2000000000 is too high (at most 768000)"},
      {"ac", "100000", "100000 audio channels are too many (at most 64)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // A fresh task for each case, so a refused value cannot carry state into the next one.
    enginetest::TTestTask task;
    try {
      task.SetOption(c.name, c.value);
      ADD_FAILURE() << "accepted";
    } catch (const engine::FFmpegException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The limits are inclusive: each maximum is accepted and stored unchanged in the settings.
TEST_F(RunawayOption, ValuesAtTheLimitsAreTaken) {
  enginetest::TTestTask task;
  task.SetOption("threads", "64");
  task.SetOption("s", "8192x8192");
  task.SetOption("ar", "768000");
  task.SetOption("ac", "64");
  EXPECT_EQ(task.Settings().ThreadCount, 64);
  EXPECT_EQ(task.Settings().FrameWidth, 8192);
  EXPECT_EQ(task.Settings().FrameHeight, 8192);
  EXPECT_EQ(task.Settings().AudioSampleRate, 768000);
  EXPECT_EQ(task.Settings().AudioChannels, 64);
}

}  // namespace
