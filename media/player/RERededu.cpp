#include "media/player/RERededu.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "media/player/SdlEntries.h"
#include "platform/MainThread.h"

namespace media {
namespace {

// Set while an event handler runs in this thread.
thread_local bool tDeliveringEvent = false;
// Set on a player's play thread (its key handler may close the player).
thread_local bool tOnPlayThread = false;

// How long a Close waits for the play thread to answer a quit event before
// it sends the event again, and how often.
constexpr auto kQuitAnswerTime = std::chrono::seconds(1);
constexpr int kQuitAttempts = 5;
// How long the play thread waits for a display event before it looks at
// SDL's queue again (for the window's own events).
constexpr auto kPlayThreadIdle = std::chrono::milliseconds(10);
// How long a waiting Seek waits for the seek and for its picture.
constexpr auto kSeekWaitLimit = std::chrono::seconds(10);

}  // namespace

const char* Sdl2AudioDriver(TAudioDriver driver) {
  switch (driver) {
    case adDirectSound:
      return "pulseaudio";
    case adWaveOut:
      return "alsa";
    case adDefault:
      break;
  }
  return "";
}

const char* Sdl2VideoDriver(TVideoDriver driver) {
  return driver == vdDefault ? "" : "x11";
}

const char* Sdl2RenderDriver(TVideoDriver driver) {
  return driver == vdGDI ? "software" : "";
}

TCustomPlayer::TCustomPlayer() = default;

TCustomPlayer::~TCustomPlayer() {
  OnFileOpen = nullptr;
  OnHook = nullptr;
  OnPosition = nullptr;
  OnState = nullptr;
  Close(true);
  threads_.waitIdle();
}

bool TCustomPlayer::LoadCodecLibraries(const std::string& folder) {
  RegisterSdlEntryPoints();
  std::string error;
  const bool loaded = media::LoadCodecLibraries(folder, PlayerLibraries, error);
  if (!loaded) SetLastErrorMessage(error);
  return loaded;
}

bool TCustomPlayer::LibsLoaded() const {
  return FFLoader().LibsLoaded(PlayerLibraries);
}

void TCustomPlayer::SetLastErrorMessage(const std::string& text) {
  std::lock_guard lock(errorMutex_);
  lastErrorMessage_ = text;
}

void TCustomPlayer::ReportError(const std::string& text, bool store) {
  FFLogger().Log(this, llError, text);
  if (store) SetLastErrorMessage(text);
}

std::shared_ptr<TPlayEngine> TCustomPlayer::Engine() const {
  std::lock_guard lock(engineMutex_);
  return engine_;
}

bool TCustomPlayer::IsOpen() const {
  return Engine() != nullptr;
}

bool TCustomPlayer::PushQuit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  const bool pushed = lib::SDL_PushEvent(&event) > 0;
  WakePlayThread();
  return pushed;
}

void TCustomPlayer::WakePlayThread() {
  {
    std::lock_guard lock(playWakeMutex_);
    ++playWakes_;
  }
  playWake_.notify_all();
}

