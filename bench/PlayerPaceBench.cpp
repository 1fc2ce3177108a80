// The program's player against a straight reference player made from the same
// libraries (bench/ReferencePlayer.*), in alternating runs on the same 720p30
// and 1080p30 clips. Each run is a child process (this program again, with
// --child) that plays the clip through and then seeks five times; the parent
// measures its CPU time and peak memory from outside and reads its figures.
//
//   player_pace_bench [ROUNDS] [SECONDS] [CLIP]   default 5 rounds of 10 s clips, both clips
//   player_pace_bench --child tarvex|reference FILE SECONDS
//
// SDL's dummy video and audio drivers are used unless PLAYER_BENCH_X11 is set
// (then the video goes to the X server of DISPLAY, the sound stays dummy).

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ReferencePlayer.h"
#include "WakeUpWatch.h"
#include "media/FFmpegLoader.h"
#include "media/player/RERededu.h"
#include "platform/MainThread.h"
#include "tests/support/TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The peak resident memory of this process (VmHWM), MiB. Taken inside: the
// peak that the parent sees through wait4 also holds the parent's own peak,
// since posix_spawn's child runs on the parent's memory until it calls exec.
double PeakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return NAN;
}

// What the measuring loop needs of a player.
class PlayerUnderTest {
 public:
  virtual ~PlayerUnderTest() = default;
  virtual bool Open(const std::string& clip) = 0;
  virtual void Close() = 0;
  virtual bool Ended() const = 0;
  virtual double AudioClock() const = 0;
  virtual double VideoClock() const = 0;
  // The time of the picture on screen, microseconds from the start.
  virtual std::int64_t PositionUs() const = 0;
  virtual void Seek(std::int64_t targetUs) = 0;
  virtual int Shown() const = 0;
  // Pictures decoded and never shown: late on display, and skipped on decode
  // (only the program's player skips).
  virtual int Dropped() const = 0;
  virtual int Skipped() const { return 0; }
};

class TarvexUnderTest : public PlayerUnderTest {
 public:
  bool Open(const std::string& clip) override {
    player_ = std::make_unique<media::TRERededu>();
    ended_ = false;
    player_->OnState = [this](media::TCustomPlayer*, media::TPlayState state) {
      if (state == media::psEnd) ended_ = true;
    };
    player_->OnPosition = [](media::TCustomPlayer*, std::int64_t) {};
    if (player_->Open(clip, 0)) return true;
    std::fprintf(stderr, "%s\n", player_->LastErrorMessage().c_str());
    return false;
  }
  void Close() override {
    if (player_) player_->Close(true);
    player_.reset();
  }
  bool Ended() const override { return ended_; }
  double AudioClock() const override { return player_->AudioClock(); }
  double VideoClock() const override { return player_->VideoClock(); }
  std::int64_t PositionUs() const override { return player_->CurrentPosition(); }
  void Seek(std::int64_t targetUs) override { player_->Seek(0, false, targetUs); }
  int Shown() const override { return player_->Statistics().ShownPictures; }
  int Dropped() const override { return player_->Statistics().DroppedPictures; }
  int Skipped() const override { return player_->Statistics().SkippedPictures; }

 private:
  std::unique_ptr<media::TRERededu> player_;
  bool ended_ = false;
};

class ReferenceUnderTest : public PlayerUnderTest {
 public:
  bool Open(const std::string& clip) override {
    player_ = std::make_unique<bench::ReferencePlayer>();
    if (player_->Open(clip)) return true;
    std::fprintf(stderr, "%s\n", player_->Error().c_str());
    return false;
  }
  void Close() override { player_.reset(); }
  bool Ended() const override { return player_->Ended(); }
  double AudioClock() const override { return player_->AudioClock(); }
  double VideoClock() const override { return player_->VideoClock(); }
  std::int64_t PositionUs() const override { return player_->PositionUs(); }
  void Seek(std::int64_t targetUs) override { player_->Seek(targetUs); }
  int Shown() const override { return player_->ShownPictures(); }
  int Dropped() const override { return player_->DroppedPictures(); }

 private:
  std::unique_ptr<bench::ReferencePlayer> player_;
};

// The figures of one run, as the child prints them and the parent reads them.
struct RunFigures {
  int shown = 0;
  int dropped = 0;    // on display
  int skipped = 0;    // on decode
  double avMean = 0;  // milliseconds
  double avP95 = 0;
  double avMax = 0;
  double cpuPerSecond = 0;    // CPU seconds per second of play
  std::vector<double> seeks;  // milliseconds, -1 when the picture never came
  double peakMiB = 0;
  // Measured by the parent.
  double childCpu = 0;     // the whole child process (play, seeks, start and end), seconds
  double lateWakeUps = 0;  // the parent's 5 ms sleeps woken > 20 ms late
  double worstWakeUp = 0;  // ms
};

