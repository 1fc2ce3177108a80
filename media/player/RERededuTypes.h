// The player component's states, drivers and event types.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/Bitmap24.h"

namespace media {

enum TPlayState : std::uint8_t { psPlay, psPause, psResume, psStep, psStop, psEnd };

enum TAudioDriver : std::uint8_t { adDefault, adDirectSound, adWaveOut };
enum TVideoDriver : std::uint8_t { vdDefault, vdDirectDraw, vdGDI };

// The SDL 2 drivers of this platform that stand in for the choices; empty
// for the default (SDL chooses, or the user's SDL_AUDIODRIVER and
// SDL_VIDEODRIVER). DirectSound, the mixing sound service, becomes the sound
// server ("pulseaudio", which PipeWire serves as well); waveOut, the plain
// device, becomes "alsa". Both video choices draw through "x11" (the
// windows run on X11, also under Wayland); GDI's plain drawing becomes SDL's
// "software" renderer (Sdl2RenderDriver), DirectDraw keeps the accelerated
// one.
const char* Sdl2AudioDriver(TAudioDriver driver);
const char* Sdl2VideoDriver(TVideoDriver driver);
const char* Sdl2RenderDriver(TVideoDriver driver);

// Volume 0..128; 128 is full volume.
using TAudioVolume = int;
inline constexpr TAudioVolume kMaxAudioVolume = 128;

// Seek flags of Seek; the values are the codec library's seek flags.
enum TSeekFlag : int {
  sfBackward = 1,
  sfByte = 2,
  sfAny = 4,
  sfFrame = 8,
};
using TSeekFlags = int;

class TCustomPlayer;

using TFileOpenEvent = std::function<void(TCustomPlayer* Sender, std::int64_t ADuration,
                                          std::int32_t AFrameWidth, std::int32_t AFrameHeight,
                                          std::int32_t& AScreenWidth, std::int32_t& AScreenHeight)>;
using THookEvent =
    std::function<void(TCustomPlayer* Sender, platform::Bitmap24& ABitmap, std::int64_t APTS)>;
using TPositionEvent = std::function<void(TCustomPlayer* Sender, std::int64_t APTS)>;
using TPlayStateEvent = std::function<void(TCustomPlayer* Sender, TPlayState AState)>;

// Which clock the others follow.
enum class TSyncMode : std::uint8_t { AudioMaster, VideoMaster, ExternalClock };

// The decoder option block the playback engine reads at start. Values that
// may change while a file plays are atomics.
struct TPlayOptions {
  int ScalingFlags = 4;                // bicubic
  int WantedStream[3] = {-1, -1, -1};  // video, audio, subtitle
  int SeekByBytes = -1;                // -1 undecided
  TSyncMode SyncMode = TSyncMode::AudioMaster;
  int DecoderThreads = 0;  // automatic: all cores
  int ErrorRecognition = 1;
  int ErrorConcealment = 3;
  int DecoderReorder = -1;  // -1 automatic
  bool FrameDrop = true;
  int AudioDisplayRefreshMs = 20;
  int LowResolution = 0;
  bool Fast = false;
  bool GenerateTimeStamps = false;
  int AudioOnlyShowMode = 1;  // wave form
  std::int64_t StartTime = INT64_MIN;

  bool DisableAudio = false;
  bool DisableVideo = false;
  bool DisableDisplay = false;
  int FrameWidth = 0;
  int FrameHeight = 0;

  std::atomic<bool> Mute{false};
  std::atomic<int> Volume{kMaxAudioVolume};
  std::atomic<float> AspectRatio{0.0f};
  std::atomic<int> ScreenWidth{0};
  std::atomic<int> ScreenHeight{0};
};

}  // namespace media