bool TCustomPlayer::Open(const std::string& fileName, std::uintptr_t windowHandle,
                         bool startPaused) {
  if (!LibsLoaded()) {
    ReportError("libav or libsdl not loaded.", true);
    return false;
  }
  Close(true);

  // The default choices leave the environment alone, so SDL picks its driver
  // (or the one the user named in the environment).
  if (audioDriver_ != adDefault) setenv("SDL_AUDIODRIVER", Sdl2AudioDriver(audioDriver_), 1);
  if (videoDriver_ != vdDefault) {
    setenv("SDL_VIDEODRIVER", Sdl2VideoDriver(videoDriver_), 1);
    lib::SDL_SetHint(SDL_HINT_RENDER_DRIVER, Sdl2RenderDriver(videoDriver_));
  }

  // Closing an embedded window is its owner's business, never a quit.
  lib::SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, windowHandle != 0 ? "0" : "1");
  Uint32 flags = SDL_INIT_AUDIO | SDL_INIT_TIMER | SDL_INIT_EVENTS;
  if (!options_.DisableDisplay) flags |= SDL_INIT_VIDEO;
  sdl_.emplace(flags);
  if (!sdl_->started()) {
    char text[512];
    std::snprintf(text, sizeof text, "Could not initialize SDL with ScreenHandle(%u): %s",
                  static_cast<unsigned>(windowHandle), lib::SDL_GetError());
    ReportError(text, true);
    sdl_.reset();
    return false;
  }
  if (windowHandle != 0) {
    const char* audio = lib::SDL_GetCurrentAudioDriver();
    const char* video = lib::SDL_GetCurrentVideoDriver();
    FFLogger().LogFmt(this, llDebug, "using audio driver: %s\n", audio != nullptr ? audio : "");
    FFLogger().LogFmt(this, llDebug, "using video driver: %s\n", video != nullptr ? video : "");
  }

  if (options_.DisableDisplay) {
    options_.DisableVideo = true;
  } else {
    SDL_DisplayMode mode{};
    if (lib::SDL_GetDesktopDisplayMode(0, &mode) != 0) {
      ReportError("SDL_GetVideoInfo() failed", true);  // fixed text (see FFPlay.h)
      sdl_.reset();
      return false;
    }
  }
  lib::SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  lib::SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);

  lastReported_ = INT64_MIN;
  currentPosition_ = -1;
  step_ = false;
  seeking_ = false;
  seekDone_.set();
  pictureReady_.set();
  ring_.Clear();
  windowHandle_ = windowHandle;

  auto engine = std::make_shared<TPlayEngine>(*this, fileName, startPaused);
  {
    std::lock_guard lock(engineMutex_);
    engine_ = engine;
  }
  if (!engine->Start()) {
    {
      std::lock_guard lock(engineMutex_);
      engine_.reset();
    }
    engine.reset();
    sdl_.reset();
    return false;
  }
  fileName_ = fileName;
  {
    std::lock_guard lock(probeMutex_);
    probe_.AttachContext(engine->FormatContext());
  }

  if (OnFileOpen) {
    std::int64_t duration = engine->DurationUs();
    if (engine->StillImage()) duration = 0;
    const std::int32_t width = engine->HasVideo() ? engine->VideoWidth() : -1;
    const std::int32_t height = engine->HasVideo() ? engine->VideoHeight() : -1;
    std::int32_t screenWidth = options_.ScreenWidth;
    std::int32_t screenHeight = options_.ScreenHeight;
    auto raise = [&] { OnFileOpen(this, duration, width, height, screenWidth, screenHeight); };
    if (triggerEventInMainThread_)
      platform::MainThread::invokeSync(raise);
    else
      raise();
    options_.ScreenWidth = screenWidth;
    options_.ScreenHeight = screenHeight;
  }

  // An event thread left running by a Close from inside one of its own
  // handlers stops once that handler has returned: it serves an older
  // generation. The tracker joins it later.
  playThreadFinished_.reset();
  eventThreadFinished_.reset();
  const int generation = ++eventGeneration_;
  threads_.start([this, generation] {
    SdlThreadData sdlData;
    EventThread(generation);
  });
  threads_.start([this] {
    SdlThreadData sdlData;
    PlayThread();
  });
  return true;
}

void TCustomPlayer::DetachProbe() {
  std::lock_guard lock(probeMutex_);
  probe_.Close();
}

void TCustomPlayer::CloseEngine() {
  std::shared_ptr<TPlayEngine> engine;
  {
    std::lock_guard lock(engineMutex_);
    engine = std::move(engine_);
  }
  if (engine) engine->Stop();
  engine.reset();
  lastReported_ = INT64_MIN;
  currentPosition_ = -1;
  step_ = false;
  seeking_ = false;
  // Waits for a seek or its picture end: nothing comes any more.
  seekDone_.set();
  pictureReady_.set();
}

