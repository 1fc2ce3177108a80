#include "engine/component/EncoderTask.h"

#include <utility>

namespace engine {

TEncoderTask::TEncoderTask() {
  OnPreprocessPicture = [this](AVFrame* picture, std::int64_t pts) {
    return hooks_.PreprocessPicture(picture, Settings().DoDeinterlace, pts);
  };
  PreprocessActive = [this] { return Settings().DoDeinterlace || hooks_.PreprocessActive(); };
  OnPreviewStep = [this](TOutputStream& out, const AVFrame* picture, std::int32_t number) {
    hooks_.PreviewStep(picture, out.Encoder->time_base, number);
  };
  PostHooksActive = [this] { return hooks_.PreviewActive(); };
  OnSafePoint = [this] { WaitWhilePaused(); };
  OnTerminate = [this] {
    hooks_.Release();
    if (TerminateCallback) TerminateCallback();
  };
}

TEncoderTask::~TEncoderTask() {
  Stop();
  for (auto& probe : Probes)
    if (probe) probe->Close();
}

void TEncoderTask::Execute() {
  if (Finished()) return;
  Runner = std::this_thread::get_id();
  for (auto& probe : Probes)
    if (probe) probe->Close();
  if (!OpenKeptFiles()) {
    Runner = std::thread::id{};
    return;
  }
  if (OutputFileCount() == 0) {
    FinishWithoutRun("At least one output file must be specified");
  } else if (InputFileCount() == 0) {
    FinishWithoutRun("At least one input file must be specified");
  } else {
    hooks_.BeginRun(CustomHookRequested());
    RunTask();
  }
  Runner = std::thread::id{};
}

bool TEncoderTask::OpenKeptFiles() {
  const TTaskFiles files = std::exchange(FilesToOpen, {});
  try {
    for (const TTaskFiles::TInput& input : files.Inputs) {
      if (input.Options) ApplyInputOptions(*input.Options);
      if (!OpenInputFile(input.FileName)) {
        FinishWithoutRun(LastErrorText());
        return false;
      }
    }
    for (const TTaskFiles::TOutput& output : files.Outputs)
      if (SetOutputFile(output.FileName, output.Options ? &*output.Options : nullptr) < 0) {
        FinishWithoutRun(LastErrorText());
        return false;
      }
  } catch (const std::exception& e) {
    FinishWithoutRun(e.what());
    return false;
  }
  return true;
}

void TEncoderTask::Pause() {
  std::lock_guard lock(pauseMutex_);
  paused_ = true;
}

void TEncoderTask::Resume() {
  {
    std::lock_guard lock(pauseMutex_);
    paused_ = false;
  }
  pauseChanged_.notify_all();
}

void TEncoderTask::Stop() {
  RequestStop();
  Resume();
}

bool TEncoderTask::Paused() const {
  std::lock_guard lock(pauseMutex_);
  return paused_;
}

void TEncoderTask::WaitWhilePaused() {
  std::unique_lock lock(pauseMutex_);
  pauseChanged_.wait(lock, [this] { return !paused_ || StopRequested(); });
}

int TEncoderTask::AddVideoHook(const std::string& arguments) {
  const int result = hooks_.AddVideoHook(arguments);
  if (result == 0) FrameHookModuleLoaded = true;
  return result;
}

}  // namespace engine
