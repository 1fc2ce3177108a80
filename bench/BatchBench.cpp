// A batch of four 720p files through tarvex-cli convert, one file at a time
// (--jobs 1) and two at once (--jobs 2): wall time, CPU time and the peak
// memory of the converting process, measured from outside.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSource.h"
#include "bench/ChildProcess.h"
#include "profiles/IniFile.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;

// Measures the batch in this process, which must be small: a child's peak
// memory counts what it shared with its parent when it started.
int Measure(const std::string& source, double seconds) {
  const std::string folder = testsupport::TempFolder() + "batch-bench/";
  fs::remove_all(folder);
  fs::create_directories(folder + "config");
  std::vector<std::string> files;
  for (const char* name : {"one.mp4", "two.mp4", "three.mp4", "four.mp4"}) {
    files.push_back(folder + name);
    fs::copy_file(source, files.back());
  }
  const std::string cli = TARVEX_CLI;
  const std::string shipped = fs::path(cli).parent_path().string() + "/";
  for (const char* name : {"tarvex.ini", "tarvexformat.ini"})
    fs::copy_file(shipped + name, folder + "config/" + name);
  // AVI profile: MPEG-4 at 320x240 with MP3.
  profiles::IniFile(folder + "config/tarvex.ini")
      .WriteString("formatInfo604", "paraVideoSize", "320x240");

  std::printf("four %.0f s 1280x720 files into MPEG-4 320x240 AVI (profile 604)\n", seconds);
  std::printf("%-8s %8s %8s %9s\n", "jobs", "wall s", "CPU s", "peak MiB");
  // Rounds alternate the two ways so that a change in the machine's load
  // touches both; the medians are compared.
  constexpr int kRounds = 3;
  std::vector<Figures> one, two;
  for (int round = 0; round < kRounds; ++round)
    for (const char* jobs : {"1", "2"}) {
      const std::string out = folder + "out-" + jobs + "-" + std::to_string(round);
      std::vector<std::string> args = {cli,         "convert", "--config-dir", folder + "config",
                                       "--profile", "604",     "--output-dir", out,
                                       "--jobs",    jobs};
      args.insert(args.end(), files.begin(), files.end());
      const Figures f = MeasureProgram(args);
      (jobs[0] == '1' ? one : two).push_back(f);
      std::printf("%-8s %8.2f %8.2f %9.1f%s\n", jobs, f.wall, f.cpu, f.peakMiB,
                  f.ok ? "" : "  (failed)");
      std::fflush(stdout);
    }
  auto median = [](std::vector<Figures> runs, double Figures::*field) {
    std::sort(runs.begin(), runs.end(),
              [field](const Figures& a, const Figures& b) { return a.*field < b.*field; });
    return runs[runs.size() / 2].*field;
  };
  std::printf("medians: --jobs 1 %.2f s %.1f MiB, --jobs 2 %.2f s %.1f MiB\n",
              median(one, &Figures::wall), median(one, &Figures::peakMiB),
              median(two, &Figures::wall), median(two, &Figures::peakMiB));
  std::printf("--jobs 2 / --jobs 1: wall %.2f, peak memory %.2f\n",
              median(two, &Figures::wall) / median(one, &Figures::wall),
              median(two, &Figures::peakMiB) / median(one, &Figures::peakMiB));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "--measure") return Measure(argv[2], std::atof(argv[3]));
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::string source = PrepareBenchSource(seconds, "batch_bench_source.mp4");
  if (source.empty()) return 1;
  // Making the source grew this process; a fresh image of it measures.
  const std::string secondsText = std::to_string(seconds);
  std::vector<char*> again = {argv[0], const_cast<char*>("--measure"),
                              const_cast<char*>(source.c_str()),
                              const_cast<char*>(secondsText.c_str()), nullptr};
  execv("/proc/self/exe", again.data());
  std::perror("execv");
  return 1;
}