void TCustomPlayer::PlayThread() {
  tOnPlayThread = true;
  RaiseState(psPlay);
  try {
    {
      std::lock_guard lock(playerLock_);
      if (std::shared_ptr<TPlayEngine> engine = Engine()) engine->PrepareDisplay();
    }
    for (;;) {
      // SDL's queue holds the engine's display events and Close's quit, each
      // announced through WakePlayThread, and the window's own events, which
      // the next refresh tick (5 ms at most) brings in. Waiting here rather
      // than in SDL_WaitEvent spares the 1 ms polling that SDL does for a
      // video driver that cannot wait (the dummy driver) and SDL's wake-up
      // messages through the X server for one that can.
      std::uint64_t seen;
      {
        std::lock_guard lock(playWakeMutex_);
        seen = playWakes_;
      }
      SDL_Event event;
      if (lib::SDL_PollEvent(&event) == 0) {
        if (!Engine()) break;
        std::unique_lock lock(playWakeMutex_);
        playWake_.wait_for(lock, kPlayThreadIdle, [&] { return playWakes_ != seen; });
        continue;
      }
      std::lock_guard lock(playerLock_);
      std::shared_ptr<TPlayEngine> engine = Engine();
      if (!engine) break;
      if (event.type == SDL_QUIT || event.type == FF_QUIT_EVENT) {
        engine.reset();
        CloseEngine();
        break;
      }
      if (event.type == SDL_KEYDOWN && OnKeyDown)
        OnKeyDown(event.key.keysym.sym);
      else
        engine->HandleEvent(event);
    }
  } catch (const std::exception& error) {
    FFLogger().Log(this, llFatal, std::string("PlayThread Exception: ") + error.what());
    std::lock_guard lock(playerLock_);
    CloseEngine();
  }
  RaiseState(psStop);
  playThreadFinished_.set();
}

void TCustomPlayer::Close(bool wait) {
  std::shared_ptr<TPlayEngine> engine = Engine();
  if (engine) {
    if (engine->Paused()) {
      step_ = false;
      engine->TogglePause();
    }
    PushQuit();
  }
  engine.reset();
  if (!wait) return;
  // On the play thread (a key handler) the loop ends on the quit event once
  // the handler has returned.
  if (tOnPlayThread) return;
  for (int attempt = 1; !platform::waitPumping(playThreadFinished_, kQuitAnswerTime); ++attempt) {
    if (attempt < kQuitAttempts) {
      PushQuit();  // the event may have been lost
      continue;
    }
    // The play thread does not answer: the engine is stopped from here, and
    // the thread ends on its next event.
    {
      std::lock_guard lock(playerLock_);
      CloseEngine();
    }
    PushQuit();
    platform::waitPumping(playThreadFinished_);
    break;
  }
  WaitForThreads();
  sdl_.reset();
}

void TCustomPlayer::WaitForThreads() {
  platform::waitPumping(playThreadFinished_);
  // Called from an event handler, the event thread waits for this very call:
  // it ends after the handler and is joined later (next Open or destruction).
  if (tDeliveringEvent || threads_.ownsCurrentThread()) return;
  // The event thread may be handing an event to the main thread.
  threads_.waitIdle();
}

void TCustomPlayer::Pause() {
  std::shared_ptr<TPlayEngine> engine = Engine();
  if (!engine || engine->Paused()) return;
  engine->TogglePause();
  step_ = false;
  RaiseState(psPause);
}

void TCustomPlayer::Resume() {
  std::shared_ptr<TPlayEngine> engine = Engine();
  if (!engine || !engine->Paused()) return;
  engine->TogglePause();
  step_ = false;
  RaiseState(psResume);
}

void TCustomPlayer::Step() {
  std::shared_ptr<TPlayEngine> engine = Engine();
  if (!engine) return;
  const bool wasStepping = step_.exchange(true);
  if (engine->Paused()) engine->TogglePause();
  if (!wasStepping) RaiseState(psStep);
}

bool TCustomPlayer::Paused() const {
  std::shared_ptr<TPlayEngine> engine = Engine();
  return !engine || engine->Paused();
}

