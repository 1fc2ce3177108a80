// Converts a synthesized 720p H.264/AAC clip into MPEG-4 320x240 through the
// encoder component without the custom hook, with a hook that only changes
// every row, and with picture effects and/or one text and one image
// watermark drawn by the watermark renderer as the program does it (the
// component's OnCustomHookWork, the work run band by band), and once more
// with everything through OnCustomHook on the whole bitmap (the renderer's
// own time per picture printed for that road), and with the five items the
// watermark editor's bench places (text, boxed text, BMP twice, PNG with
// alpha); each conversion in a process
// of its own, the roads taking turns (three rounds by default). Prints the medians of wall
// and CPU time and the speed relative to the plain conversion.
//
//   effects_bench [SECONDS] [ROUNDS]     (default 10 s, 3 rounds)
//   TARVEX_BENCH_ROADS=all,without       only the roads named

#include "BenchSource.h"
#include "BenchWatermarks.h"
#include "ChildProcess.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editors/WatermarkRenderer.h"
#include "engine/component/ZAravoZER.h"
#include "tests/support/TestMedia.h"

namespace {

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

// Line: the handler changes one pixel of every row and nothing else, so the
// whole bitmap goes back: the engine's share of the cost of full-frame effects.
// AllWhole: All through the whole-bitmap hook.
// Five: the watermark editor's five layers (BenchEditorWatermarks).
enum class Road { Plain, Line, Items, Five, Effects, All, AllWhole };

const char* roadName(Road road) {
  switch (road) {
    case Road::Plain:
      return "without";
    case Road::Line:
      return "line";
    case Road::Items:
      return "items";
    case Road::Five:
      return "five";
    case Road::Effects:
      return "effects";
    case Road::All:
      return "all";
    case Road::AllWhole:
      return "all-whole";
  }
  return "";
}

bool convert(const std::string& source, const std::string& output, const std::string& logo,
             const std::string& pngLogo, Road road) {
  int argc = 1;
  char name[] = "effects_bench";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);

  editors::TPictureEffects effects;
  const bool all = road == Road::All || road == Road::AllWhole;
  if (road == Road::Effects || all) effects = BenchEffects();
  std::vector<editors::TWmRec> items;
  if (road == Road::Items || all) items = BenchWatermarks(logo);
  if (road == Road::Five) items = BenchEditorWatermarks(logo, pngLogo);

  engine::TZAravoZER zer;
  bool finished = false;
  zer.OnTerminate = [&](engine::TZAravoZER*, const engine::TTerminateInfo& info) {
    if (info.TaskIndex == 0) {
      finished = info.Finished;
      if (!info.Finished) std::fprintf(stderr, "%s\n", info.ExceptionMsg.c_str());
    }
  };
  editors::TWatermarkRenderer renderer(
      [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
  std::chrono::steady_clock::duration rendering{};
  int pictures = 0;
  if (road == Road::AllWhole) {
    zer.OnCustomHook = [&](engine::TZAravoZER*, engine::PHookInfo info) {
      const auto start = std::chrono::steady_clock::now();
      renderer.Render(*info->Bitmap, info->PTS, effects, items);
      rendering += std::chrono::steady_clock::now() - start;
      ++pictures;
    };
  } else {
    zer.OnCustomHookWork = [&](engine::TZAravoZER*, engine::PHookInfo info,
                               platform::BitmapWork& work) {
      if (road != Road::Line) {
        renderer.Describe(work, info->Bitmap->width(), info->Bitmap->height(), info->PTS, effects,
                          items);
        return;
      }
      work.Rows = [](platform::Bitmap24& bitmap, int top, int bottom) {
        for (int y = top; y < bottom; ++y)
          bitmap.scanLine(y)[8 * 3 + 1] ^= 1;
        return true;
      };
    };
  }
  if (zer.AddTask(source) != 0) {
    std::fprintf(stderr, "%s\n", zer.LastErrorMessage().c_str());
    return false;
  }
  engine::TOutputOptions options;
  engine::InitOutputOptions(options);
  options.VideoCodec = "mpeg4";
  options.FrameSize = "320x240";
  options.VideoBitrate = 400000;
  options.AudioCodec = "aac";
  options.AudioBitrate = 96000;
  options.CustomHook = road == Road::Line || editors::TWatermarkRenderer::NeedsHook(effects, items);
  if (!zer.SetOutputFile(0, output, &options)) {
    std::fprintf(stderr, "%s\n", zer.LastErrorMessage().c_str());
    return false;
  }
  zer.StartTask(0);
  // With TARVEX_BENCH_STAGES set, each child also prints where the transcode
  // loop's stages spent their time.
  if (std::getenv("TARVEX_BENCH_STAGES") != nullptr)
    std::printf("    %-9s %s\n", roadName(road), zer.Task(0)->PipelineTimes().c_str());
  if (pictures > 0)
    std::printf("    %-8s renderer %.3f ms per picture (%d pictures)\n", roadName(road),
                std::chrono::duration<double, std::milli>(rendering).count() / pictures, pictures);
  std::fflush(stdout);
  return finished;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // Text is drawn without a display.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string source = PrepareBenchSource(seconds, "hookbench-720p.mp4");
  if (source.empty()) return 1;
  const std::string base = testsupport::TempFolder() + "effectsbench";
  std::string logo;
  std::string pngLogo;
  {
    // The picture is written in a child too, so that this process never
    // starts Qt before forking.
    const std::string path = base + "-logo.bmp";
    pngLogo = base + "-logo.png";
    const Figures written = MeasureInChild([&] {
      int qtArgc = 1;
      char name[] = "effects_bench";
      char* qtArgv[] = {name, nullptr};
      QGuiApplication app(qtArgc, qtArgv);
      return WriteBenchLogo(path) && WriteBenchPngLogo(pngLogo);
    });
    if (!written.ok) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    logo = path;
  }

  const Road roads[] = {Road::Plain,   Road::Line, Road::Items,   Road::Five,
                        Road::Effects, Road::All,  Road::AllWhole};
  constexpr int kRoads = sizeof(roads) / sizeof(roads[0]);
  std::vector<Figures> runs[kRoads];
  // TARVEX_BENCH_ROADS=all,without runs only the roads named (for a profiler).
  const char* only = std::getenv("TARVEX_BENCH_ROADS");
  const auto chosen = [&](Road road) {
    if (only == nullptr) return true;
    const std::string list = std::string(",") + only + ",";
    return list.find(std::string(",") + roadName(road) + ",") != std::string::npos;
  };
  for (int run = 0; run < rounds; ++run)
    for (int r = 0; r < kRoads; ++r)
      if (chosen(roads[r]))
        runs[r].push_back(MeasureInChild([&] {
          return convert(source, base + "-" + roadName(roads[r]) + ".mp4", logo, pngLogo, roads[r]);
        }));

  std::printf("\nMPEG-4 320x240 + AAC from 720p, medians of %d runs\n", rounds);
  std::printf("%-10s %9s %9s %14s %14s\n", "road", "wall s", "cpu s", "speed (wall)",
              "speed (cpu)");
  const Figures plain = runs[0].empty() ? Figures{} : median(runs[0]);
  for (int r = 0; r < kRoads; ++r) {
    if (runs[r].empty()) continue;
    const Figures f = median(runs[r]);
    std::printf("%-10s %9.2f %9.2f %14.3f %14.3f%s\n", roadName(roads[r]), f.wall, f.cpu,
                plain.wall / f.wall, plain.cpu / f.cpu, f.ok ? "" : "  FAILED");
  }
  return 0;
}
