// The transcode loops under pressure: pause, resume and stop from another
// thread at moments spread over the whole run, and damaged inputs. Every run
// must end, leave a finalised output or none, and leave no thread behind; a
// damaged input must end the same way through both loops.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/component/ZAravoZER.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "platform/MainThread.h"
#include "tests/engine/component/ComponentTestSupport.h"
#include "tests/engine/transcode/FullDisk.h"
#include "tests/engine/transcode/PacketComparison.h"
#include "tests/engine/transcode/PipelineRun.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using componenttest::ThreadCount;

// Ends the test process with a message when the piece of work it watches is
// not over in time: a hang fails the test instead of holding the suite.
class Watchdog {
 public:
  Watchdog() : thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // Watches a new piece of work for at most limit.
  void Arm(const std::string& what, std::chrono::seconds limit) {
    {
      std::lock_guard lock(mutex_);
      what_ = what;
      deadline_ = Clock::now() + limit;
    }
    changed_.notify_all();
  }
  void Disarm() { Arm("", std::chrono::hours(24)); }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!over_) {
      if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout &&
          Clock::now() >= deadline_ && !over_) {
        std::fprintf(stderr, "watchdog: %s did not end in time\n", what_.c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string what_;
  Clock::time_point deadline_ = Clock::now() + std::chrono::hours(24);
  bool over_ = false;
  std::thread thread_;
};

using testsupport::FolderNames;
using testsupport::FreshFolder;

// A 2-second 320x240 clip with sound: short runs, many of them.
std::string ShortClip() {
  testsupport::MediaRecipe recipe;
  recipe.width = 320;
  recipe.height = 240;
  return testsupport::MakeMedia(recipe, "stress-320x240.mp4");
}

// Runs the main thread's queued calls for about that long (the moments
// between the controller's actions; nothing waits for a result here).
void pumpFor(Clock::duration span) {
  const Clock::time_point until = Clock::now() + span;
  while (Clock::now() < until)
    platform::MainThread::processPendingFor(std::chrono::milliseconds(1));
}

class PipelineStress : public ::testing::TestWithParam<Road> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries));
    media::FFLogger().SetLogLevel(media::llError);
  }
};

// One run of the component: what the controller does and what it saw.
struct StressRun {
  bool stop = false;
  Clock::duration stopAt{};  // after the start; zero: at once
  bool pause = false;        // pause and resume halfway to the stop
  bool stopWhilePaused = false;
  bool waitForStop = false;
  bool customHook = false;
};

struct StressResult {
  Clock::duration took{};
  bool terminated = false;  // the task's own termination came
  engine::TTerminateInfo task;
  bool ranPipelined = false;
};

StressResult runOnce(const StressRun& plan, Road road, const std::string& output) {
  StressResult result;
  std::mutex mutex;
  bool endOfRun = false;
  {
    engine::TZAravoZER zer;
    zer.SetTriggerEventInMainThread(false);
    zer.SetProgressInterval(100);
    zer.OnTerminate = [&](engine::TZAravoZER*, const engine::TTerminateInfo& info) {
      std::lock_guard lock(mutex);
      if (info.TaskIndex == -1) {
        endOfRun = true;
      } else {
        result.terminated = true;
        result.task = info;
      }
    };
    if (plan.customHook) {
      zer.OnCustomHook = [](engine::TZAravoZER*, engine::PHookInfo info) {
        std::uint8_t* line = info->Bitmap->scanLine(info->FrameNumber % info->Bitmap->height());
        line[0] = 255;
      };
    }
    engine::TOutputOptions options;
    engine::InitOutputOptions(options);
    options.FileName = output;
    options.ExtOptions = "vcodec=mpeg4\nacodec=libmp3lame";
    options.CustomHook = plan.customHook;
    const int index = zer.AddTask(ShortClip());
    EXPECT_EQ(index, 0) << zer.LastErrorMessage();
    if (index != 0) return result;
    EXPECT_TRUE(zer.SetOutputFile(0, output, &options)) << zer.LastErrorMessage();
    zer.Task(0)->SerialLoop = road == Road::Serial;

    const Clock::time_point start = Clock::now();
    zer.StartTask(1);
    if (plan.stop) {
      if (plan.pause) {
        pumpFor(plan.stopAt / 2);
        zer.PauseTask();
        pumpFor(std::chrono::milliseconds(3));
        zer.ResumeTask();
        pumpFor(plan.stopAt - plan.stopAt / 2);
      } else {
        pumpFor(plan.stopAt);
      }
      if (plan.stopWhilePaused) zer.PauseTask();
      zer.StopTask(plan.waitForStop);
    }
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (endOfRun) break;
      }
      platform::MainThread::processPendingFor(std::chrono::milliseconds(5));
    }
    result.took = Clock::now() - start;
    result.ranPipelined = zer.Task(0)->RanPipelined();
  }  // the component waits for its threads here
  return result;
}

