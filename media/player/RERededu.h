// TRERededu, the player component: plays a file into a window, with events and the hook.
#pragma once

// The preview player: plays a media file into a window with sound, pauses,
// steps and seeks, reports position and state through events and hands each
// decoded frame to the application as a bitmap (the hook).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/AVProbe.h"
#include "media/PictureConverter.h"
#include "media/player/FFPlay.h"
#include "media/player/RERededuEventRing.h"
#include "media/player/RERededuTypes.h"
#include "media/player/SdlOwners.h"
#include "platform/ManualResetEvent.h"
#include "platform/ThreadTracker.h"

namespace media {

// Its public members are called from the main thread (the windows' or the
// command line's); a Close or an Open may also come from an event handler.
// The player is never destroyed inside one of its own event handlers.
class TCustomPlayer : public TPlayerLink {
 public:
  TCustomPlayer();
  ~TCustomPlayer() override;
  TCustomPlayer(const TCustomPlayer&) = delete;
  TCustomPlayer& operator=(const TCustomPlayer&) = delete;

  bool LoadCodecLibraries(const std::string& folder);
  bool LibsLoaded() const;

  // windowHandle: the native window to play into, 0 for an own window.
  bool Open(const std::string& fileName, std::uintptr_t windowHandle, bool startPaused = false);
  void Close(bool wait = true);
  void Pause();
  void Resume();
  void Step();
  bool Paused() const;
  void Seek(TSeekFlags flags, bool wait, std::int64_t target);

  // The picture shown last (or the next one before any was shown), as BGR;
  // pts receives its time from the start, -1 when there is none.
  platform::Bitmap24& CurrentFrame();
  platform::Bitmap24& CurrentFrame(std::int64_t& pts);

  const std::string& LastErrorMessage() const { return lastErrorMessage_; }
  const std::string& FileName() const { return fileName_; }
  bool IsOpen() const;
  TPlayState State() const { return state_; }
  // True from a seek request until the first picture after it is queued.
  bool Seeking() const { return seeking_; }
  // The last position computed by the position check (microseconds from the start).
  std::int64_t CurrentPosition() const { return currentPosition_; }
  // The audio display of the open file: 0 none, 1 wave form, 2 spectrum.
  int AudioDisplayMode() const;
  // Where the last picture was drawn in the video area (empty when none).
  SDL_Rect DisplayRect() const;
  // The probe attached to the playing file's input (nothing attached while
  // no file is open). Read it from the main thread while the file is open.
  TAVProbe& Probe() { return probe_; }
  // Counters of the open file (zero when none is open).
  TPlayStatistics Statistics() const;
  // Clocks of the open file in seconds (NaN when no file is open).
  double AudioClock() const;
  double VideoClock() const;

  // Properties.
  float AspectRatio() const { return options_.AspectRatio; }
  void SetAspectRatio(float value);
  TAudioDriver AudioDriver() const { return audioDriver_; }
  void SetAudioDriver(TAudioDriver value) { audioDriver_ = value; }
  TAudioVolume AudioVolume() const { return options_.Volume; }
  void SetAudioVolume(TAudioVolume value);
  bool DisableAudio() const { return options_.DisableAudio; }
  void SetDisableAudio(bool value) { options_.DisableAudio = value; }
  bool DisableVideo() const { return options_.DisableVideo; }
  void SetDisableVideo(bool value) { options_.DisableVideo = value; }
  bool DisableDisplay() const { return options_.DisableDisplay; }
  void SetDisableDisplay(bool value) { options_.DisableDisplay = value; }
  bool Mute() const { return options_.Mute; }
  void SetMute(bool value) { options_.Mute = value; }
  int FrameWidth() const { return options_.FrameWidth; }
  void SetFrameWidth(int value) { options_.FrameWidth = value; }
  int FrameHeight() const { return options_.FrameHeight; }
  void SetFrameHeight(int value) { options_.FrameHeight = value; }
  bool Hook() const { return hook_; }
  void SetHook(bool value) { hook_ = value; }
  int ScreenWidth() const { return options_.ScreenWidth; }
  void SetScreenWidth(int value) { options_.ScreenWidth = value; }
  int ScreenHeight() const { return options_.ScreenHeight; }
  void SetScreenHeight(int value) { options_.ScreenHeight = value; }
  // The window given to Open has a new size (device pixels): the picture
  // is fitted into it again, letterboxed.
  void SetDisplaySize(int width, int height);
  bool TriggerEventInMainThread() const { return triggerEventInMainThread_; }
  void SetTriggerEventInMainThread(bool value) { triggerEventInMainThread_ = value; }
  TVideoDriver VideoDriver() const { return videoDriver_; }
  void SetVideoDriver(TVideoDriver value) { videoDriver_ = value; }

