// Several files at once through the windows' queue: the main window's Start
// with "Convert up to N files at once" at 1, 2 and 3, each run a child
// process measured from outside (wall clock, CPU, peak memory), rounds
// alternating which count goes first. Jobs:
//   songs    six WAV and FLAC files of 150 to 240 s (a music folder) into MP3
//            (profile 700);
//   audio    six WAV and FLAC files of 4 to 20 s into MP3 (profile 700);
//   video    four 10 s 640x360 H.264/AAC files into AVI (profile 604);
//   timeleft eight 640x360 files of 18 to 108 s into AVI at 2 at once:
//            the progress window's time left for the whole run, sampled every
//            half second, against the time the run really took from there.
//
// Usage: queue_bench [ROUNDS] [JOB]   (default 3 rounds, every job)
// bench/README.md (queue_bench) has the figures.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "bench/QueueRun.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "profiles/IniFile.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;

struct TJob {
  const char* Name;
  const char* Profile;
  // The counts compared, in the order of even rounds; more than the cores
  // of this machine show what a count above them costs.
  std::vector<int> Places;
};
const TJob kJobs[] = {{"songs", "700", {1, 2, 3}},
                      {"audio", "700", {1, 2, 3}},
                      {"video", "604", {1, 2, 3}},
                      {"timeleft", "604", {2}}};

// The sources of each job: container, codecs and lengths.
struct TSource {
  const char* Name;
  double Seconds;
};
// Songs: the lengths of a music folder's files.
const TSource kSongs[] = {{"s1-150s.wav", 150},  {"s2-210s.flac", 210}, {"s3-180s.wav", 180},
                          {"s4-240s.flac", 240}, {"s5-195s.wav", 195},  {"s6-165s.flac", 165}};
// Short sounds, where each file's own start and end weigh most.
const TSource kAudio[] = {{"a1-4s.wav", 4},    {"a2-7s.flac", 7},  {"a3-10s.wav", 10},
                          {"a4-13s.flac", 13}, {"a5-16s.wav", 16}, {"a6-20s.flac", 20}};
const TSource kVideo[] = {{"v1.mp4", 10}, {"v2.mp4", 10}, {"v3.mp4", 10}, {"v4.mp4", 10}};
const TSource kTimeLeft[] = {{"t1-24s.mp4", 24},   {"t2-90s.mp4", 90}, {"t3-42s.mp4", 42},
                             {"t4-72s.mp4", 72},   {"t5-18s.mp4", 18}, {"t6-54s.mp4", 54},
                             {"t7-108s.mp4", 108}, {"t8-36s.mp4", 36}};

std::string WorkFolder() {
  return fs::canonical("/proc/self/exe").parent_path().string() + "/queue-bench/";
}

// Makes the sources (cached in the test media folder) and links them into
// the work folder, one folder per job.
bool PrepareSources(const std::string& work) {
  if (!media::FFLoader().LoadLibs(media::EncoderLibraries)) {
    std::fprintf(stderr, "%s\n", media::FFLoader().LastErrorMessage().c_str());
    return false;
  }
  media::FFLogger().SetLogLevel(media::llError);
  std::printf("making the sources...\n");
  std::fflush(stdout);
  auto make = [&](const char* job, const TSource& source, bool audioOnly, int index) {
    testsupport::MediaRecipe recipe;
    const std::string name = source.Name;
    if (audioOnly) {
      recipe.videoCodec.clear();
      const bool flac = name.ends_with(".flac");
      recipe.container = flac ? "flac" : "wav";
      recipe.audioCodec = flac ? "flac" : "pcm_s16le";
    } else {
      recipe.width = 640;
      recipe.height = 360;
      recipe.frameRateNum = 25;
    }
    recipe.seconds = source.Seconds;
    recipe.toneHz = 300.0 + 50.0 * index;
    const std::string made = testsupport::MakeMedia(recipe, std::string("queue_bench_") + name);
    const std::string link = work + job + "/" + name;
    fs::create_directories(work + job);
    fs::remove(link);
    fs::create_symlink(made, link);
  };
  int index = 0;
  for (const TSource& s : kSongs)
    make("songs", s, true, index++);
  for (const TSource& s : kAudio)
    make("audio", s, true, index++);
  for (const TSource& s : kVideo)
    make("video", s, false, index++);
  for (const TSource& s : kTimeLeft)
    make("timeleft", s, false, index++);
  return true;
}

std::vector<std::string> SourcesOf(const std::string& work, const std::string& job) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(work + job))
    files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

