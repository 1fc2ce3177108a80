// TEncoderTask: one conversion task of the encoder component.
#pragma once

// A conversion task of the encoder component: the transcoder with frame
// hooks, preview, a pause point and the bookkeeping of the component's
// threads.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/hooks/FrameHooks.h"
#include "engine/transcode/FFmpeg.h"
#include "media/AVProbe.h"
#include "platform/ManualResetEvent.h"

namespace engine {

// The files of a task and their options, kept until the task's run begins.
struct TTaskFiles {
  struct TInput {
    std::string FileName;
    std::optional<TInputOptions> Options;
  };
  struct TOutput {
    std::string FileName;
    std::optional<TOutputOptions> Options;
  };
  std::vector<TInput> Inputs;
  std::vector<TOutput> Outputs;
};

// How a queued task keeps its files until its run begins (a task is added
// with its one input): each file's name and its option record packed
// (engine/options/PackedOptions.h), the packed records shared between tasks
// alike. A list of thousands of queued files then costs little more than
// their names.
struct TKeptTask {
  struct TInput {
    std::string FileName;
    std::shared_ptr<const std::string> Options;  // packed; null: no options were given
  };
  struct TOutput {
    std::string FileName;
    std::shared_ptr<const std::string> Options;  // packed; null: no options were given
    // TOutputOptions::NextFreeName, which is no data to pack.
    std::function<std::string(const std::string& taken)> NextFreeName;
  };
  TInput Input;
  std::vector<TOutput> Outputs;

  // The files and their option records as they were given.
  TTaskFiles Unpacked() const;
};

class TEncoderTask : public TFFmpeg {
 public:
  TEncoderTask();
  ~TEncoderTask() override;

  TFrameHooks& Hooks() { return hooks_; }

  // Called when the task has ended (on the thread that ended it), after the
  // hooks and the preview window have been released.
  std::function<void()> TerminateCallback;

  // Runs the task on the calling thread, or finishes it at once with
  // "At least one output file must be specified" / "... input file ..."
  // when it lacks one. Does nothing when the task has already finished.
  void Execute();

  // Holds the run at its next safe point until Resume or Stop.
  void Pause();
  void Resume();
  // Asks the run to stop (a paused run is resumed first).
  void Stop();
  bool Paused() const;

  // The component's run bookkeeping.
  std::atomic<bool> Started{false};             // handed to a runner
  std::atomic<bool> TerminationClaimed{false};  // ended without running by a stop
  platform::ManualResetEvent WorkerDone{true};
  platform::ManualResetEvent TerminatorDone{true};
  std::atomic<std::thread::id> Runner{};  // thread running Execute
  // True on the thread running Execute or on one of the run's stages.
  bool OnItsThread() const {
    return Runner.load() == std::this_thread::get_id() || OnStageThread();
  }

  // The probe of each opened input, holding the input's context until the
  // run starts (the run closes the inputs; the probes are closed first).
  std::vector<std::unique_ptr<media::TAVProbe>> Probes;

  // The files a task opens when its run begins (the component's
  // OpenOnStart): its input with its options, then each output; none for a
  // task that opened its files when they were added.
  std::optional<TKeptTask> FilesToOpen;

 protected:
  int AddVideoHook(const std::string& arguments) override;

 private:
  void WaitWhilePaused();
  // Opens the files kept for the start; false (the task finished with the
  // reason) when one fails.
  bool OpenKeptFiles();

  TFrameHooks hooks_{static_cast<const TCustomFFmpeg*>(this)};
  mutable std::mutex pauseMutex_;
  std::condition_variable pauseChanged_;
  bool paused_ = false;
};

}  // namespace engine