  // Events; set them while no file is open.
  TFileOpenEvent OnFileOpen;
  THookEvent OnHook;
  TPositionEvent OnPosition;
  TPlayStateEvent OnState;
  // A key pressed in the player's window (SDL key code); runs on the play
  // thread, so a handler only hands the key on.
  std::function<void(int AKeyCode)> OnKeyDown;

  // TPlayerLink.
  TPlayOptions& PlayOptions() override { return options_; }
  void SetLastErrorMessage(const std::string& text) override;
  platform::ManualResetEvent& SeekDoneEvent() override { return seekDone_; }
  platform::ManualResetEvent& PictureReadyEvent() override { return pictureReady_; }
  std::atomic<bool>& StepFlag() override { return step_; }
  std::atomic<bool>& SeekingFlag() override { return seeking_; }
  void FrameHook(TPlayEngine& engine, AVFrame* picture, double pts) override;
  void PositionCheck(TPlayEngine& engine) override;
  void RaiseState(TPlayState state) override;
  std::uintptr_t WindowHandle() const override { return windowHandle_; }
  void DetachProbe() override;
  void WakePlayThread() override;

  // The event ring (exposed for inspection).
  TEventRing& EventRing() { return ring_; }

 private:
  std::shared_ptr<TPlayEngine> Engine() const;
  void PlayThread();
  void EventThread(int generation);
  void CloseEngine();
  void Deliver(const TEventRing::TEntry& entry);
  // Waits for the play and event threads of the file closed last (not for
  // an event thread whose handler is running this very call).
  void WaitForThreads();
  void ReportError(const std::string& text, bool store);
  bool PushQuit();

  // Threads: "main" calls the public members; "play" handles the display
  // events; "event" hands events to the application; the engine's threads
  // call the TPlayerLink members. Atomics may be touched by any of them.
  TPlayOptions options_;
  TAudioDriver audioDriver_ = adDefault;  // main
  TVideoDriver videoDriver_ = vdDefault;  // main
  std::atomic<bool> hook_{false};
  std::atomic<bool> triggerEventInMainThread_{true};

  mutable std::mutex engineMutex_;
  std::shared_ptr<TPlayEngine> engine_;  // guarded by engineMutex_
  std::uintptr_t windowHandle_ = 0;      // main, set before the engine starts
  std::string fileName_;                 // main
  mutable std::mutex errorMutex_;
  std::string lastErrorMessage_;  // guarded by errorMutex_

  std::atomic<bool> step_{false};
  std::atomic<bool> seeking_{false};
  std::atomic<std::int64_t> lastReported_{INT64_MIN};
  std::atomic<std::int64_t> currentPosition_{-1};
  std::atomic<TPlayState> state_{psStop};

  // Held by the play thread while it handles an event, and by a Close that
  // stops the engine itself.
  std::mutex playerLock_;
  // Display events posted to SDL's queue, counted so that the play thread's
  // wait misses none.
  std::mutex playWakeMutex_;
  std::condition_variable playWake_;
  std::uint64_t playWakes_ = 0;  // guarded by playWakeMutex_
  platform::ManualResetEvent seekDone_{true};
  platform::ManualResetEvent pictureReady_{true};
  platform::ManualResetEvent playThreadFinished_{true};
  platform::ManualResetEvent eventThreadFinished_{true};
  TEventRing ring_;

  std::mutex probeMutex_;
  TAVProbe probe_;  // guarded by probeMutex_
  std::mutex hookMutex_;
  TPictureConverter hookConverter_{TPictureConverter::kRoundTrip};  // hookMutex_
  TPictureConverter frameConverter_;                                // main (CurrentFrame)

  // SDL from Open to Close (main).
  std::optional<SdlSession> sdl_;
  // Each event thread serves one open file; a thread of an older file stops.
  std::atomic<int> eventGeneration_{0};
  // The play and event threads; waited for by Close and by the destructor.
  platform::ThreadTracker threads_;
};

// The published player.
class TRERededu : public TCustomPlayer {
 public:
  using TCustomPlayer::TCustomPlayer;
};

}  // namespace media
