/*
 * Runs one Job through TEncoderTask on either the serial or the pipelined loop and records in an
 * Outcome what the hook, the preview handler and the progress reports saw. RunJob applies the
 * input options, opens each non-empty source, sets up the output, installs callbacks that write
 * into the outcome under one mutex, then executes the task and copies its result. The hook paints
 * a green mark at a place chosen by the frame number and ShowsHookMark looks for the same mark in
 * a preview, so a picture hooked or previewed out of turn shows.
 */
#include "tests/engine/transcode/PipelineRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace enginetest {

const char* RoadName(Road road) {
  return road == Road::Serial ? "serial" : "pipelined";
}

void PrintTo(Road road, std::ostream* os) {
  *os << RoadName(road);
}

bool PipelineExpected(bool jobSuitsPipeline) {
  // Both conditions are needed; hardware_concurrency returns 0 when the count is unknown, which
  // counts as not pipelined.
  return jobSuitsPipeline && std::thread::hardware_concurrency() >= 2;
}

int HookMarkLeft(int frameNumber, int width) {
  // Cycles the mark along the row: width 160 gives 20 places, so frame 23 goes to place 3 at x =
  // 24; the width must be at least kHookMarkSize.
  const int places = width / kHookMarkSize;
  return (frameNumber % places) * kHookMarkSize;
}

bool ShowsHookMark(const platform::Bitmap24& bitmap, int frameNumber) {
  // Samples the mark's centre pixel (left + 4, row 108); the loose thresholds allow for lossy
  // encoding, and a bitmap too short to hold that row shows no mark.
  const int x = HookMarkLeft(frameNumber, bitmap.width()) + kHookMarkSize / 2;
  const int y = kHookMarkTop + kHookMarkSize / 2;
  if (y >= bitmap.height()) return false;
  const std::uint8_t* p = bitmap.scanLine(y) + x * 3;  // blue, green, red
  return p[1] > 180 && p[0] < 90 && p[2] < 90;
}

Outcome RunJob(const Job& job, Road road) {
  Outcome outcome;
  engine::TEncoderTask task;
  // The road is chosen before any input is opened.
  task.SerialLoop = road == Road::Serial;
  engine::TInputOptions input;
  engine::InitInputOptions(input);
  input.ExtOptions = job.InputLines;
  task.ApplyInputOptions(input);
  // Only opening and output setup are guarded; an exception there becomes a failed outcome
  // carrying its text.
  try {
    // Inputs are opened in order, and an empty second source is skipped.
    for (const std::string* source : {&job.Source, &job.SecondSource}) {
      if (source->empty()) continue;
      if (!task.OpenInputFile(*source)) {
        outcome.Failed = true;
        outcome.Error = task.LastErrorText();
        return outcome;
      }
    }
    engine::TOutputOptions output;
    engine::InitOutputOptions(output);
    output.FileName = job.Output;
    output.ExtOptions = job.OutputLines;
    output.CustomHook = job.CustomHook;
    if (task.SetOutputFile(job.Output, &output) < 0) {
      outcome.Failed = true;
      outcome.Error = task.LastErrorText();
      return outcome;
    }
  } catch (const std::exception& e) {
    outcome.Failed = true;
    outcome.Error = e.what();
    return outcome;
  }

  std::mutex mutex;  // the hook and the reports may come from the loop's threads
  std::atomic<int> hookCallsNow{0};
  if (job.CustomHook) {
    task.Hooks().CustomHook = [&](platform::Bitmap24& bitmap, bool&, bool&, std::int64_t,
                                  std::int32_t frameNumber) {
      // The count rises before the frame is recorded and falls only after painting, so overlapping
      // calls from the loop's threads raise MostHookCallsAtOnce above 1.
      const int now = ++hookCallsNow;
      {
        std::lock_guard lock(mutex);
        outcome.HookFrames.push_back(frameNumber);
        outcome.MostHookCallsAtOnce = std::max(outcome.MostHookCallsAtOnce, now);
      }
      const int left = HookMarkLeft(frameNumber, bitmap.width());
      // Paints rows 104 to 111, clipped to the bitmap's height; HookMarkLeft keeps the 8 columns
      // inside the width.
      for (int y = kHookMarkTop; y < kHookMarkTop + kHookMarkSize && y < bitmap.height(); ++y) {
        std::uint8_t* p = bitmap.scanLine(y) + left * 3;
        for (int x = 0; x < kHookMarkSize; ++x, p += 3) {
          p[0] = 0;    // blue
          p[1] = 255;  // green
          p[2] = 0;    // red
        }
      }
      --hookCallsNow;
    };
  }
  if (job.PreviewBitmaps) {
    task.Hooks().SetFlags(engine::kPreviewBitmapFlag);
    task.Hooks().PreviewCallback = [&](const platform::Bitmap24& bitmap, std::int64_t pts,
                                       std::int32_t frameNumber) {
      const bool shows = ShowsHookMark(bitmap, frameNumber);
      {
        std::lock_guard lock(mutex);
        outcome.Previews.push_back({pts, frameNumber, shows});
      }
      // The delay runs outside the lock, so a slow preview does not hold up the hook's recording.
      if (job.PreviewDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(job.PreviewDelayMs));
    };
  }
  if (job.StopWhen) task.ProgressInterval = 0;
  task.OnProgress = [&](const engine::TProgressFigures& figures) {
    // The report with InputIndex -1 is the final one and is stored; any other report is offered to
    // StopWhen, which may ask the task to stop.
    if (figures.InputIndex == -1) {
      std::lock_guard lock(mutex);
      outcome.FinalReportSeen = true;
      outcome.FinalReport = figures;
    } else if (job.StopWhen && job.StopWhen(figures)) {
      task.RequestStop();
    }
  };
  // Execute runs on the calling thread, and the task's own result then overwrites the outcome's
  // flags and error text.
  task.Execute();
  outcome.Completed = task.Completed();
  outcome.Failed = task.Failed();
  outcome.Error = task.ErrorMessage();
  outcome.RanPipelined = task.RanPipelined();
  outcome.PipelineTimes = task.PipelineTimes();
  return outcome;
}

std::string FileBytes(const std::string& path) {
  if (!std::filesystem::exists(path)) return "<missing>";
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file in binary mode.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace enginetest
