#pragma once

// The custom hook of a run: for every task whose job has picture effects or
// watermark items, a copy of them and a watermark renderer of its own, used
// on the task's worker threads for every frame.

#include <memory>
#include <vector>

#include "app/FilesRecord.h"
#include "editors/PictureEffects.h"
#include "engine/component/ZAravoZERTypes.h"
#include "platform/BitmapWork.h"

namespace app {

// The record's picture effects and its watermark items (empty entries left
// out), as the task's hook draws them.
editors::TPictureEffects EffectsOf(const TlvFilesRecord& record);
std::vector<editors::TWmRec> WatermarkItemsOf(const TlvFilesRecord& record);

class TTaskHooks {
 public:
  TTaskHooks();
  ~TTaskHooks();
  TTaskHooks(const TTaskHooks&) = delete;
  TTaskHooks& operator=(const TTaskHooks&) = delete;

  // Main thread, between runs.
  void Clear();
  // Main thread, while the run is prepared: the task draws the record's
  // effects and watermark items as they are now.
  void Prepare(int taskIndex, const TlvFilesRecord& record);

  // The task's worker thread, for every frame: describes the effects and the
  // items of the frame at info.PTS as work on its bitmap, which the task runs
  // before the next call. A task without a prepared job asks for no further
  // calls.
  void Describe(engine::THookInfo& info, platform::BitmapWork& work);

 private:
  struct TJob;
  std::vector<std::unique_ptr<TJob>> jobs_;
};

}  // namespace app
