/*
 * Holds one job per task index for the run being prepared. Prepare copies a record's picture
 * effects and watermark items into a job that also owns its own watermark renderer, whose warnings
 * carry the source file's name. Describe looks up the job by info.TaskIndex and has that renderer
 * describe the frame's work. Clear drops every job between runs.
 */
#include "app/TaskHooks.h"

#include <string>

#include "editors/PictureEffects.h"
#include "editors/WaterMark.h"
#include "editors/WatermarkRenderer.h"
#include "media/FFmpegLogger.h"

namespace app {

editors::TPictureEffects EffectsOf(const TlvFilesRecord& record) {
  editors::TPictureEffects effects;
  effects.Brightness = record.Brightness;
  effects.Contrast = record.Contrast;
  effects.Saturation = record.Saturation;
  effects.Exposure = record.Exposure;
  return effects;
}

std::vector<editors::TWmRec> WatermarkItemsOf(const TlvFilesRecord& record) {
  std::vector<editors::TWmRec> items;
  // Null entries are skipped and the rest are copied, so later edits to the record don't reach a
  // running task.
  for (const auto& item : record.WaterMarks)
    if (item) items.push_back(*item);
  return items;
}

struct TTaskHooks::TJob {
  editors::TPictureEffects Effects;
  std::vector<editors::TWmRec> Items;
  std::unique_ptr<editors::TWatermarkRenderer> Renderer;
};

TTaskHooks::TTaskHooks() = default;
TTaskHooks::~TTaskHooks() = default;

void TTaskHooks::Clear() {
  jobs_.clear();
}

void TTaskHooks::Prepare(int taskIndex, const TlvFilesRecord& record) {
  if (taskIndex < 0) return;
  // Gaps are filled with null jobs: Prepare(3) on an empty list makes four entries, with 0 to 2
  // null.
  if (static_cast<std::size_t>(taskIndex) >= jobs_.size()) jobs_.resize(taskIndex + 1);
  auto job = std::make_unique<TJob>();
  job->Effects = EffectsOf(record);
  job->Items = WatermarkItemsOf(record);
  // The file name is copied into the lambda, so the renderer never refers back to the record.
  const std::string source = record.SourceFile;
  job->Renderer = std::make_unique<editors::TWatermarkRenderer>([source](const std::string& text) {
    media::FFLogger().Log(nullptr, media::llWarning, source + ": " + text);
  });
  jobs_[static_cast<std::size_t>(taskIndex)] = std::move(job);
}

void TTaskHooks::Describe(engine::THookInfo& info, platform::BitmapWork& work) {
  const std::size_t index = static_cast<std::size_t>(info.TaskIndex);
  // A missing job, a null job left by a gap, or a missing bitmap sets StopHook and clears Update.
  if (info.TaskIndex < 0 || index >= jobs_.size() || !jobs_[index] || info.Bitmap == nullptr) {
    info.StopHook = true;
    info.Update = false;
    return;
  }
  TJob& job = *jobs_[index];
  job.Renderer->Describe(work, info.Bitmap->width(), info.Bitmap->height(), info.PTS, job.Effects,
                         job.Items);
  info.Update = true;
}

}  // namespace app