void TCustomPlayer::Seek(TSeekFlags flags, bool wait, std::int64_t target) {
  std::shared_ptr<TPlayEngine> engine = Engine();
  if (!engine) return;
  const std::int64_t requested = target;
  if ((flags & sfByte) == 0) {
    if (engine->DurationUs() >= 0 && target > engine->DurationUs()) target = engine->DurationUs();
    target += engine->StartTimeUs();
  }
  if (engine->SeekPending()) return;
  // Seeking is set before the request goes out: the engine clears it with
  // the first picture after the seek, which may come before RequestSeek
  // returns.
  const bool wasSeeking = seeking_.exchange(true);
  seekDone_.reset();
  engine->SetSeekWhilePaused(engine->Paused());
  if (!engine->RequestSeek(target, requested <= 0 ? 1 : 0, flags)) {
    seeking_ = wasSeeking;
    return;
  }
  if (!wait) return;
  // Bounded waits: a closing player sets both events once more and then
  // nothing any more.
  const auto start = std::chrono::steady_clock::now();
  if (!platform::waitPumping(seekDone_, kSeekWaitLimit)) return;
  if (!engine->HasVideo()) return;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  platform::waitPumping(pictureReady_, std::max(std::chrono::milliseconds(0),
                                                std::chrono::milliseconds(kSeekWaitLimit) - spent));
}

void TCustomPlayer::SetAspectRatio(float value) {
  options_.AspectRatio = value;
  if (IsOpen()) {
    SDL_Event event{};
    event.type = FF_ASPECT_EVENT;
    lib::SDL_PushEvent(&event);
    WakePlayThread();
  }
}

void TCustomPlayer::SetDisplaySize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  options_.ScreenWidth = width;
  options_.ScreenHeight = height;
  if (IsOpen()) {
    SDL_Event event{};
    event.type = FF_RESIZE_EVENT;
    lib::SDL_PushEvent(&event);
    WakePlayThread();
  }
}

void TCustomPlayer::SetAudioVolume(TAudioVolume value) {
  options_.Volume = std::clamp(value, 0, kMaxAudioVolume);
}

int TCustomPlayer::AudioDisplayMode() const {
  std::shared_ptr<TPlayEngine> engine = Engine();
  return engine ? engine->AudioShowMode() : 0;
}

SDL_Rect TCustomPlayer::DisplayRect() const {
  std::shared_ptr<TPlayEngine> engine = Engine();
  return engine ? engine->DisplayRect() : SDL_Rect{0, 0, 0, 0};
}

TPlayStatistics TCustomPlayer::Statistics() const {
  std::shared_ptr<TPlayEngine> engine = Engine();
  return engine ? engine->Statistics() : TPlayStatistics{};
}

double TCustomPlayer::AudioClock() const {
  std::shared_ptr<TPlayEngine> engine = Engine();
  return engine ? engine->AudioClock() : NAN;
}

double TCustomPlayer::VideoClock() const {
  std::shared_ptr<TPlayEngine> engine = Engine();
  return engine ? engine->VideoClock() : NAN;
}

platform::Bitmap24& TCustomPlayer::CurrentFrame() {
  std::int64_t pts;
  return CurrentFrame(pts);
}

platform::Bitmap24& TCustomPlayer::CurrentFrame(std::int64_t& pts) {
  pts = -1;
  platform::Bitmap24& bitmap = frameConverter_.Bitmap();
  std::shared_ptr<TPlayEngine> engine = Engine();
  if (!engine || !engine->HasVideo()) {
    bitmap.setSize(0, 0);
    return bitmap;
  }
  const int width = engine->VideoWidth();
  const int height = engine->VideoHeight();
  double seconds = 0;
  FramePtr picture = engine->CurrentPicture(seconds);
  if (!picture) {
    bitmap.setSize(width, height);
    bitmap.fill(0, 0, 0);
    return bitmap;
  }
  if (!frameConverter_.PictureToBitmap(picture->data, picture->linesize,
                                       static_cast<AVPixelFormat>(picture->format), picture->width,
                                       picture->height)) {
    bitmap.setSize(0, 0);
    return bitmap;
  }
  pts = static_cast<std::int64_t>(std::llround(seconds * 1000000.0)) - engine->StartTimeUs();
  return bitmap;
}

