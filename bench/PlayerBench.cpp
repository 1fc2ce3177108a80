// Plays a 720p 30 fps clip with sound through the player and measures:
// dropped pictures, the distance between the audio and the video clock after
// the first second, the time until a seek shows its picture, and the CPU
// time used per second of playing. Runs on SDL's dummy drivers unless
// PLAYER_BENCH_REAL_DRIVERS is set.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "WakeUpWatch.h"
#include "media/FFmpegLoader.h"
#include "media/player/RERededu.h"
#include "platform/MainThread.h"
#include "tests/support/TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// CPU time of the whole process, user plus system. It therefore counts the player's decoding and
// audio threads as well as this one. Seconds and microseconds are summed apart, so a microsecond
// sum over a million still scales correctly.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

// Takes no arguments: the clip, its length and the seek targets are fixed below.
int main() {
  // Set before the libraries load so that SDL takes the dummy drivers when it starts; with the
  // variable present, SDL's own choice stands.
  if (std::getenv("PLAYER_BENCH_REAL_DRIVERS") == nullptr) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  if (!media::FFLoader().LoadLibs(media::PlayerLibraries)) {
    std::fprintf(stderr, "%s\n", media::FFLoader().LastErrorMessage().c_str());
    return 1;
  }
  testsupport::MediaRecipe recipe;
  recipe.width = 1280;
  recipe.height = 720;
  recipe.frameRateNum = 30;
  recipe.frameRateDen = 1;
  recipe.seconds = 10.0;
  recipe.sampleRate = 48000;
  const std::string clip = testsupport::MakeMedia(recipe, "bench-720p30.mp4");

  // Playing through.
  {
    media::TRERededu player;
    bool ended = false;
    // Only psEnd is watched; the loop ends on it, or after 30 s, three times the 10 s clip.
    player.OnState = [&](media::TCustomPlayer*, media::TPlayState state) {
      if (state == media::psEnd) ended = true;
    };
    player.OnPosition = [](media::TCustomPlayer*, std::int64_t) {};
    // Both clocks start before Open, so opening the file and starting the player count toward wall
    // and CPU time.
    const double cpuStart = CpuSeconds();
    const auto start = Clock::now();
    if (!player.Open(clip, 0)) {
      std::fprintf(stderr, "%s\n", player.LastErrorMessage().c_str());
      return 1;
    }
    std::vector<double> differences;
    WakeUpWatch watch;
    double firstAudio = NAN, lastAudio = NAN;
    Clock::time_point firstAudioAt, lastAudioAt;
    // Sampling starts one second in. It then steps 20 ms from the last due time, not from now, so
    // a late loop takes several samples back to back until it catches up.
    auto nextSample = start + 1s;
    media::TPlayStatistics atOneSecond;
    bool oneSecondTaken = false;
    while (!ended && Clock::now() - start < 30s) {
      // Pumps the main thread's queue, where the player delivers its events; OnState can only set
      // ended from here.
      platform::MainThread::processPendingFor(5ms);
      // A snapshot at one second separates start-up drops from later ones in the printout.
      if (!oneSecondTaken && Clock::now() >= start + 1s) {
        oneSecondTaken = true;
        atOneSecond = player.Statistics();
      }
      if (Clock::now() >= nextSample && !ended) {
        nextSample += 20ms;
        const double a = player.AudioClock();
        const double v = player.VideoClock();
        // CurrentPosition is in microseconds, so the last half second of the 10 s clip is left
        // out, where the sound ends before the pictures.
        if (std::isfinite(a) && std::isfinite(v) && player.CurrentPosition() < 9500000) {
          differences.push_back(std::fabs(a - v));
          // The first and last audio readings give the clock speed: audio from 1.02 s to 9.48 s
          // over 8.46 s of wall time prints 100.0 %.
          if (std::isnan(firstAudio)) {
            firstAudio = a;
            firstAudioAt = Clock::now();
          }
          lastAudio = a;
          lastAudioAt = Clock::now();
        }
      }
    }
    const double wall = Seconds(Clock::now() - start);
    const double cpu = CpuSeconds() - cpuStart;
    watch.Stop();
    const media::TPlayStatistics statistics = player.Statistics();
    player.Close(true);
    double sum = 0;
    double worst = 0;
    for (double d : differences) {
      sum += d;
      worst = std::max(worst, d);
    }
    std::sort(differences.begin(), differences.end());
    // With 400 samples the index is 400 * 95 / 100 = 380, the 381st smallest; with no samples the
    // p95 is 0.
    const double p95 = differences.empty() ? 0 : differences[differences.size() * 95 / 100];
    std::printf("play 1280x720 30 fps + AAC 48 kHz, %.1f s clip\n", recipe.seconds);
    std::printf("  wall time to end            %.2f s\n", wall);
    std::printf("  pictures shown              %d\n", statistics.ShownPictures);
    std::printf("  pictures dropped (display)  %d (%d in the first second)\n",
                statistics.DroppedPictures, atOneSecond.DroppedPictures);
    std::printf("  pictures skipped (decode)   %d\n", statistics.SkippedPictures);
    std::printf("  |audio - video| clock, after 1 s: mean %.1f ms, p95 %.1f ms, max %.1f ms\n",
                differences.empty() ? 0.0 : 1000 * sum / differences.size(), 1000 * p95,
                1000 * worst);
    // If no sample was taken, both audio readings stay NaN and this prints nan.
    std::printf("  audio clock speed against the wall clock: %.1f %%\n",
                100 * (lastAudio - firstAudio) / Seconds(lastAudioAt - firstAudioAt));
    // The share can pass 100 % when several player threads work at once.
    std::printf("  CPU: %.2f s over %.2f s = %.0f %% of one core\n", cpu, wall, 100 * cpu / wall);
    watch.Print();
  }

  // Seeks while playing: time from the request until the picture near the
  // target is shown (the position jumps there).
  {
    media::TRERededu player;
    player.OnPosition = [](media::TCustomPlayer*, std::int64_t) {};
    if (!player.Open(clip, 0)) return 1;
    // One second of playing first, so the first seek starts from steady playback.
    const auto warm = Clock::now();
    while (Clock::now() - warm < 1s)
      platform::MainThread::processPendingFor(5ms);
    std::vector<double> latencies;
    // Targets are in microseconds and alternate back and forth. A seek counts as shown once the
    // position is within 0.7 s of the target, polled every 1 ms; after 3 s it is recorded as -1.
    for (std::int64_t target : {6000000LL, 2000000LL, 8000000LL, 4000000LL, 7000000LL}) {
      const auto asked = Clock::now();
      player.Seek(0, false, target);
      bool shown = false;
      while (Clock::now() - asked < 3s) {
        platform::MainThread::processPendingFor(1ms);
        const std::int64_t position = player.CurrentPosition();
        if (std::llabs(position - target) < 700000) {
          shown = true;
          break;
        }
      }
      latencies.push_back(shown ? 1000 * Seconds(Clock::now() - asked) : -1);
      // Half a second of playing after each seek, so the next seek also starts from running
      // playback.
      const auto settle = Clock::now();
      while (Clock::now() - settle < 500ms)
        platform::MainThread::processPendingFor(5ms);
    }
    player.Close(true);
    std::printf("  seek to new picture:");
    for (double l : latencies)
      std::printf(" %.0f ms", l);
    std::printf("\n");
  }
  return 0;
}
