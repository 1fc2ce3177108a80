// Converts a synthesized 720p H.264/AAC clip through the encoder component
// without the custom hook, with a handler that draws a small mark, and with
// one that changes every row (picture -> BGR bitmap -> handler -> picture for
// every decoded frame), each in a process of its own, three times in turn, and
// prints the medians of wall time and CPU time and their ratios.
//
//   hook_bench [SECONDS] [JOB]     (default 10 s, every job)

#include "BenchSource.h"
#include "ChildProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/component/ZAravoZER.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "tests/support/TestMedia.h"

namespace {

constexpr int kRuns = 3;

Figures median(std::vector<Figures> runs) {
  Figures m;
  m.ok = std::all_of(runs.begin(), runs.end(), [](const Figures& f) { return f.ok; });
  const auto middle = [&](double Figures::*field) {
    std::sort(runs.begin(), runs.end(),
              [field](const Figures& a, const Figures& b) { return a.*field < b.*field; });
    return runs[runs.size() / 2].*field;
  };
  m.wall = middle(&Figures::wall);
  m.cpu = middle(&Figures::cpu);
  return m;
}

struct Job {
  const char* Name;
  const char* VideoCodec;
  const char* FrameSize;
  int VideoBitrate;
};

// What the hook's handler draws.
enum class Drawing { None, Mark, Line };

bool convert(const std::string& source, const std::string& output, const Job& job,
             Drawing drawing) {
  engine::TZAravoZER zer;
  bool finished = false;
  zer.OnTerminate = [&](engine::TZAravoZER*, const engine::TTerminateInfo& info) {
    if (info.TaskIndex == 0) {
      finished = info.Finished;
      if (!info.Finished) std::fprintf(stderr, "%s\n", info.ExceptionMsg.c_str());
    }
  };
  // A small mark, as a watermark would be; or a line down the whole height,
  // which changes every row so that the whole bitmap goes back.
  zer.OnCustomHook = [drawing](engine::TZAravoZER*, engine::PHookInfo info) {
    if (drawing == Drawing::Mark) {
      for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x)
          info->Bitmap->scanLine(y)[x * 3 + 1] = 255;
    } else {
      for (int y = 0; y < info->Bitmap->height(); ++y)
        info->Bitmap->scanLine(y)[8 * 3 + 1] = 255;
    }
  };
  if (zer.AddTask(source) != 0) {
    std::fprintf(stderr, "%s\n", zer.LastErrorMessage().c_str());
    return false;
  }
  engine::TOutputOptions options;
  engine::InitOutputOptions(options);
  options.VideoCodec = job.VideoCodec;
  options.FrameSize = job.FrameSize;
  options.VideoBitrate = job.VideoBitrate;
  options.AudioCodec = "aac";
  options.AudioBitrate = 96000;
  options.CustomHook = drawing != Drawing::None;
  if (!zer.SetOutputFile(0, output, &options)) {
    std::fprintf(stderr, "%s\n", zer.LastErrorMessage().c_str());
    return false;
  }
  zer.StartTask(0);
  return finished;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::string source = PrepareBenchSource(seconds, "hookbench-720p.mp4");
  if (source.empty()) return 1;

  const Job jobs[] = {
      {"mpeg4 320x240", "mpeg4", "320x240", 400000},
      {"libx264 480x320", "libx264", "480x320", 600000},
      {"libx264 1280x720", "libx264", "1280x720", 2500000},
  };
  std::printf("\n%-20s %-8s %9s %9s\n", "job", "hook", "wall s", "cpu s");
  const char* only = argc > 2 ? argv[2] : nullptr;
  for (const Job& job : jobs) {
    if (only != nullptr && std::strstr(job.Name, only) == nullptr) continue;
    const std::string base = testsupport::TempFolder() + "hookbench-" + job.VideoCodec;
    // The three roads take turns, each run kRuns times; the medians are shown.
    std::vector<Figures> plains, marks, lines;
    for (int run = 0; run < kRuns; ++run) {
      plains.push_back(
          MeasureInChild([&] { return convert(source, base + "-plain.mp4", job, Drawing::None); }));
      marks.push_back(
          MeasureInChild([&] { return convert(source, base + "-mark.mp4", job, Drawing::Mark); }));
      lines.push_back(
          MeasureInChild([&] { return convert(source, base + "-line.mp4", job, Drawing::Line); }));
    }
    const Figures plain = median(plains);
    const Figures mark = median(marks);
    const Figures line = median(lines);
    const auto row = [&](const char* what, const Figures& f) {
      std::printf("%-20s %-8s %9.2f %9.2f%s\n", job.Name, what, f.wall, f.cpu,
                  f.ok ? "" : "  FAILED");
    };
    row("without", plain);
    row("mark", mark);
    row("line", line);
    std::printf("%-20s %-8s %9.3f %9.3f\n", job.Name, "mark/w-o", mark.wall / plain.wall,
                mark.cpu / plain.cpu);
    std::printf("%-20s %-8s %9.3f %9.3f\n", job.Name, "line/w-o", line.wall / plain.wall,
                line.cpu / plain.cpu);
  }
  return 0;
}
