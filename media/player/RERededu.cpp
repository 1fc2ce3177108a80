#include "media/player/RERededu.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <thread>

#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "platform/MainThread.h"

namespace media {
namespace {

// Set while an event handler runs in this thread.
thread_local bool tDeliveringEvent = false;

constexpr auto kWaitStep = std::chrono::milliseconds(100);

// Waits for an event in short steps; in the main thread the queued
// synchronous calls keep running meanwhile.
bool WaitPumping(platform::ManualResetEvent& event, std::chrono::milliseconds timeout) {
  if (!platform::MainThread::isMainThread()) return event.waitFor(timeout);
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (event.waitFor(std::chrono::milliseconds(5))) return true;
    platform::MainThread::processPending();
    if (std::chrono::steady_clock::now() >= end) return event.isSet();
  }
}

// Tries to take a lock within the time, in short steps.
bool TryLockFor(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (lock.try_lock()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

const char* AudioDriverName(TAudioDriver driver) {
  switch (driver) {
    case adDirectSound:
      return "dsound";
    case adWaveOut:
      return "waveout";
    case adDefault:
      break;
  }
  return "";
}

const char* VideoDriverName(TVideoDriver driver) {
  switch (driver) {
    case vdDirectDraw:
      return "directx";
    case vdGDI:
      return "windib";
    case vdDefault:
      break;
  }
  return "";
}

TCustomPlayer::TCustomPlayer() = default;

TCustomPlayer::~TCustomPlayer() {
  OnFileOpen = nullptr;
  OnHook = nullptr;
  OnPosition = nullptr;
  OnState = nullptr;
  Close(true);
  JoinThreads();
}

bool TCustomPlayer::LoadCodecLibraries(const std::string& folder) {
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
  return lib::SDL_PushEvent(&event) > 0;
}

bool TCustomPlayer::Open(const std::string& fileName, std::uintptr_t windowHandle,
                         bool startPaused) {
  if (!LibsLoaded()) {
    ReportError("libav or libsdl not loaded.", true);
    return false;
  }
  Close(true);
  JoinThreads();

  // The default choices leave the environment alone, so SDL picks its driver
  // (or the one the user named in the environment).
  if (audioDriver_ != adDefault) setenv("SDL_AUDIODRIVER", AudioDriverName(audioDriver_), 1);
  if (videoDriver_ != vdDefault) setenv("SDL_VIDEODRIVER", VideoDriverName(videoDriver_), 1);

  // Closing an embedded window is its owner's business, never a quit.
  lib::SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, windowHandle != 0 ? "0" : "1");
  Uint32 flags = SDL_INIT_AUDIO | SDL_INIT_TIMER | SDL_INIT_EVENTS;
  if (!options_.DisableDisplay) flags |= SDL_INIT_VIDEO;
  if (lib::SDL_Init(flags) < 0) {
    char text[512];
    std::snprintf(text, sizeof text, "Could not initialize SDL with ScreenHandle(%u): %s",
                  static_cast<unsigned>(windowHandle), lib::SDL_GetError());
    ReportError(text, true);
    lib::SDL_Quit();
    return false;
  }
  sdlStarted_ = true;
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
      ReportError("SDL_GetVideoInfo() failed", true);
      lib::SDL_Quit();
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
    lib::SDL_Quit();
    sdlStarted_ = false;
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

  if (eventThread_.joinable()) {
    // Left running by a Close from inside one of its own event handlers: it
    // stops by itself once that handler has returned.
    ++eventGeneration_;
    eventThread_.detach();
  }
  playThreadFinished_.reset();
  eventThreadFinished_.reset();
  const int generation = ++eventGeneration_;
  eventThread_ = std::thread([this, generation] { EventThread(generation); });
  playThread_ = std::thread([this] { PlayThread(); });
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
  seekDone_.set();
}

void TCustomPlayer::PlayThread() {
  RaiseState(psPlay);
  try {
    for (;;) {
      SDL_Event event;
      const bool got = lib::SDL_WaitEventTimeout(&event, 100) != 0;
      std::lock_guard lock(playerLock_);
      std::shared_ptr<TPlayEngine> engine = Engine();
      if (!engine) break;
      if (!got) continue;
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
  int attempts = 0;
  for (;;) {
    if (WaitPumping(playThreadFinished_, kWaitStep)) break;
    if (!IsOpen()) break;
    std::unique_lock lock(playerLock_, std::defer_lock);
    if (!TryLockFor(lock, kWaitStep)) continue;
    ++attempts;
    engine = Engine();
    const bool readerBusy = engine && engine->ReaderBusy();
    engine.reset();
    if (attempts <= 10 || (attempts <= 20 && readerBusy)) {
      PushQuit();
      continue;
    }
    CloseEngine();
    break;
  }
  JoinThreads();
  if (sdlStarted_.exchange(false)) lib::SDL_Quit();
}

void TCustomPlayer::JoinThreads() {
  const auto self = std::this_thread::get_id();
  if (playThread_.joinable()) {
    if (playThread_.get_id() == self) {
      playThread_.detach();
    } else {
      // The play thread ends once the engine is gone.
      while (!playThreadFinished_.isSet())
        WaitPumping(playThreadFinished_, kWaitStep);
      playThread_.join();
    }
  }
  if (eventThread_.joinable()) {
    if (tDeliveringEvent) {
      // Called from an event handler: the event thread waits for this very
      // call, so it is joined later (next Open or destruction).
    } else if (eventThread_.get_id() == self) {
      eventThread_.detach();
    } else {
      // The event thread may be handing an event to the main thread.
      while (!eventThreadFinished_.isSet())
        WaitPumping(eventThreadFinished_, kWaitStep);
      eventThread_.join();
    }
  }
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
  seekDone_.reset();
  if (!engine->RequestSeek(target, requested <= 0 ? 1 : 0, flags)) return;
  seeking_ = true;
  engine->SetSeekWhilePaused(engine->Paused());
  if (!wait) return;
  // Bounded waits: a stopped engine sets nothing any more.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!WaitPumping(seekDone_, kWaitStep)) {
    if (!IsOpen() || std::chrono::steady_clock::now() > limit) return;
  }
  if (!engine->HasVideo()) return;
  while (!WaitPumping(pictureReady_, kWaitStep)) {
    if (!IsOpen() || std::chrono::steady_clock::now() > limit) return;
  }
}

void TCustomPlayer::SetAspectRatio(float value) {
  options_.AspectRatio = value;
  if (IsOpen()) {
    SDL_Event event{};
    event.type = FF_ASPECT_EVENT;
    lib::SDL_PushEvent(&event);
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
  TFramePtr picture = engine->CurrentPicture(seconds);
  if (!picture) {
    bitmap.setSize(width, height);
    bitmap.fill(0, 0, 0);
    return bitmap;
  }
  if (!frameConverter_.ToBitmap(picture.get())) {
    bitmap.setSize(0, 0);
    return bitmap;
  }
  pts = static_cast<std::int64_t>(std::llround(seconds * 1000000.0)) - engine->StartTimeUs();
  return bitmap;
}

void TCustomPlayer::FrameHook(TPlayEngine& engine, AVFrame* picture, double pts) {
  if (!hook_ || !OnHook) return;
  std::lock_guard lock(hookMutex_);
  if (!hookConverter_.ToBitmap(picture)) {
    FFLogger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    return;
  }
  platform::Bitmap24& bitmap = hookConverter_.Bitmap();
  try {
    std::lock_guard canvas(bitmap);
    OnHook(this, bitmap,
           static_cast<std::int64_t>(std::llround(pts * 1000000.0)) - engine.StartTimeUs());
  } catch (const std::exception& error) {
    FFLogger().Log(this, llError, std::string("Error occurs OnHook: ") + error.what());
    return;
  }
  if (!hookConverter_.FromBitmap(picture))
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
    // The play thread has ended and its last state is out: nothing more comes.
    if (playThreadFinished_.isSet() && ring_.Empty()) break;
    ring_.HasData().waitFor(std::chrono::milliseconds(100));
    if (!current()) return;
  }
  if (current()) eventThreadFinished_.set();
}

}  // namespace media
