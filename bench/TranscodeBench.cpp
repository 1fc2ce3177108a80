// Converts a synthesized 720p H.264/AAC clip through the engine and through a
// straight decode-scale-encode pipeline, each in a process of its own, and
// prints wall time, CPU time and peak memory of both.
//
//   transcode_bench [SECONDS]     (default 20)

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSource.h"
#include "ChildProcess.h"
#include "StraightPipeline.h"
#include "engine/transcode/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "tests/support/TestMedia.h"

namespace {

// Runs the same job through the engine: it opens the input, fills output options from the job's
// encoders, frame size and bit rates, sets the output, and runs the task. Setup failures print
// LastErrorText, while a run that does not complete prints ErrorMessage.
bool runEngine(const std::string& input, const std::string& output, const StraightJob& job) {
  engine::TFFmpeg task;
  if (!task.OpenInputFile(input)) {
    std::fprintf(stderr, "%s\n", task.LastErrorText().c_str());
    return false;
  }
  engine::TOutputOptions options;
  engine::InitOutputOptions(options);
  options.VideoCodec = job.videoEncoder;
  // Sent as "WxH" text; the first job gives "320x240".
  options.FrameSize = std::to_string(job.width) + "x" + std::to_string(job.height);
  options.VideoBitrate = job.videoBitRate;
  options.AudioCodec = job.audioEncoder;
  options.AudioBitrate = job.audioBitRate;
  if (task.SetOutputFile(output, &options) < 0) {
    std::fprintf(stderr, "%s\n", task.LastErrorText().c_str());
    return false;
  }
  task.RunTask();
  if (!task.Completed()) std::fprintf(stderr, "%s\n", task.ErrorMessage().c_str());
  return task.Completed();
}

}  // namespace

int main(int argc, char** argv) {
  // The length in seconds of the synthesised source clip.
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  const std::string source = PrepareBenchSource(seconds, "bench-720p.mp4");
  // An empty path means the source could not be prepared; the bench exits 1.
  if (source.empty()) return 1;

  // Every job shares the source and AAC audio at 96000 b/s. The output is left empty and is set
  // per job in the loop.
  const auto job = [&source](const char* encoder, int width, int height, int bitRate) {
    StraightJob made;
    made.input = source;
    made.videoEncoder = encoder;
    made.width = width;
    made.height = height;
    made.videoBitRate = bitRate;
    made.audioEncoder = "aac";
    made.audioBitRate = 96000;
    return made;
  };
  const StraightJob jobs[] = {job("mpeg4", 320, 240, 400000), job("libx264", 480, 320, 600000)};
  std::printf("\n%-28s %-9s %9s %9s %10s\n", "job", "road", "wall s", "cpu s", "peak MiB");
  for (const StraightJob& base : jobs) {
    const std::string name = base.videoEncoder + " " + std::to_string(base.width) + "x" +
                             std::to_string(base.height) + " + aac";
    // A copy, so each job's output path can be set. The file is named after the encoder, so the
    // two jobs write distinct files.
    StraightJob job = base;
    job.output = testsupport::TempFolder() + "straight-" + base.videoEncoder + ".mp4";
    // The lambda's result becomes the figures' ok flag. Any error text goes to stderr.
    const Figures straight = MeasureInChild([&] {
      const std::string error = RunStraightPipeline(job);
      if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
      return error.empty();
    });
    const std::string engineOutput =
        testsupport::TempFolder() + "engine-" + base.videoEncoder + ".mp4";
    // The engine gets the same job, including size and bit rates, but writes to its own "engine-"
    // file.
    const Figures engine = MeasureInChild([&] { return runEngine(source, engineOutput, job); });
    std::printf("%-28s %-9s %9.2f %9.2f %10.1f%s\n", name.c_str(), "straight", straight.wall,
                straight.cpu, straight.peakMiB, straight.ok ? "" : "  FAILED");
    std::printf("%-28s %-9s %9.2f %9.2f %10.1f%s\n", name.c_str(), "engine", engine.wall,
                engine.cpu, engine.peakMiB, engine.ok ? "" : "  FAILED");
    // Engine figures divided by straight ones. For example, a wall time of 3.0 s against 2.0 s
    // prints 1.500; above 1 means the engine took more.
    std::printf("%-28s %-9s %9.3f %9.3f %10.3f\n", name.c_str(), "ratio",
                engine.wall / straight.wall, engine.cpu / straight.cpu,
                engine.peakMiB / straight.peakMiB);
  }
  return 0;
}
