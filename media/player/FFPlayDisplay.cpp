// Display of the playback engine: the refresh thread, picture timing with
// frame dropping, the video area, the picture itself and the audio displays.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "media/player/FFPlay.h"
#include "media/player/FFPlaySubtitle.h"

namespace media {

void TPlayEngine::RefreshThread() {
  while (!abortRequest_) {
    std::uint64_t seenKicks;
    {
      std::lock_guard lock(refreshMutex_);
      seenKicks = refreshKicks_;
    }
    // The display's clock tick; while the next picture is not due yet, the
    // thread sleeps towards its time instead (checking again now and then,
    // as the sound's clock may move it), without waking the play thread.
    const bool audioDisplay = showMode_ != 0 && videoStream_ < 0;
    std::chrono::duration<double> wait =
        std::chrono::milliseconds(audioDisplay ? options_.AudioDisplayRefreshMs : 5);
    bool refresh = true;
    if (!audioDisplay) {
      std::lock_guard lock(pictureMutex_);
      const double now = Now();
      const double untilDue = pictureCount_ > 0 ? DueTime(pictures_[pictureRead_], now) - now : 0;
      if (untilDue > 0) {
        refresh = false;
        wait = std::chrono::duration<double>(std::min(untilDue, kLongestPictureWait));
      }
    }
    if (refresh && !refreshPending_.exchange(true)) {
      SDL_Event event{};
      event.type = FF_REFRESH_EVENT;
      if (lib::SDL_PushEvent(&event) <= 0)
        refreshPending_ = false;
      else
        player_.WakePlayThread();
    }
    std::unique_lock lock(refreshMutex_);
    refreshWake_.wait_for(lock, wait,
                          [&] { return abortRequest_.load() || refreshKicks_ != seenKicks; });
  }
}

void TPlayEngine::KickRefresh() {
  {
    std::lock_guard lock(refreshMutex_);
    ++refreshKicks_;
  }
  refreshWake_.notify_all();
}

double TPlayEngine::DueTime(const TVideoPicture& picture, double now) const {
  // The target was set when the picture was queued, up to two pictures
  // earlier, from the sound's clock of that moment. A sound device that has
  // fallen behind or run ahead since (a late callback) moves the moment the
  // sound reaches the picture's time: the picture follows it, by no more
  // than the synchronisation threshold (larger distances are corrected as
  // the pictures are queued).
  if (picture.Stale || options_.SyncMode != TSyncMode::AudioMaster || audioStream_ < 0)
    return picture.Target;
  const double aimed = now + (picture.Pts - AudioClock());
  return std::fabs(aimed - picture.Target) <= kSyncThreshold ? aimed : picture.Target;
}

void TPlayEngine::Refresh(bool advance) {
  if (videoStream_ >= 0) {
    if (!advance) {
      Display();
      return;
    }
    TVideoPicture* shown = nullptr;
    {
      std::unique_lock lock(pictureMutex_);
      for (;;) {
        if (pictureCount_ == 0) break;
        TVideoPicture& picture = pictures_[pictureRead_];
        const double now = Now();
        if (now < DueTime(picture, now)) return;
        currentPts_ = picture.Pts;
        currentPtsDrift_ = picture.Pts - now;
        currentPos_ = picture.Pos;
        pictureShown_ = true;
        double nextTarget;
        if (pictureCount_ > 1) {
          nextTarget = pictures_[(pictureRead_ + 1) % kPictureQueueSize].Target;
          if (nextTarget < picture.Target) nextTarget = picture.Target;
        } else {
          nextTarget = picture.Target + videoClockNext_ - picture.Pts;
        }
        // Showing at once after a seek concerns the pictures from before it;
        // the first picture after it ends that.
        if (!picture.Stale) showNextAtOnce_ = false;
        if (options_.FrameDrop && ((now > nextTarget && !liveCapture_) || showNextAtOnce_)) {
          skipFactor_ = skipFactor_.load() * (1.0 + kFrameSkipFactor);
          // The only picture is kept unless it is hopelessly late, so a seek
          // always shows its picture; one decoded before the seek never is
          // (showing it would only hold up the picture the seek asked for).
          if (pictureCount_ > 1 || now > nextTarget + 0.5 || picture.Stale) {
            pictureRead_ = (pictureRead_ + 1) % kPictureQueueSize;
            --pictureCount_;
            ++droppedPictures_;
            pictureChanged_.notify_all();
            continue;
          }
        }
        shown = &picture;
        break;
      }
    }
    if (shown == nullptr) {
      player_.PositionCheck(*this);
      return;
    }
    // Subtitles whose time is over, or whose successor has started, go.
    {
      std::lock_guard lock(subtitleMutex_);
      while (subtitleCount_ > 0) {
        TSubtitleEntry& entry = subtitles_[subtitleRead_];
        const double end = entry.Pts + entry.Subtitle.end_display_time / 1000.0;
        bool drop = currentPts_ > end && entry.Subtitle.end_display_time != 0;
        if (!drop && subtitleCount_ > 1) {
          const TSubtitleEntry& next = subtitles_[(subtitleRead_ + 1) % kSubtitleQueueSize];
          drop = currentPts_ >= next.Pts + next.Subtitle.start_display_time / 1000.0;
        }
        if (!drop) break;
        entry.Clear();
        subtitleRead_ = (subtitleRead_ + 1) % kSubtitleQueueSize;
        --subtitleCount_;
      }
    }
    subtitleChanged_.notify_all();
    Display();
    // The position of the picture is out before the picture leaves the
    // queue: a queue seen empty has every shown picture's position reported.
    player_.PositionCheck(*this);
    {
      std::lock_guard lock(pictureMutex_);
      lastShown_.reset(shown->Frame ? lib::av_frame_clone(shown->Frame.get()) : nullptr);
      lastShownPts_ = shown->Pts;
      lastShownEntry_ = shown;
      pictureRead_ = (pictureRead_ + 1) % kPictureQueueSize;
      --pictureCount_;
      showNextAtOnce_ = false;
    }
    ++shownPictures_;
    pictureChanged_.notify_all();
  } else if (audioStream_ >= 0) {
    Display();
    player_.PositionCheck(*this);
  }
}

int TPlayEngine::OpenVideoArea(bool force) {
  if (options_.DisableDisplay) return -1;
  const std::uintptr_t handle = player_.WindowHandle();
  if (!window_ && handle != 0) {
    window_.reset(lib::SDL_CreateWindowFrom(reinterpret_cast<const void*>(handle)));
    ownWindow_ = false;
    if (window_) {
      // Without a size of its own the area is the window's client area.
      if (options_.ScreenWidth <= 0 || options_.ScreenHeight <= 0) {
        int clientWidth = 0;
        int clientHeight = 0;
        lib::SDL_GetWindowSize(window_.get(), &clientWidth, &clientHeight);
        options_.ScreenWidth = clientWidth;
        options_.ScreenHeight = clientHeight;
      }
    }
  }
  int width = 640;
  int height = 480;
  if (options_.ScreenWidth > 0 && options_.ScreenHeight > 0) {
    width = options_.ScreenWidth;
    height = options_.ScreenHeight;
  } else if (outputWidth_ > 0) {
    width = outputWidth_ & ~1;
    height = outputHeight_ & ~1;
  } else if (streamWidth_ > 0 && streamHeight_ > 0) {
    width = streamWidth_ & ~1;
    height = streamHeight_ & ~1;
  }
  if (!force && renderer_ && width == areaWidth_ && height == areaHeight_) return 0;
  if (!window_ && handle == 0) {
    window_.reset(lib::SDL_CreateWindow("RERededu", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, width, height,
                                        SDL_WINDOW_RESIZABLE));
    ownWindow_ = true;
  } else if (window_ && ownWindow_ && (width != areaWidth_ || height != areaHeight_)) {
    lib::SDL_SetWindowSize(window_.get(), width, height);
  }
  if (window_ && !renderer_) renderer_.reset(lib::SDL_CreateRenderer(window_.get(), -1, 0));
  if (!window_ || !renderer_) {
    FFLogger().Log(this, llError, "SDL: could not set video mode.");
    return -1;
  }
  areaWidth_ = width;
  areaHeight_ = height;
  areaLeft_ = 0;
  areaTop_ = 0;
  audioTexture_.reset();
  return 0;
}

void TPlayEngine::PrepareDisplay() {
  if (videoStream_ >= 0 && !renderer_) OpenVideoArea(false);
  {
    std::lock_guard lock(pictureMutex_);
    displayPrepared_ = true;
  }
  pictureChanged_.notify_all();
}

void TPlayEngine::ReleaseDisplay() {
  // Textures go before their renderer, the renderer before its window.
  for (TVideoPicture& picture : pictures_)
    picture.Texture.reset();
  lastShownEntry_ = nullptr;
  audioTexture_.reset();
  renderer_.reset();
  window_.reset();
  rdft_.reset();
}

void TPlayEngine::Display() {
  if (options_.DisableDisplay) return;
  if (!renderer_ && OpenVideoArea(false) < 0) return;
  if (videoStream_ >= 0)
    DisplayVideo();
  else if (showMode_ != 0)
    DisplayAudio();
}

void TPlayEngine::ShowTexture(TVideoPicture& picture) {
  // The entry's texture is the play thread's own; its picture and figures
  // are taken under the queue's lock, the picture as a reference of its own:
  // the last picture shown has left the queue, and the decoder may fill its
  // entry again while it is drawn.
  FramePtr frame;
  std::uint64_t serial = 0;
  double pts = 0;
  AVRational sampleAspect{0, 1};
  int pictureWidth = 0;
  int pictureHeight = 0;
  {
    std::lock_guard lock(pictureMutex_);
    if (!picture.Texture || !picture.Frame) return;
    if (!picture.Uploaded) {
      frame.reset(lib::av_frame_clone(picture.Frame.get()));
      if (!frame) return;
    }
    serial = picture.Serial;
    pts = picture.Pts;
    sampleAspect = picture.SampleAspect;
    pictureWidth = picture.Width;
    pictureHeight = picture.Height;
  }
  if (frame) {
    bool blended = false;
    {
      std::lock_guard lock(subtitleMutex_);
      if (subtitleCount_ > 0) {
        const TSubtitleEntry& entry = subtitles_[subtitleRead_];
        if (entry.Valid && pts >= entry.Pts + entry.Subtitle.start_display_time / 1000.0 &&
            lib::av_frame_make_writable(frame.get()) >= 0) {
          BlendSubtitle(frame.get(), entry.Subtitle);
          blended = true;
        }
      }
    }
    lib::SDL_UpdateYUVTexture(picture.Texture.get(), nullptr, frame->data[0], frame->linesize[0],
                              frame->data[1], frame->linesize[1], frame->data[2],
                              frame->linesize[2]);
    std::lock_guard lock(pictureMutex_);
    if (picture.Serial == serial) {
      picture.Uploaded = true;
      // The picture keeps its subtitle, as shown, for the snapshots taken of it.
      if (blended) picture.Frame = std::move(frame);
    }
  }
  double ratio = options_.AspectRatio;
  if (ratio <= 0) {
    if (ratio < 0 && areaWidth_ > 0 && areaHeight_ > 0) {
      ratio = static_cast<double>(areaWidth_) / areaHeight_;
    } else {
      double sampleRatio = av_q2d(sampleAspect);
      if (sampleAspect.den == 0 || sampleRatio <= 0) sampleRatio = 1.0;
      ratio = sampleRatio * pictureWidth / std::max(1, pictureHeight);
    }
  }
  int height = areaHeight_;
  int width = static_cast<int>(std::rint(height * ratio)) & ~1;
  if (width > areaWidth_) {
    width = areaWidth_;
    height = static_cast<int>(std::rint(width / ratio)) & ~1;
  }
  SDL_Rect rect{areaLeft_ + (areaWidth_ - width) / 2, areaTop_ + (areaHeight_ - height) / 2,
                std::max(width, 1), std::max(height, 1)};
  {
    std::lock_guard lock(displayRectMutex_);
    displayRect_ = rect;
  }
  // The black borders only where the picture leaves some of the window free:
  // no fill of the whole window that the picture then covers.
  int windowWidth = 0;
  int windowHeight = 0;
  lib::SDL_GetWindowSize(window_.get(), &windowWidth, &windowHeight);
  if (rect.x > 0 || rect.y > 0 || rect.w < windowWidth || rect.h < windowHeight) {
    lib::SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    lib::SDL_RenderClear(renderer_.get());
  }
  lib::SDL_RenderCopy(renderer_.get(), picture.Texture.get(), nullptr, &rect);
  lib::SDL_RenderPresent(renderer_.get());
}

void TPlayEngine::DisplayVideo() {
  TVideoPicture* picture = nullptr;
  {
    std::lock_guard lock(pictureMutex_);
    if (pictureCount_ > 0)
      picture = &pictures_[pictureRead_];
    else
      picture = lastShownEntry_;
  }
  if (picture != nullptr) ShowTexture(*picture);
}

void TPlayEngine::DisplayAudio() {
  if (showMode_ == 2)
    DisplaySpectrum();
  else
    DisplayWave();
}

void TPlayEngine::DisplayWave() {
  const int channels = std::max(1, audioChannels_);
  const int width = areaWidth_;
  const int height = areaHeight_;
  if (width <= 0 || height <= 0 || sampleRing_.empty()) return;
  std::vector<std::int16_t> ring;
  int writeIndex;
  {
    std::lock_guard lock(sampleRingMutex_);
    ring = sampleRing_;
    writeIndex = sampleRingIndex_;
  }
  auto at = [&](long index) {
    index %= kSampleRingSize;
    if (index < 0) index += kSampleRingSize;
    return ring[static_cast<std::size_t>(index)];
  };
  int start;
  if (paused_) {
    start = lastWaveStart_;
  } else {
    const int unplayed = audioOutSize_ - audioOutIndex_;
    const double sinceCallback =
        static_cast<double>(lib::av_gettime_relative() - audioCallbackTime_) / 1000000.0;
    long delay = unplayed / (2 * channels) - static_cast<long>(audioRate_ * sinceCallback);
    delay += 2L * width;
    if (delay < width) delay = width;
    long index = writeIndex - delay * channels;
    index %= kSampleRingSize;
    if (index < 0) index += kSampleRingSize;
    start = static_cast<int>(index);
    // Align on a rising edge so the wave stands still.
    int bestScore = INT32_MIN;
    long best = index;
    for (int i = 0; i < 1000; ++i) {
      const long position = index - static_cast<long>(i) * channels;
      const int a = at(position + 4L * channels);
      const int b = at(position + 5L * channels);
      const int score = at(position) - at(position + 9L * channels);
      if (((a < 0) != (b < 0)) && score > bestScore) {
        bestScore = score;
        best = position;
      }
    }
    best %= kSampleRingSize;
    if (best < 0) best += kSampleRingSize;
    start = static_cast<int>(best);
    lastWaveStart_ = start;
  }
  lib::SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  lib::SDL_RenderClear(renderer_.get());
  lib::SDL_SetRenderDrawColor(renderer_.get(), 255, 255, 255, 255);
  const int band = height / channels;
  std::vector<SDL_Rect> lines;
  lines.reserve(static_cast<std::size_t>(width) * channels + channels);
  for (int channel = 0; channel < channels; ++channel) {
    const int middle = areaTop_ + channel * band + band / 2;
    for (int x = 0; x < width; ++x) {
      const int sample = at(start + channel + static_cast<long>(x) * channels);
      int length = sample * (band * 9 / 20) / 32768;
      int y = middle;
      if (length < 0) {
        length = -length;
      } else {
        y = middle - length;
      }
      lines.push_back(SDL_Rect{areaLeft_ + x, y, 1, std::max(1, length)});
    }
  }
  for (int channel = 1; channel < channels; ++channel)
    lines.push_back(SDL_Rect{areaLeft_, areaTop_ + channel * band, width, 1});
  lib::SDL_RenderFillRects(renderer_.get(), lines.data(), static_cast<int>(lines.size()));
  lib::SDL_RenderPresent(renderer_.get());
}

void TPlayEngine::DisplaySpectrum() {
  const int width = areaWidth_;
  const int height = areaHeight_;
  if (width <= 0 || height <= 0 || sampleRing_.empty()) return;
  int bits = 1;
  while ((1 << bits) < 2 * height)
    ++bits;
  const int frequencies = 1 << (bits - 1);
  if (!rdft_ || bits != rdftBits_) {
    rdft_.reset(lib::av_rdft_init(bits, DFT_R2C));
    rdftBits_ = bits;
    rdftData_.reset(static_cast<float*>(
        lib::av_mallocz(static_cast<std::size_t>(2 * frequencies) * sizeof(float))));
  }
  if (!rdft_ || !rdftData_) return;
  if (!audioTexture_) {
    audioTexture_.reset(lib::SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                               SDL_TEXTUREACCESS_STREAMING, width, height));
    spectrumColumn_ = 0;
    if (!audioTexture_) return;
    std::vector<std::uint32_t> black(static_cast<std::size_t>(width) * height, 0xff000000u);
    lib::SDL_UpdateTexture(audioTexture_.get(), nullptr, black.data(), width * 4);
  }
  const int channels = std::max(1, audioChannels_);
  {
    std::lock_guard lock(sampleRingMutex_);
    long index = sampleRingIndex_ - 2L * frequencies * channels;
    for (int i = 0; i < 2 * frequencies; ++i) {
      long position = (index + static_cast<long>(i) * channels) % kSampleRingSize;
      if (position < 0) position += kSampleRingSize;
      // Welch window.
      const double w = 1.0 - std::pow((i - frequencies) / static_cast<double>(frequencies), 2);
      rdftData_[static_cast<std::size_t>(i)] =
          static_cast<float>(sampleRing_[static_cast<std::size_t>(position)] * w);
    }
  }
  lib::av_rdft_calc(rdft_.get(), rdftData_.get());
  std::vector<std::uint32_t> column(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const float re = rdftData_[static_cast<std::size_t>(2 * y)];
    const float im = rdftData_[static_cast<std::size_t>(2 * y + 1)];
    const double magnitude = std::sqrt(static_cast<double>(re) * re + static_cast<double>(im) * im);
    const int level = std::min(255, static_cast<int>(std::sqrt(magnitude) * 0.5));
    column[static_cast<std::size_t>(height - 1 - y)] =
        0xff000000u | (static_cast<std::uint32_t>(level) << 16) |
        (static_cast<std::uint32_t>(level / 2) << 8) | static_cast<std::uint32_t>(255 - level);
  }
  SDL_Rect target{spectrumColumn_, 0, 1, height};
  lib::SDL_UpdateTexture(audioTexture_.get(), &target, column.data(), 4);
  spectrumColumn_ = (spectrumColumn_ + 1) % width;
  lib::SDL_RenderCopy(renderer_.get(), audioTexture_.get(), nullptr, nullptr);
  lib::SDL_RenderPresent(renderer_.get());
}

}  // namespace media