struct TSample {
  double At = 0, Left = -1;
  int Percent = 0;
};

struct TRun {
  int Places = 1;
  Figures Outside;
  double Wall = 0;  // Start to the end of the run, inside the child
  std::vector<TSample> Samples;
};

TRun RunQueue(const char* self, const std::string& work, const TJob& job, int places,
              const std::vector<std::string>& files) {
  const std::string config = work + "config/";
  const std::string out = work + "out-" + job.Name + "-" + std::to_string(places) + "/";
  profiles::IniFile settings(config + "tarvex.ini");
  settings.WriteString("settings", "FormatCode", job.Profile);
  settings.WriteString("settings", "OutPutDir", out);
  settings.WriteString("settings", "filesAtOnce", std::to_string(places));
  // Each run starts with an empty list (the windows keep it between starts).
  fs::remove(config + "sourcelist.txt");
  fs::remove_all(out);
  fs::create_directories(out);
  std::vector<std::string> args = {self, "--run"};
  args.insert(args.end(), files.begin(), files.end());
  const std::string report = work + "run-report.txt";
  TRun run;
  run.Places = places;
  run.Outside = MeasureProgram(args, report);
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "wall") {
      fields >> run.Wall;
    } else if (kind == "sample") {
      TSample sample;
      fields >> sample.At >> sample.Left >> sample.Percent;
      run.Samples.push_back(sample);
    }
  }
  if (run.Wall <= 0) run.Outside.ok = false;
  return run;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<double> Field(const std::vector<TRun>& runs, int places, double (*of)(const TRun&)) {
  std::vector<double> values;
  for (const TRun& run : runs)
    if (run.Places == places && run.Outside.ok) values.push_back(of(run));
  return values;
}

double LoadAverage() {
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// The relative errors of the time left from 30 % of the run's time on:
// |shown - real| / real, real being the time from the sample to the run's end.
std::vector<double> TimeLeftErrors(const TRun& run) {
  std::vector<double> errors;
  for (const TSample& sample : run.Samples) {
    const double real = run.Wall - sample.At;
    if (sample.At < 0.3 * run.Wall || real <= 0) continue;
    errors.push_back(sample.Left < 0 ? 1.0 : std::fabs(sample.Left - real) / real);
  }
  return errors;
}

void ReportTimeLeft(const std::vector<TRun>& runs) {
  std::vector<double> all;
  for (const TRun& run : runs) {
    if (!run.Outside.ok) continue;
    const std::vector<double> errors = TimeLeftErrors(run);
    all.insert(all.end(), errors.begin(), errors.end());
    std::printf(
        "  run of %.2f s, %zu samples from 30 %% on: error median %.1f %%, largest %.1f %%\n",
        run.Wall, errors.size(), Median(errors) * 100,
        errors.empty() ? 0.0 : *std::max_element(errors.begin(), errors.end()) * 100);
    std::printf("    at s / shown left s / real left s / run %%:");
    for (const TSample& sample : run.Samples)
      std::printf(" %.1f/%.1f/%.1f/%d", sample.At, sample.Left, run.Wall - sample.At,
                  sample.Percent);
    std::printf("\n");
  }
  if (all.empty()) return;
  std::printf(
      "time left, every run: %zu samples, median error %.1f %%, largest %.1f %% (goal 20 %%)\n",
      all.size(), Median(all) * 100, *std::max_element(all.begin(), all.end()) * 100);
}

// Each count against one at a time: medians of the run's wall time, the
// process's wall and CPU time and its peak memory.
void ReportCounts(const std::vector<TRun>& runs, const std::vector<int>& counts) {
  auto wall = [](const TRun& r) { return r.Wall; };
  auto outside = [](const TRun& r) { return r.Outside.wall; };
  auto cpu = [](const TRun& r) { return r.Outside.cpu; };
  auto peak = [](const TRun& r) { return r.Outside.peakMiB; };
  const double wall1 = Median(Field(runs, 1, wall)), out1 = Median(Field(runs, 1, outside));
  const double peak1 = Median(Field(runs, 1, peak));
  for (int n : counts) {
    const double walln = Median(Field(runs, n, wall)), outn = Median(Field(runs, n, outside));
    const double peakn = Median(Field(runs, n, peak));
    std::printf("medians, %d at once: run %.2f s, process %.2f s, CPU %.2f s, peak %.1f MiB", n,
                walln, outn, Median(Field(runs, n, cpu)), peakn);
    if (n > 1 && wall1 > 0 && out1 > 0)
      std::printf(
          "; / 1 at once: run wall %.3f, process wall %.3f; memory against %d x %.1f + 50"
          " = %.1f MiB: %s",
          walln / wall1, outn / out1, n, peak1, n * peak1 + 50,
          peakn <= n * peak1 + 50 ? "within" : "ABOVE");
    std::printf("\n");
  }
}

// Reads back the outputs of the last run of each count: every file opens and
// lasts about as long as its source.
void CheckOutputs(const std::string& work, const TJob& job, const std::vector<std::string>& files) {
  for (int places : job.Places) {
    const std::string out = work + "out-" + job.Name + "-" + std::to_string(places) + "/";
    int readable = 0;
    double shortest = 1e9, longest = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
      const testsupport::WrittenFile file = testsupport::ReadBack(entry.path().string());
      if (!file.opened) continue;
      ++readable;
      shortest = std::min(shortest, file.duration);
      longest = std::max(longest, file.duration);
    }
    std::printf("outputs of %d at once: %d of %zu read back, lengths %.2f to %.2f s\n", places,
                readable, files.size(), readable ? shortest : 0.0, longest);
  }
}

