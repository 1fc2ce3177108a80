// Running one job through the serial and through the pipelined transcode
// loop, and what each run left: the shared part of the pipeline tests.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/component/EncoderTask.h"
#include "engine/transcode/FFmpeg.h"

namespace enginetest {

enum class Road { Serial, Pipelined };
const char* RoadName(Road road);
void PrintTo(Road road, std::ostream* os);

// True when a job that the pipeline takes (it encodes video; one input
// file, no file-size limit, no video filter graph) runs pipelined on this
// machine: the loop needs two cores or more.
bool PipelineExpected(bool jobSuitsPipeline);

// The custom hook the jobs can install: it paints a green 8 x 8 mark whose
// place follows the frame number (HookMarkLeft, rows kHookMarkTop ...), so
// that a picture hooked out of turn shows.
inline constexpr int kHookMarkTop = 104;
inline constexpr int kHookMarkSize = 8;
int HookMarkLeft(int frameNumber, int width);

struct Job {
  std::string Source;
  std::string InputLines;         // the input's option lines, "name=value" by "\n"
  std::string OutputLines;        // the output's option lines
  std::string Output;             // the output file
  std::string SecondSource = {};  // a second input file, or none
  bool CustomHook = false;        // install the marking hook above
  bool PreviewBitmaps = false;    // ask for preview bitmaps and look at each
  int PreviewDelayMs = 0;         // each preview handler call takes this long
  // Stops the run from the progress reports (reports every packet then).
  std::function<bool(const engine::TProgressFigures&)> StopWhen = nullptr;
};

struct Outcome {
  bool Completed = false;
  bool Failed = false;
  std::string Error;
  bool RanPipelined = false;
  std::string PipelineTimes;  // names the stages the pipelined loop ran
  bool FinalReportSeen = false;
  engine::TProgressFigures FinalReport;  // the report with InputIndex -1
  // The custom hook's frame numbers in call order, and the most calls that
  // were ever in progress at once.
  std::vector<int> HookFrames;
  int MostHookCallsAtOnce = 0;
  // Each preview bitmap: its figures, and whether it shows the hook's mark
  // of the frame number it came with.
  struct Preview {
    std::int64_t Pts = 0;  // µs
    int FrameNumber = 0;
    bool ShowsItsMark = false;
  };
  std::vector<Preview> Previews;
};

// True when the bitmap shows the hook's mark of that frame number.
bool ShowsHookMark(const platform::Bitmap24& bitmap, int frameNumber);

// Runs the job as the encoder component's task would (TEncoderTask on the
// calling thread) through the given loop.
Outcome RunJob(const Job& job, Road road);

// The bytes of a file; "<missing>" when it does not exist.
std::string FileBytes(const std::string& path);

}  // namespace enginetest
