/*
 * Implements one conversion task of the encoder component. The constructor wires the transcoder's
 * callbacks to the task's frame hooks, its settings and its pause point. Execute opens the files
 * kept for the start, then runs the transcoder on the calling thread, with Runner naming that
 * thread for the run's length. Pause, Resume and Stop drive a mutex-guarded flag that the run
 * waits on at each safe point. TKeptTask::Unpacked rebuilds the kept records as they were given.
 */
#include "engine/component/EncoderTask.h"

#include <utility>

#include "engine/options/PackedOptions.h"

namespace engine {

TEncoderTask::TEncoderTask() {
  OnPreprocessPicture = [this](AVFrame* picture, std::int64_t pts) {
    // DoDeinterlace is read from the settings on every frame, so the hooks see its current value
    // at each call.
    return hooks_.PreprocessPicture(picture, Settings().DoDeinterlace, pts);
  };
  PreprocessActive = [this] { return Settings().DoDeinterlace || hooks_.PreprocessActive(); };
  OnPreviewStep = [this](TOutputStream& out, const AVFrame* picture, std::int32_t number) {
    hooks_.PreviewStep(picture, out.Encoder->time_base, number);
  };
  PostHooksActive = [this] { return hooks_.PreviewActive(); };
  // Each safe point of the run blocks here while the task is paused.
  OnSafePoint = [this] { WaitWhilePaused(); };
  OnTerminate = [this] {
    // The hooks are released before the owner's callback, so TerminateCallback runs after the
    // release.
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
  // A task already finished, for example one ended without a run by a stop, is not run again.
  if (Finished()) return;
  Runner = std::this_thread::get_id();
  // The run closes the inputs, so the probes holding their contexts are closed first.
  for (auto& probe : Probes)
    if (probe) probe->Close();
  if (!OpenKeptFiles()) {
    // The task is already finished with the reason here; only the runner mark is cleared.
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

TTaskFiles TKeptTask::Unpacked() const {
  TTaskFiles files;
  TTaskFiles::TInput& input = files.Inputs.emplace_back();
  input.FileName = Input.FileName;
  if (Input.Options) input.Options = UnpackInputOptions(*Input.Options, Input.FileName);
  files.Outputs.reserve(Outputs.size());
  for (const TOutput& output : Outputs) {
    TTaskFiles::TOutput& unpacked = files.Outputs.emplace_back();
    unpacked.FileName = output.FileName;
    if (output.Options) {
      unpacked.Options = UnpackOutputOptions(*output.Options, output.FileName);
      // NextFreeName is no packed data, so it is copied back from the kept record after unpacking.
      unpacked.Options->NextFreeName = output.NextFreeName;
    }
  }
  return files;
}

bool TEncoderTask::OpenKeptFiles() {
  if (!FilesToOpen) return true;
  // Moved out and reset before opening, so a second Execute cannot open the same files again.
  const TKeptTask files = std::move(*FilesToOpen);
  FilesToOpen.reset();
  try {
    // One record unpacked at a time: a task holds its own options only
    // while it applies them.
    const TKeptTask::TInput& input = files.Input;
    if (input.Options) ApplyInputOptions(UnpackInputOptions(*input.Options, input.FileName));
    if (!OpenInputFile(input.FileName)) {
      FinishWithoutRun(LastErrorText());
      return false;
    }
    for (const TKeptTask::TOutput& output : files.Outputs) {
      std::optional<TOutputOptions> options;
      if (output.Options) {
        options = UnpackOutputOptions(*output.Options, output.FileName);
        options->NextFreeName = output.NextFreeName;
      }
      if (SetOutputFile(output.FileName, options ? &*options : nullptr) < 0) {
        FinishWithoutRun(LastErrorText());
        return false;
      }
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
  // Wakes on Resume's notify or when a stop is requested; Stop calls Resume so that its notify
  // reaches this wait.
  pauseChanged_.wait(lock, [this] { return !paused_ || StopRequested(); });
}

int TEncoderTask::AddVideoHook(const std::string& arguments) {
  const int result = hooks_.AddVideoHook(arguments);
  // Only a hook added with result 0 marks the module as loaded.
  if (result == 0) FrameHookModuleLoaded = true;
  return result;
}

}  // namespace engine