// The output of a run is finalised under its name (a readable file with
// packets) or absent; no temporary file stays.
void expectFinalisedOrRemoved(const std::string& folder, const std::string& name) {
  const std::vector<std::string> names = FolderNames(folder);
  if (names.empty()) return;
  ASSERT_EQ(names, std::vector<std::string>{name});
  const testsupport::FilePackets written = testsupport::ReadPackets(folder + name);
  ASSERT_TRUE(written.opened);
  std::size_t packets = 0;
  for (const auto& stream : written.Streams)
    packets += stream.Packets.size();
  EXPECT_GT(packets, 0u);
}

TEST_P(PipelineStress, PauseResumeAndStopAtManyMomentsAlwaysEnd) {
  const Road road = GetParam();
  constexpr int kRuns = 36;
  Watchdog watchdog;
  ShortClip();
  const int threadsBefore = ThreadCount();

  // A whole run first: its length spreads the stops over the run, from
  // before its start to after its end.
  const std::string calibration = FreshFolder("stress-whole");
  watchdog.Arm("the whole run", std::chrono::seconds(120));
  const StressResult whole = runOnce({}, road, calibration + "out.avi");
  ASSERT_TRUE(whole.terminated);
  ASSERT_TRUE(whole.task.Finished) << whole.task.ExceptionMsg;
  EXPECT_EQ(whole.ranPipelined, road == Road::Pipelined && PipelineExpected(true));
  expectFinalisedOrRemoved(calibration, "out.avi");
  EXPECT_EQ(ThreadCount(), threadsBefore);

  int stopped = 0, removed = 0;
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    StressRun plan;
    plan.stop = true;
    plan.stopAt = whole.took * i * 6 / (5 * kRuns);
    plan.pause = i % 2 == 0;
    plan.stopWhilePaused = i % 3 == 1;
    plan.waitForStop = i % 4 < 2;
    plan.customHook = i % 5 == 3;
    const std::string folder = FreshFolder("stress-" + std::to_string(i));
    watchdog.Arm("run " + std::to_string(i), std::chrono::seconds(120));
    const StressResult r = runOnce(plan, road, folder + "out.avi");
    ASSERT_TRUE(r.terminated);
    EXPECT_FALSE(r.task.Exception) << r.task.ExceptionMsg;
    if (!r.task.Finished) ++stopped;
    if (FolderNames(folder).empty()) ++removed;
    expectFinalisedOrRemoved(folder, "out.avi");
    EXPECT_EQ(ThreadCount(), threadsBefore);
  }
  watchdog.Disarm();
  std::printf("whole run %.0f ms; %d of %d runs stopped, %d outputs removed\n",
              std::chrono::duration<double, std::milli>(whole.took).count(), stopped, kRuns,
              removed);
  // The moments reach into the run: the first three stops come within the
  // first tenth of the whole run's length (the first at once), so that even a whole run slowed
  // down several times by a busy machine leaves them inside their runs.
  EXPECT_GE(stopped, 3);
}

INSTANTIATE_TEST_SUITE_P(Loops, PipelineStress, ::testing::Values(Road::Serial, Road::Pipelined),
                         [](const ::testing::TestParamInfo<Road>& info) {
                           return std::string(RoadName(info.param));
                         });

// ---- damaged inputs ---------------------------------------------------------------------

// VideoAudioAvi with a stretch of its bytes overwritten a third of the way in.
std::string OverwrittenAvi() {
  const std::string path = testsupport::TempFolder() + "overwritten.avi";
  if (fs::exists(path)) return path;
  std::ifstream in(testsupport::VideoAudioAvi(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 3000 && i < bytes.size(); i += 7)
    bytes[i] = '\x5a';
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

struct DamagedInput {
  const char* name;
  std::string (*source)();
};

const DamagedInput kDamagedInputs[] = {
    {"video_jump", testsupport::VideoJumpMkv},
    {"audio_jump", testsupport::AudioJumpMkv},
    {"truncated_mkv", testsupport::TruncatedMkv},
    {"truncated_mp4", testsupport::TruncatedMp4},
    {"transport_stream_twice", testsupport::DuplicatedTs},
    {"matroska_twice", testsupport::DuplicatedMkv},
    {"overwritten_avi", OverwrittenAvi},
    {"undecodable_video", testsupport::UndecodableVideoAvi},
    {"garbage", testsupport::GarbageFile},
};

void PrintTo(const DamagedInput& input, std::ostream* os) {
  *os << input.name;
}

class PipelineDamaged : public ::testing::TestWithParam<DamagedInput> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries));
    media::FFLogger().SetLogLevel(media::llQuiet);
  }
};