// Plays the clip through, then seeks. Pumps the main thread's queue while it
// waits (the program's player delivers its events there).
bool RunChild(PlayerUnderTest& player, const std::string& clip, double seconds) {
  RunFigures figures;
  {
    const double cpuStart = CpuSeconds();
    const auto start = Clock::now();
    if (!player.Open(clip)) return false;
    std::vector<double> distances;
    auto nextSample = start + 1s;
    const auto limit = std::chrono::duration<double>(3 * seconds + 5);
    while (!player.Ended() && Clock::now() - start < limit) {
      platform::MainThread::processPendingFor(5ms);
      if (Clock::now() < nextSample) continue;
      nextSample += 20ms;
      const double a = player.AudioClock();
      const double v = player.VideoClock();
      // The last half second is left out: the sound ends before the pictures.
      if (std::isfinite(a) && std::isfinite(v) && player.PositionUs() < (seconds - 0.5) * 1e6)
        distances.push_back(1000 * std::fabs(a - v));
    }
    const double wall = Seconds(Clock::now() - start);
    figures.cpuPerSecond = (CpuSeconds() - cpuStart) / wall;
    figures.shown = player.Shown();
    figures.dropped = player.Dropped();
    figures.skipped = player.Skipped();
    player.Close();
    if (!distances.empty()) {
      double sum = 0;
      for (double d : distances)
        sum += d;
      std::sort(distances.begin(), distances.end());
      figures.avMean = sum / static_cast<double>(distances.size());
      figures.avP95 = distances[distances.size() * 95 / 100];
      figures.avMax = distances.back();
    }
  }
  {
    // Seeks while playing: from the request until the picture near the
    // target is on screen (the clips have a key picture every 0.4 s or less).
    if (!player.Open(clip)) return false;
    const auto warm = Clock::now();
    while (Clock::now() - warm < 1s)
      platform::MainThread::processPendingFor(5ms);
    for (double fraction : {0.6, 0.2, 0.8, 0.4, 0.7}) {
      const auto target = static_cast<std::int64_t>(fraction * seconds * 1e6);
      const auto asked = Clock::now();
      player.Seek(target);
      double latency = -1;
      while (Clock::now() - asked < 3s) {
        platform::MainThread::processPendingFor(1ms);
        if (std::llabs(player.PositionUs() - target) < 700000) {
          latency = 1000 * Seconds(Clock::now() - asked);
          break;
        }
      }
      figures.seeks.push_back(latency);
      const auto settle = Clock::now();
      while (Clock::now() - settle < 500ms)
        platform::MainThread::processPendingFor(5ms);
    }
    player.Close();
  }
  std::printf("%d %d %d %.3f %.3f %.3f %.5f %.2f", figures.shown, figures.dropped, figures.skipped,
              figures.avMean, figures.avP95, figures.avMax, figures.cpuPerSecond, PeakMiB());
  for (double latency : figures.seeks)
    std::printf(" %.1f", latency);
  std::printf("\n");
  return true;
}

bool ReadFigures(const std::string& file, RunFigures& figures) {
  std::ifstream in(file);
  if (!(in >> figures.shown >> figures.dropped >> figures.skipped >> figures.avMean >>
        figures.avP95 >> figures.avMax >> figures.cpuPerSecond >> figures.peakMiB))
    return false;
  double latency;
  while (in >> latency)
    figures.seeks.push_back(latency);
  return figures.seeks.size() == 5;
}

double Median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string SelfPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

void PrintRun(const char* name, int round, const RunFigures& f) {
  std::printf(
      "  round %d %-9s shown %3d dropped %3d + %2d  A/V mean %5.1f p95 %5.1f max %6.1f ms  "
      "CPU %.3f s/s  peak %5.1f MiB  seeks",
      round, name, f.shown, f.dropped, f.skipped, f.avMean, f.avP95, f.avMax, f.cpuPerSecond,
      f.peakMiB);
  for (double latency : f.seeks)
    std::printf(" %.0f", latency);
  std::printf(" ms  (process CPU %.2f s; machine: %g late wake-ups, worst %.0f ms)\n", f.childCpu,
              f.lateWakeUps, f.worstWakeUp);
}

// Medians over the runs of one player.
struct Summary {
  double dropped, avMean, avP95, avMax, cpu, peak, seekMedian, seekWorst;
};

