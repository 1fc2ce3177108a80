/*
 * Implements the "play" subcommand, which opens a media file in a player window and controls it
 * from keyboard events. RunPlay loads the codec libraries, sets up callbacks, opens the file, then
 * pumps the main thread in 20 ms steps. Each step applies queued keys and prints the position once
 * a second. Keys arrive through OnKeyDown into a mutex-guarded queue. The loop ends when a psStop
 * state is reported or q/Escape is pressed.
 */
#include "cli/PlayCommand.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "media/FFmpegLoader.h"
#include "media/player/RERededu.h"
#include "platform/MainThread.h"

namespace cli {
namespace {

constexpr char kPlayUsage[] =
    "Usage: tarvex-cli play FILE [--muted] [--volume 0..128]\n"
    "Keys: space pause/resume, s step, left/right seek -10 s/+10 s, q quit\n";

std::string TimeText(std::int64_t microseconds) {
  if (microseconds < 0) microseconds = 0;
  const std::int64_t seconds = microseconds / 1000000;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

}  // namespace

CLI::App* AddPlayCommand(CLI::App& app, TPlayArguments& arguments) {
  CLI::App* command = app.add_subcommand("play", "play a file in a window");
  command->add_option("FILE", arguments.File, "the media file")->required();
  command->add_flag("--muted", arguments.Muted, "start without sound");
  command->add_option("--volume", arguments.Volume, "the volume, 0..128 (default 128)")
      ->check(CLI::Range(0, media::kMaxAudioVolume));
  command->footer(kPlayUsage);
  return command;
}

int RunPlay(const TPlayArguments& arguments) {
  const std::string& file = arguments.File;
  const bool muted = arguments.Muted;
  const int volume = arguments.Volume;
  media::TRERededu player;
  // Codec libraries are loaded before the player is configured or opened. If they fail to load,
  // the command ends with status 1 and prints the player's message.
  if (!player.LoadCodecLibraries(media::DefaultLibraryFolder())) {
    std::fprintf(stderr, "%s\n", player.LastErrorMessage().c_str());
    return 1;
  }
  player.SetMute(muted);
  player.SetAudioVolume(volume);

  std::int64_t duration = -1;
  bool stopped = false;
  bool endShown = false;
  std::mutex keysMutex;
  std::deque<int> keys;
  player.OnFileOpen = [&](media::TCustomPlayer*, std::int64_t d, std::int32_t, std::int32_t,
                          std::int32_t&, std::int32_t&) { duration = d; };
  player.OnState = [&](media::TCustomPlayer*, media::TPlayState state) {
    if (state == media::psStop) stopped = true;
    // Files without video repeat the end state while it lasts: say it once.
    if (state == media::psEnd && !endShown) {
      endShown = true;
      std::printf("end of file\n");
    }
    if (state == media::psPlay || state == media::psResume || state == media::psStep)
      endShown = false;
  };
  // The key queue is guarded by a mutex because keys may be pushed outside the loop that reads
  // them.
  player.OnKeyDown = [&](int key) {
    std::lock_guard lock(keysMutex);
    keys.push_back(key);
  };

  if (!player.Open(file, 0)) {
    std::fprintf(stderr, "%s\n", player.LastErrorMessage().c_str());
    return 1;
  }
  std::printf("playing %s (%s)\n", file.c_str(), TimeText(duration).c_str());

  auto lastPrint = std::chrono::steady_clock::now();
  bool quit = false;
  while (!stopped && !quit) {
    platform::MainThread::processPendingFor(std::chrono::milliseconds(20));
    std::deque<int> pending;
    {
      std::lock_guard lock(keysMutex);
      // Swapping under the lock releases it before any player call, so key handling never runs
      // while the lock is held.
      pending.swap(keys);
    }
    for (int key : pending) {
      const std::int64_t position = std::max<std::int64_t>(0, player.CurrentPosition());
      switch (key) {
        case SDLK_SPACE:
          if (player.Paused())
            player.Resume();
          else
            player.Pause();
          break;
        case SDLK_s:
          player.Step();
          break;
        case SDLK_LEFT:
          // The backward seek passes media::sfBackward and clamps the target at 0. The forward
          // seek adds 10000000 µs, which is 10 s, with no upper clamp.
          player.Seek(media::sfBackward, false, std::max<std::int64_t>(0, position - 10000000));
          break;
        case SDLK_RIGHT:
          player.Seek(0, false, position + 10000000);
          break;
        case SDLK_q:
        case SDLK_ESCAPE:
          quit = true;
          break;
        default:
          break;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPrint >= std::chrono::seconds(1)) {
      lastPrint = now;
      std::printf("%s / %s%s\n", TimeText(player.CurrentPosition()).c_str(),
                  TimeText(duration).c_str(), player.Paused() ? " (paused)" : "");
      std::fflush(stdout);
    }
  }
  // The player is closed whether the loop ended by stop or quit, and the command returns status 0
  // in both cases.
  player.Close(true);
  return 0;
}

}  // namespace cli
