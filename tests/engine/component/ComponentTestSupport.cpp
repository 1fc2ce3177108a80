/*
 * Sets up each component test with media libraries loaded, logging recorded, and a fresh component
 * whose termination events are recorded. The log handler and OnTerminate both append under mutex_,
 * and the accessors return copies taken under that lock, so tests can read the records while
 * callbacks may still be running. Tests start work on the component, then call PumpUntil, which
 * runs the main thread's pending work between checks of their predicate. Output files are named
 * with a prefix built from the suite and test name, so each test writes its own files.
 */
#include "tests/engine/component/ComponentTestSupport.h"

#include <dirent.h>

#include "engine/options/FFmpegOptions.h"

namespace componenttest {

// Each entry of /proc/self/task other than "." and ".." is one thread of the process; if the
// directory cannot be opened the count is 0.
int ThreadCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
  }
  return count;
}

void ComponentTest::SetUp() {
  // ASSERT ends SetUp at once, reporting the loader's message, so no test body runs without the
  // libraries.
  ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries))
      << media::FFLoader().LastErrorMessage();
  media::FFLogger().SetLogLevel(media::llError);
  media::FFLogger().SetTriggerEventInMainThread(false);
  media::FFLogger().SetOnLog(
      [this](const void* sender, std::uint32_t, media::TLogLevel level, const std::string& text) {
        // The lock keeps this append from overlapping a copy made by LogLines or Logged.
        std::lock_guard lock(mutex_);
        log_.push_back({level, text, sender});
      });
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // For "Ways/FrameHookWorkTest" and "WorkDescribedInAdvanceIsRunOnThePictures/rows" the prefix
  // becomes "Ways_FrameHookWorkTest_WorkDescribedInAdvanceIsRunOnThePictures_rows_" after the loop
  // below, a single file name with no directory part.
  prefix_ = std::string(info->test_suite_name()) + "_" + info->name() + "_";
  for (char& c : prefix_)
    if (c == '/') c = '_';
  zer_ = std::make_unique<engine::TZAravoZER>();
  zer_->OnTerminate = [this](engine::TZAravoZER*, const engine::TTerminateInfo& info) {
    std::lock_guard lock(mutex_);
    terminations_.push_back(info);
    // The thread that raised each termination is kept beside it, in the same order.
    terminateThreads_.push_back(std::this_thread::get_id());
  };
}

void ComponentTest::TearDown() {
  // The component is destroyed before the log handler is removed, so anything it logs while
  // shutting down still reaches a handler whose fixture is alive.
  zer_.reset();
  media::FFLogger().SetOnLog(nullptr);
}

bool ComponentTest::PumpUntil(const std::function<bool()>& pred) {
  // The predicate is tested before any pumping, so one that already holds returns true at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform::MainThread::processPendingFor(std::chrono::milliseconds(10));
  }
  return true;
}

std::string ComponentTest::OutputPath(const std::string& name) const {
  return testsupport::TempFolder() + prefix_ + name;
}

engine::TOutputOptions ComponentTest::FastOutput() const {
  engine::TOutputOptions output;
  engine::InitOutputOptions(output);
  output.VideoCodec = "mpeg4";
  output.AudioCodec = "mp2";
  return output;
}

int ComponentTest::AddConversion(const std::string& source, const std::string& name,
                                 const engine::TOutputOptions* output,
                                 const engine::TInputOptions* input) {
  const int index = zer_->AddTask(source, input);
  if (index < 0) return index;
  // A copy is taken so that setting FileName leaves the caller's options untouched.
  engine::TOutputOptions options = output ? *output : FastOutput();
  options.FileName = OutputPath(name);
  // On failure the task added above stays in the component; only -1 is returned.
  if (!zer_->SetOutputFile(index, options.FileName, &options)) return -1;
  return index;
}

std::vector<engine::TTerminateInfo> ComponentTest::Terminations() {
  std::lock_guard lock(mutex_);
  return terminations_;
}

int ComponentTest::EndOfRunCount() {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const auto& info : terminations_)
    if (info.TaskIndex == -1) ++count;
  return count;
}

std::vector<TLogLine> ComponentTest::LogLines() {
  std::lock_guard lock(mutex_);
  return log_;
}

bool ComponentTest::Logged(media::TLogLevel level, const std::string& text) {
  for (const TLogLine& line : LogLines()) {
    std::string t = line.Text;
    // Trailing line endings are removed first, so "hook failed\r\n" matches "hook failed".
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
      t.pop_back();
    if (line.Level == level && t == text) return true;
  }
  return false;
}

}  // namespace componenttest