void TCustomPlayer::FrameHook(TPlayEngine& engine, AVFrame* picture, double pts) {
  if (!hook_ || !OnHook) return;
  std::lock_guard lock(hookMutex_);
  if (!hookConverter_.PictureToBitmap(picture->data, picture->linesize,
                                      static_cast<AVPixelFormat>(picture->format), picture->width,
                                      picture->height)) {
    FFLogger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    return;
  }
  platform::Bitmap24& bitmap = hookConverter_.Bitmap();
  try {
    std::lock_guard canvas(bitmap);
    OnHook(this, bitmap,
           static_cast<std::int64_t>(std::llround(pts * 1000000.0)) - engine.StartTimeUs());
  } catch (const std::exception& error) {
    // "Error occurs OnHook: " is one of the program's fixed texts.
    FFLogger().Log(this, llError, std::string("Error occurs OnHook: ") + error.what());
    return;
  }
  // Only the rows the handler changed go back into the picture, which gets
  // buffers of its own first (the decoder may still read the ones it shares);
  // without memory for them the picture is shown unchanged.
  if (!hookConverter_.BitmapChanged() || lib::av_frame_make_writable(picture) < 0) return;
  if (!hookConverter_.BitmapToPicture(picture->data, picture->linesize))
    FFLogger().Log(this, llError, "Cannot initialize the fromRGB conversion context");
}

void TCustomPlayer::PositionCheck(TPlayEngine& engine) {
  if (engine.StillImage()) return;
  const std::int64_t start = engine.StartTimeUs();
  const std::int64_t duration = engine.DurationUs();
  std::int64_t position;
  if (engine.HasVideo()) {
    position = static_cast<std::int64_t>(std::llround(engine.VideoClock() * 1000000.0)) - start;
  } else {
    position = static_cast<std::int64_t>(std::llround(engine.AudioClock() * 1000000.0)) - start;
    const std::int64_t audioDuration = engine.AudioDurationUs();
    if (audioDuration >= 0 && position > audioDuration && duration >= 0 && position < duration)
      position = duration;
  }
  if (duration >= 0 && position >= duration) {
    position = duration;
    if (lastReported_ != position) lastReported_ = 0;
  }
  currentPosition_ = position;
  if (OnPosition) {
    const std::int64_t last = lastReported_;
    if (last == INT64_MIN || std::llabs(position - last) > 10000) {
      lastReported_ = position;
      ring_.Post({TEventRing::ekPosition, psPlay, position});
    }
  }
  if (!engine.LiveCapture() && !engine.EndReported() && engine.AtEnd()) {
    RaiseState(psEnd);
    if (engine.HasVideo()) engine.EndReported() = true;
  }
}

void TCustomPlayer::RaiseState(TPlayState state) {
  state_ = state;
  if (OnState)
    ring_.Post({TEventRing::ekState, state, 0});
  else if (state == psStop)
    ring_.Post({TEventRing::ekQuit, state, 0});
}

void TCustomPlayer::Deliver(const TEventRing::TEntry& entry) {
  auto raise = [&] {
    const bool outer = tDeliveringEvent;
    tDeliveringEvent = true;
    try {
      if (entry.Kind == TEventRing::ekPosition && OnPosition) OnPosition(this, entry.Position);
      if (entry.Kind == TEventRing::ekState && OnState) OnState(this, entry.State);
    } catch (...) {
      tDeliveringEvent = outer;
      throw;
    }
    tDeliveringEvent = outer;
  };
  try {
    if (triggerEventInMainThread_)
      platform::MainThread::invokeSync(raise);
    else
      raise();
  } catch (const std::exception& error) {
    FFLogger().Log(this, llError, error.what());
  }
}

void TCustomPlayer::EventThread(int generation) {
  auto current = [&] { return generation == eventGeneration_; };
  bool running = true;
  while (running) {
    TEventRing::TEntry entry;
    while (running && ring_.Take(entry)) {
      if (entry.Kind == TEventRing::ekQuit) {
        running = false;
        break;
      }
      Deliver(entry);
      if (!current()) return;
      if (entry.Kind == TEventRing::ekState && entry.State == psStop) running = false;
    }
    if (!running) break;
    // The play thread's last state (psStop, or the quit entry without a
    // state handler) ends this loop above; until then entries wake it.
    ring_.HasData().wait();
    if (!current()) return;
  }
  if (current()) eventThreadFinished_.set();
}

}  // namespace media