int Measure(const char* self, int rounds, const std::string& only) {
  const std::string work = WorkFolder();
  fs::create_directories(work + "config");
  // The settings files shipped beside the desktop program.
  const std::string shipped =
      fs::canonical("/proc/self/exe").parent_path().parent_path().string() + "/app/";
  for (const char* name : {"tarvex.ini", "tarvexformat.ini"})
    fs::copy_file(shipped + name, work + "config/" + name, fs::copy_options::overwrite_existing);
  ::setenv("TARVEX_CONFIG_DIR", (work + "config").c_str(), 1);
  ::setenv("HOME", work.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The preference is kept within the cores; the bench asks for more.
  ::setenv("TARVEX_PROCESSOR_CORES", "64", 1);

  for (const TJob& job : kJobs) {
    if (!only.empty() && only != job.Name) continue;
    const std::vector<std::string> files = SourcesOf(work, job.Name);
    std::printf("\n== %s: %zu files, profile %s, load average %.2f\n", job.Name, files.size(),
                job.Profile, LoadAverage());
    std::printf("%-6s %6s %9s %9s %7s %9s %6s\n", "round", "at once", "run s", "process s", "CPU s",
                "peak MiB", "load");
    std::vector<TRun> runs;
    for (int round = 0; round < rounds; ++round) {
      std::vector<int> order = job.Places;
      if (round % 2) std::reverse(order.begin(), order.end());
      for (int places : order) {
        const double load = LoadAverage();
        runs.push_back(RunQueue(self, work, job, places, files));
        const TRun& run = runs.back();
        std::printf("%-6d %6d %9.2f %9.2f %7.2f %9.1f %6.2f%s\n", round + 1, places, run.Wall,
                    run.Outside.wall, run.Outside.cpu, run.Outside.peakMiB, load,
                    run.Outside.ok ? "" : "  (failed)");
        std::fflush(stdout);
      }
    }
    if (job.Places.size() > 1) ReportCounts(runs, job.Places);
    if (std::string(job.Name) == "timeleft") ReportTimeLeft(runs);
    std::fflush(stdout);
  }
  // Read back last: the libraries then grow this process, not its children.
  media::FFLoader().LoadLibs(media::EncoderLibraries);
  media::FFLogger().SetLogLevel(media::llError);
  for (const TJob& job : kJobs)
    if (only.empty() || only == job.Name) CheckOutputs(work, job, SourcesOf(work, job.Name));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--run") {
    const std::vector<std::string> files(argv + 2, argv + argc);
    int qtArgc = 1;
    return QueueRun(qtArgc, argv, files);
  }
  if (argc > 2 && std::string(argv[1]) == "--measure")
    return Measure(fs::canonical("/proc/self/exe").c_str(), std::atoi(argv[2]),
                   argc > 3 ? argv[3] : "");
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string only = argc > 2 ? argv[2] : "";
  if (!PrepareSources(WorkFolder())) return 1;
  // Making the sources grew this process; a fresh image of it measures, so
  // that no child starts with that memory.
  const std::string roundsText = std::to_string(rounds);
  std::vector<char*> again = {argv[0], const_cast<char*>("--measure"),
                              const_cast<char*>(roundsText.c_str()),
                              const_cast<char*>(only.c_str()), nullptr};
  execv("/proc/self/exe", again.data());
  std::perror("execv");
  return 1;
}