TEST_P(PipelineDamaged, EndsAsTheSerialLoopDoes) {
  const DamagedInput& input = GetParam();
  const std::string source = input.source();
  Watchdog watchdog;
  const int threadsBefore = ThreadCount();
  Outcome outcomes[2];
  testsupport::FilePackets written[2];
  std::vector<std::string> names[2];
  for (Road road : {Road::Serial, Road::Pipelined}) {
    const int r = road == Road::Serial ? 0 : 1;
    // The same name on both roads: the messages name the output.
    const std::string folder = FreshFolder("damaged");
    watchdog.Arm(std::string(input.name) + " through the " + RoadName(road) + " loop",
                 std::chrono::seconds(180));
    Job job{source, "", "vcodec=mpeg4\nacodec=libmp3lame", folder + "out.mkv"};
    // A conversion that ran away is stopped by its size (and then differs
    // from a completed one below).
    job.StopWhen = [](const engine::TProgressFigures& figures) {
      return figures.TotalSize > 8 * 1024 * 1024;
    };
    outcomes[r] = RunJob(job, road);
    names[r] = FolderNames(folder);
    written[r] = testsupport::ReadPackets(job.Output);
  }
  watchdog.Disarm();
  const Outcome& serial = outcomes[0];
  const Outcome& pipelined = outcomes[1];
  EXPECT_EQ(serial.Completed, pipelined.Completed);
  EXPECT_EQ(serial.Failed, pipelined.Failed);
  EXPECT_EQ(serial.Error, pipelined.Error);
  EXPECT_EQ(serial.Completed || serial.Failed, true) << "the serial run was stopped by its size";
  EXPECT_EQ(names[0], names[1]);
  if (serial.Completed && pipelined.Completed) {
    EXPECT_EQ(DescribeDifference(written[0], written[1]), "");
  }
  EXPECT_EQ(ThreadCount(), threadsBefore);
}

INSTANTIATE_TEST_SUITE_P(Inputs, PipelineDamaged, ::testing::ValuesIn(kDamagedInputs),
                         [](const ::testing::TestParamInfo<DamagedInput>& info) {
                           return std::string(info.param.name);
                         });

// A full disk at the header, during the run and at the trailer: the same
// failure with the system's reason through both loops, and no file left.
TEST(PipelineFullDisk, FailsAsTheSerialLoopDoes) {
  ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries));
  media::FFLogger().SetLogLevel(media::llQuiet);
  Watchdog watchdog;
  const int threadsBefore = ThreadCount();
  for (const WriteErrorCase& c : kWriteErrors) {
    SCOPED_TRACE(c.stage);
    Outcome outcomes[2];
    for (Road road : {Road::Serial, Road::Pipelined}) {
      SCOPED_TRACE(RoadName(road));
      // The same folder on both roads: the messages name the output.
      SmallFileSystem disk(std::string("full-disk-") + c.stage, c.size);
      if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
      if (c.fill) disk.fill();
      const std::vector<std::string> before = FolderNames(disk.folder());
      const std::string output = disk.folder() + c.output;
      watchdog.Arm(std::string("a full disk at the ") + c.stage, std::chrono::seconds(120));
      Outcome& outcome = outcomes[road == Road::Serial ? 0 : 1];
      outcome = RunJob(Job{c.source(), "", c.options, output}, road);
      EXPECT_FALSE(outcome.Completed);
      EXPECT_TRUE(outcome.Failed);
      const std::string start = c.messageStart ? c.messageStart : output + ": ";
      EXPECT_EQ(outcome.Error, start + "No space left on device");
      EXPECT_EQ(FolderNames(disk.folder()), before);
    }
    EXPECT_EQ(outcomes[0].Error, outcomes[1].Error);
  }
  watchdog.Disarm();
  EXPECT_EQ(ThreadCount(), threadsBefore);
}

}  // namespace
}  // namespace enginetest