Summary Summarize(const std::vector<RunFigures>& runs) {
  std::vector<double> dropped, mean, p95, max, cpu, peak, seeks;
  double seekWorst = 0;
  for (const RunFigures& f : runs) {
    dropped.push_back(f.dropped + f.skipped);
    mean.push_back(f.avMean);
    p95.push_back(f.avP95);
    max.push_back(f.avMax);
    cpu.push_back(f.cpuPerSecond);
    peak.push_back(f.peakMiB);
    for (double latency : f.seeks) {
      seeks.push_back(latency);
      seekWorst = latency < 0 ? INFINITY : std::max(seekWorst, latency);
    }
  }
  return {Median(dropped), Median(mean), Median(p95),   Median(max),
          Median(cpu),     Median(peak), Median(seeks), seekWorst};
}

int Parent(int rounds, double seconds, const std::string& only) {
  struct ClipSize {
    const char* name;
    int width, height;
  };
  const ClipSize sizes[] = {{"720p30", 1280, 720}, {"1080p30", 1920, 1080}};
  const std::string self = SelfPath();
  const std::string output = testsupport::TempFolder() + "player-pace-run.txt";
  for (const ClipSize& size : sizes) {
    if (!only.empty() && only != size.name) continue;
    testsupport::MediaRecipe recipe;
    recipe.width = size.width;
    recipe.height = size.height;
    recipe.frameRateNum = 30;
    recipe.frameRateDen = 1;
    recipe.seconds = seconds;
    recipe.sampleRate = 48000;
    char fileName[64];
    std::snprintf(fileName, sizeof fileName, "bench-%s-%gs.mp4", size.name, seconds);
    const std::string clip = testsupport::MakeMedia(recipe, fileName);
    std::printf("%s: %dx%d 30 fps H.264 + AAC 48 kHz stereo, %g s, %d rounds\n", size.name,
                size.width, size.height, seconds, rounds);
    std::fflush(stdout);
    std::map<std::string, std::vector<RunFigures>> runs;
    for (int round = 1; round <= rounds; ++round) {
      // The player that goes first changes every round.
      std::vector<std::string> order = {"tarvex", "reference"};
      if (round % 2 == 0) std::swap(order[0], order[1]);
      for (const std::string& name : order) {
        WakeUpWatch watch;
        char secondsText[32];
        std::snprintf(secondsText, sizeof secondsText, "%g", seconds);
        const Figures measured = MeasureProgram({self, "--child", name, clip, secondsText}, output);
        watch.Stop();
        RunFigures figures;
        if (!measured.ok || !ReadFigures(output, figures)) {
          std::printf("  round %d %s: the run failed\n", round, name.c_str());
          continue;
        }
        figures.childCpu = measured.cpu;
        figures.lateWakeUps = watch.Over20();
        figures.worstWakeUp = watch.Worst();
        PrintRun(name.c_str(), round, figures);
        std::fflush(stdout);
        runs[name].push_back(figures);
      }
    }
    if (runs["tarvex"].empty() || runs["reference"].empty()) continue;
    const Summary t = Summarize(runs["tarvex"]);
    const Summary r = Summarize(runs["reference"]);
    std::printf(
        "  medians       dropped  A/V mean  p95    max    CPU s/s  peak MiB  seek median, worst\n");
    for (const auto& [name, s] : {std::pair{"tarvex", t}, std::pair{"reference", r}})
      std::printf("  %-12s %6.1f  %7.1f %6.1f %6.1f  %7.3f  %7.1f   %5.0f, %.0f ms\n", name,
                  s.dropped, s.avMean, s.avP95, s.avMax, s.cpu, s.peak, s.seekMedian, s.seekWorst);
    std::printf("  tarvex / reference: CPU %.2f, A/V p95 %.2f, peak memory %.2f\n\n", t.cpu / r.cpu,
                t.avP95 / r.avP95, t.peak / r.peak);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (std::getenv("PLAYER_BENCH_X11") == nullptr)
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  else
    setenv("SDL_VIDEODRIVER", "x11", 1);
  if (argc >= 5 && std::string(argv[1]) == "--child") {
    if (!media::FFLoader().LoadLibs(media::PlayerLibraries)) {
      std::fprintf(stderr, "%s\n", media::FFLoader().LastErrorMessage().c_str());
      return 1;
    }
    const std::string name = argv[2];
    std::unique_ptr<PlayerUnderTest> player;
    if (name == "tarvex")
      player = std::make_unique<TarvexUnderTest>();
    else
      player = std::make_unique<ReferenceUnderTest>();
    return RunChild(*player, argv[3], std::atof(argv[4])) ? 0 : 1;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double seconds = argc > 2 ? std::max(3.0, std::atof(argv[2])) : 10.0;
  const std::string only = argc > 3 ? argv[3] : "";
  return Parent(rounds, seconds, only);
}
