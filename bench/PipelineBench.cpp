// The transcode loop serial against pipelined: each job converts a
// synthesized 720p30 H.264/AAC clip through one TFFmpeg task with
// SerialLoop on and off, in alternating rounds, every conversion in a child
// process measured from outside; prints wall time, CPU time and peak memory
// of each, their medians per road and the ratios pipelined / serial.
//
//   pipeline_bench [SECONDS] [ROUNDS] [JOB]   (default 20 s, 3 rounds, every job)
//
// JOB picks the jobs whose name contains it ("MPEG-4", "H.264", "audio").

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSource.h"
#include "ChildProcess.h"
#include "engine/transcode/FFmpeg.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

struct Job {
  const char* name;
  bool audioOnly;  // from the audio-only source
  const char* extension;
  const char* lines;  // the output's option lines
};

const Job kJobs[] = {
    {"MPEG-4 320x240 + AAC", false, "mp4",
     "vcodec=mpeg4\ns=320x240\nb=400000\nacodec=aac\nab=96000"},
    {"H.264 480x320 + AAC", false, "mp4",
     "vcodec=libx264\ns=480x320\nb=600000\nacodec=aac\nab=96000"},
    {"audio only AAC -> MP3", true, "mp3", "acodec=libmp3lame\nab=128000\nar=44100\nac=2"},
};

// The sound of the video source alone: AAC, 44.1 kHz stereo, in MP4.
std::string AudioSource(double seconds) {
  testsupport::MediaRecipe recipe;
  recipe.container = "mp4";
  recipe.videoCodec.clear();
  recipe.seconds = seconds;
  return testsupport::MakeMedia(recipe, "bench-audio.m4a");
}

bool runEngine(const std::string& input, const std::string& output, const Job& job, bool serial) {
  engine::TFFmpeg task;
  task.SerialLoop = serial;
  if (!task.OpenInputFile(input)) {
    std::fprintf(stderr, "%s\n", task.LastErrorText().c_str());
    return false;
  }
  engine::TOutputOptions options;
  engine::InitOutputOptions(options);
  options.ExtOptions = job.lines;
  if (task.SetOutputFile(output, &options) < 0) {
    std::fprintf(stderr, "%s\n", task.LastErrorText().c_str());
    return false;
  }
  task.RunTask();
  if (!task.Completed()) std::fprintf(stderr, "%s\n", task.ErrorMessage().c_str());
  if (!serial && !task.RanPipelined())
    std::fprintf(stderr, "  (%s: the engine ran the serial loop for the pipelined road)\n",
                 job.name);
  if (!task.PipelineTimes().empty()) {
    std::printf("  %s\n", task.PipelineTimes().c_str());
    std::fflush(stdout);
  }
  return task.Completed();
}

double median(std::vector<Figures> runs, double Figures::*field) {
  std::sort(runs.begin(), runs.end(),
            [field](const Figures& a, const Figures& b) { return a.*field < b.*field; });
  return runs.empty() ? 0 : runs[runs.size() / 2].*field;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string only = argc > 3 ? argv[3] : "";
  const std::string video = PrepareBenchSource(seconds, "bench-720p.mp4");
  if (video.empty()) return 1;
  const std::string audio = AudioSource(seconds);

  std::printf("\n%-24s %-10s %5s %9s %9s %10s\n", "job", "road", "round", "wall s", "cpu s",
              "peak MiB");
  for (const Job& job : kJobs) {
    if (!only.empty() && std::string(job.name).find(only) == std::string::npos) continue;
    const std::string& source = job.audioOnly ? audio : video;
    std::vector<Figures> serial, pipelined;
    std::string lastOutput;
    for (int round = 0; round < rounds; ++round) {
      // The road that goes first changes every round.
      for (int turn = 0; turn < 2; ++turn) {
        const bool serialRoad = (round + turn) % 2 == 0;
        const std::string output = testsupport::TempFolder() + "pipeline-bench-" +
                                   (serialRoad ? "serial." : "pipelined.") + job.extension;
        const Figures f =
            MeasureInChild([&] { return runEngine(source, output, job, serialRoad); });
        (serialRoad ? serial : pipelined).push_back(f);
        lastOutput = output;
        std::printf("%-24s %-10s %5d %9.2f %9.2f %10.1f%s\n", job.name,
                    serialRoad ? "serial" : "pipelined", round + 1, f.wall, f.cpu, f.peakMiB,
                    f.ok ? "" : "  FAILED");
        std::fflush(stdout);
      }
    }
    std::printf("%-24s output of %.1f s\n", job.name, testsupport::ReadBack(lastOutput).duration);
    for (const auto* runs : {&serial, &pipelined})
      std::printf("%-24s %-10s %5s %9.2f %9.2f %10.1f\n", job.name,
                  runs == &serial ? "serial" : "pipelined", "med", median(*runs, &Figures::wall),
                  median(*runs, &Figures::cpu), median(*runs, &Figures::peakMiB));
    std::printf("%-24s %-10s %5s %9.3f %9.3f %10.3f\n\n", job.name, "ratio", "",
                median(pipelined, &Figures::wall) / median(serial, &Figures::wall),
                median(pipelined, &Figures::cpu) / median(serial, &Figures::cpu),
                median(pipelined, &Figures::peakMiB) / median(serial, &Figures::peakMiB));
  }
  return 0;
}
