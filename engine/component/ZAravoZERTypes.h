// The records the encoder component's events hand to their handlers.
#pragma once

// The records of the encoder component's events.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap24.h"

namespace engine {

// Handed to OnCustomHook for every decoded picture of a task whose output
// asked for the custom hook.
struct THookInfo {
  std::int32_t TaskIndex = -1;           // position of the task in the list
  platform::Bitmap24* Bitmap = nullptr;  // the picture as BGR; the handler may draw on it
  std::int32_t FrameNumber = 0;          // decoded pictures of the task so far, this one included
  std::int64_t PTS = 0;                  // µs on the input's time line
  bool Update = true;     // in/out: true makes the engine copy the bitmap back into the picture
  bool StopHook = false;  // in/out: true ends all further hook calls for this task
};
using PHookInfo = THookInfo*;

// Handed to OnPreviewBitmap, at most every 100 ms per task.
struct TPreviewInfo {
  std::int32_t TaskIndex = -1;
  const platform::Bitmap24* Bitmap = nullptr;
  std::int32_t FrameNumber = 0;  // the same counter as THookInfo's
  std::int64_t PTS = 0;          // µs, the encoded frame's time stamp on the output's time line
};

struct TProgressInfo {
  std::int32_t TaskIndex = -1;
  std::int32_t FileIndex = -1;    // input being read; -1 in the final report
  std::int32_t FrameNumber = -1;  // frames written to the first video stream; -1 without video
  std::int32_t FPS = -1;          // -1 without video
  float Quality = -1.0f;
  float BitRate = 0.0f;              // kbit/s
  std::int64_t TotalSize = 0;        // bytes of the first output file
  std::int64_t CurrentDuration = 0;  // µs reached
  std::int64_t TotalDuration = -1;   // µs expected; -1 when unknown
};
using PProgressInfo = TProgressInfo*;

struct TTerminateInfo {
  std::int32_t TaskIndex = -1;  // -1 for the end of the whole run
  bool Finished = false;        // ran to its normal end; true for the end of the run
  bool Exception = false;       // ended by an error
  std::string ExceptionMsg;
  // The task ran (it may have written an output); false for a task that a
  // stop ended before it started.
  bool Started = false;
  // The names the task's outputs were written under, one per output (the
  // name it was given, or the next free one when another file took that
  // name meanwhile); empty for an output that was not kept.
  std::vector<std::string> OutputNames;

  // The record of the end of the whole run.
  static TTerminateInfo EndOfRun() {
    TTerminateInfo info;
    info.Finished = true;
    return info;
  }
};

}  // namespace engine
