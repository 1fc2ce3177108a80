/*
 * Runs the playback engine's life and control from the player's threads: construction, starting
 * and stopping the threads, pause, seek requests, clock readings, the current picture and the play
 * thread's display events. Start launches the reader, waits until it has opened the input, then
 * launches the refresh thread; HandleEvent is meant only for an engine whose Start succeeded.
 * Pause, seek and stop changes all go through ControlChanged, which bumps readWakes_ under
 * controlMutex_ and wakes WaitWhilePaused and WaitToRead. Stop does its work once, and the
 * destructor calls it too.
 */
#include "media/player/FFPlay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "platform/MainThread.h"

namespace media {

TPlayEngine::TPlayEngine(TPlayerLink& player, std::string fileName, bool startPaused)
    : player_(player), options_(player.PlayOptions()), fileName_(std::move(fileName)) {
  if (fileName_.size() > 1024) fileName_.resize(1024);
  // A paused start still lets the video decoder through WaitWhilePaused for its first picture,
  // through the counter of 1.
  if (startPaused) {
    paused_ = true;
    openPausedCounter_ = 1;
    player_.StepFlag() = false;
  }
}

TPlayEngine::~TPlayEngine() {
  Stop();
}

double TPlayEngine::Now() {
  return static_cast<double>(lib::av_gettime_relative()) / 1000000.0;
}

bool TPlayEngine::Start() {
  try {
    reader_ = std::thread([this] {
      SdlThreadData sdlData;
      ReaderThread();
    });
  } catch (const std::system_error&) {
    FFLogger().Log(this, llError, "SDL_CreateThread() failed.");
    player_.SetLastErrorMessage("SDL_CreateThread() failed.");
    return false;
  }
  // The reader may hand calls to the main thread while it opens the input.
  platform::waitPumping(opened_);
  // A negative result means the open failed; the reader is joined here, so no engine thread runs
  // after false is returned.
  if (openResult_ < 0) {
    reader_.join();
    return false;
  }
  // An audio-only file with a display gets the options' show mode before the refresh thread starts
  // and reads it.
  if (videoStream_ < 0 && !options_.DisableDisplay) showMode_ = options_.AudioOnlyShowMode;
  try {
    refreshThread_ = std::thread([this] {
      SdlThreadData sdlData;
      RefreshThread();
    });
  } catch (const std::system_error&) {
    FFLogger().Log(this, llError, "SDL_CreateThread() failed.");
    player_.SetLastErrorMessage("SDL_CreateThread() failed.");
    // Stop joins the reader that is already running and releases the display.
    Stop();
    return false;
  }
  return true;
}

void TPlayEngine::Stop() {
  // Only the first call goes on; the destructor's later call returns here.
  if (stopped_.exchange(true)) return;
  abortRequest_ = true;
  ControlChanged();
  // Wake everything that may wait on a queue or a picture.
  audioQueue_.Abort();
  videoQueue_.Abort();
  subtitleQueue_.Abort();
  // Taking each lock once makes sure a waiter has either seen the abort or
  // is waiting for the notification.
  { std::lock_guard lock(pictureMutex_); }
  { std::lock_guard lock(subtitleMutex_); }
  { std::lock_guard lock(refreshMutex_); }
  pictureChanged_.notify_all();
  subtitleChanged_.notify_all();
  refreshWake_.notify_all();
  // The threads are joined only after every wait has been woken, and the pictures are cleared only
  // after the joins, so no thread still holds them.
  if (reader_.joinable()) reader_.join();
  if (refreshThread_.joinable()) refreshThread_.join();
  {
    std::lock_guard lock(pictureMutex_);
    for (TVideoPicture& picture : pictures_) {
      picture.Frame.reset();
      picture.Allocated = false;
    }
    lastShown_.reset();
  }
  for (TSubtitleEntry& entry : subtitles_)
    entry.Clear();
  ReleaseDisplay();
}

void TPlayEngine::TogglePause() {
  platform::ManualResetEvent& seekDone = player_.SeekDoneEvent();
  // A pending seek gets up to 250 ms to finish; after that the event is set so that its waiters go
  // on.
  if (!seekDone.waitFor(std::chrono::milliseconds(250))) seekDone.set();
  if (paused_) {
    const double now = Now();
    {
      // Example: the clock was last updated at wall time 100 with picture time 10 (drift -90), and
      // play resumes at 103; the timer moves on by 103 - 90 - 10 = 3 seconds.
      std::lock_guard lock(pictureMutex_);
      // The pictures' timer moves on by the time the pause lasted: since the
      // clock's last update when a picture has been shown, else since the
      // pause began (the clock has no update to measure from yet).
      if (pictureShown_)
        frameTimer_ += now + currentPtsDrift_ - currentPts_;
      else
        frameTimer_ += now - pausedAt_;
    }
    // The picture time stays where the pause left it, so the clock continues
    // from the paused position.
    currentPtsDrift_ = currentPts_ - now;
    paused_ = false;
  } else {
    // The pause waits up to 250 ms for a picture to be ready, then sets the event anyway.
    if (videoStream_ >= 0) {
      platform::ManualResetEvent& ready = player_.PictureReadyEvent();
      if (!ready.waitFor(std::chrono::milliseconds(250))) ready.set();
    }
    pausedAt_ = Now();
    paused_ = true;
  }
  ControlChanged();
}

void TPlayEngine::SetSeekWhilePaused(bool value) {
  seekWhilePaused_ = value;
  ControlChanged();
}

// The counter, not the notification alone, tells WaitToRead about a change, so a change made just
// before it starts to wait is still seen.
void TPlayEngine::ControlChanged() {
  {
    std::lock_guard lock(controlMutex_);
    ++readWakes_;
  }
  controlChanged_.notify_all();
}

bool TPlayEngine::WaitWhilePaused(bool video) {
  std::unique_lock lock(controlMutex_);
  auto mayGo = [&] {
    return abortRequest_ || !paused_ || seekWhilePaused_ || (video && openPausedCounter_ != 0);
  };
  if (!mayGo()) {
    // Statistics reports this flag while the decoder is held.
    if (video) videoHeld_ = true;
    controlChanged_.wait(lock, mayGo);
    if (video) videoHeld_ = false;
  }
  return !abortRequest_;
}

TPlayStatistics TPlayEngine::Statistics() const {
  TPlayStatistics statistics{shownPictures_, droppedPictures_, skippedPictures_, refreshes_};
  {
    std::lock_guard lock(pictureMutex_);
    statistics.QueuedPictures = pictureCount_;
  }
  statistics.VideoDecoderHeld = videoHeld_;
  return statistics;
}

void TPlayEngine::WaitToRead(std::chrono::milliseconds time) {
  std::unique_lock lock(controlMutex_);
  // The count seen on entry: any ControlChanged after it, the abort or the timeout ends the wait.
  const std::uint64_t seen = readWakes_;
  controlChanged_.wait_for(lock, time, [&] { return readWakes_ != seen || abortRequest_; });
}

bool TPlayEngine::RequestSeek(std::int64_t position, std::int64_t offset, int flags) {
  std::lock_guard lock(seekMutex_);
  // A second request is refused while one is pending, so the stored position, offset and flags are
  // never overwritten.
  if (seekRequest_) return false;
  seekPosition_ = position;
  seekOffset_ = offset;
  seekFlags_ = flags;
  seekRequest_ = true;
  ControlChanged();
  return true;
}

double TPlayEngine::DecodedAudioClock() const {
  double pts = audioClock_;
  if (audioChannels_ > 0 && audioRate_ > 0 && !audioOutSilence_) {
    // Unplayed bytes of the current output block.
    const int unplayed = audioOutSize_ - audioOutIndex_;
    // Two bytes per sample: with 2 channels at 48000 Hz, 19200 unplayed bytes move the clock back
    // 19200 / (2 * 2 * 48000) = 0.1 s.
    if (unplayed > 0) pts -= static_cast<double>(unplayed) / (2.0 * audioChannels_ * audioRate_);
  }
  return pts;
}

double TPlayEngine::AudioClock() const {
  std::lock_guard lock(audioClockMutex_);
  // Until the first callback the clock comes from the decoded data; while silence plays it stays
  // where it stopped.
  if (audibleClockTime_ == 0) return DecodedAudioClock();
  if (!audibleClockRunning_) return audibleClock_;
  const double elapsed =
      static_cast<double>(lib::av_gettime_relative() - audibleClockTime_) / 1000000.0;
  const double buffered =
      static_cast<double>(audioHardwareBufferSize_) / (2.0 * audioChannels_ * audioRate_);
  // The wall time since the last callback counts at most as long as the hardware buffer lasts.
  return audibleClock_ + std::min(elapsed, buffered);
}

double TPlayEngine::VideoClock() const {
  if (paused_) return currentPts_;
  if (pictureShown_) return Now() + currentPtsDrift_;
  // Before any picture is shown the clock reads the file's start time.
  return static_cast<double>(startTime_) / 1000000.0;
}

double TPlayEngine::ExternalClock() const {
  return externalClock_ + (Now() - externalClockTime_);
}

double TPlayEngine::MasterClock() const {
  switch (options_.SyncMode) {
    case TSyncMode::VideoMaster:
      return videoStream_ >= 0 ? VideoClock() : AudioClock();
    case TSyncMode::AudioMaster:
      return audioStream_ >= 0 ? AudioClock() : VideoClock();
    case TSyncMode::ExternalClock:
      break;
  }
  // Also the fallback for a sync mode not listed above.
  return ExternalClock();
}

int TPlayEngine::VideoWidth() const {
  return videoCodec_ ? videoCodec_->width : -1;
}
int TPlayEngine::VideoHeight() const {
  return videoCodec_ ? videoCodec_->height : -1;
}

FramePtr TPlayEngine::CurrentPicture(double& pts) {
  std::lock_guard lock(pictureMutex_);
  const AVFrame* source = nullptr;
  if (lastShown_) {
    source = lastShown_.get();
    pts = lastShownPts_;
  } else if (pictureCount_ > 0 && pictures_[pictureRead_].Frame) {
    source = pictures_[pictureRead_].Frame.get();
    pts = pictures_[pictureRead_].Pts;
  }
  if (source == nullptr) return nullptr;
  // The clone holds its own reference, so the caller's frame outlives the queue entry being filled
  // again.
  return FramePtr(lib::av_frame_clone(source));
}

void TPlayEngine::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case FF_ALLOC_EVENT:
      AllocatePicture();
      break;
    case FF_REFRESH_EVENT:
      Refresh(true);
      // Cleared after the refresh, so the refresh thread can post the next refresh event.
      refreshPending_ = false;
      ++refreshes_;
      break;
    case FF_RESIZE_EVENT:
      // SDL does not watch the size of a window it did not create: it is
      // told, so that the renderer's output covers the new size.
      if (window_ && !ownWindow_ && options_.ScreenWidth > 0 && options_.ScreenHeight > 0)
        lib::SDL_SetWindowSize(window_.get(), options_.ScreenWidth, options_.ScreenHeight);
      [[fallthrough]];
    case FF_ASPECT_EVENT:
      OpenVideoArea(true);
      if (paused_)
        Refresh(false);
      else
        Display();
      break;
    case SDL_WINDOWEVENT:
      // Events of other windows are ignored; a size change updates both the options and the video
      // area.
      if (window_ == nullptr || event.window.windowID != lib::SDL_GetWindowID(window_.get())) break;
      // A close request to an embedded window is swallowed; the owner closes it.
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        options_.ScreenWidth = event.window.data1;
        options_.ScreenHeight = event.window.data2;
        areaWidth_ = event.window.data1;
        areaHeight_ = event.window.data2;
        if (paused_) Refresh(false);
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        if (paused_)
          Refresh(false);
        else
          Display();
      }
      break;
    default:
      break;
  }
}

}  // namespace media
