// The video side of the playback engine: the decoder thread, its filter
// graph, time-stamp choice, frame skipping and the picture queue.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "media/player/FFPlay.h"

namespace media {
namespace {

constexpr auto kWaitStep = std::chrono::milliseconds(10);
// How far ahead of the master clock a picture being queued may be for the
// fine synchronisation (two queued pictures and the sound device's buffer
// are well within it), seconds.
constexpr double kFineSyncRange = 0.5;

}  // namespace

void TPlayEngine::VideoThread() {
  FramePtr frame(lib::av_frame_alloc());
  FramePtr filtered(lib::av_frame_alloc());
  PacketPtr packet;
  if (!frame || !filtered) return;
  while (!abortRequest_) {
    if (!WaitWhilePaused(true)) break;
    const int got = GetVideoFrame(frame.get(), packet);
    if (got < 0) break;
    if (got == 0) continue;
    if (!filterGraph_ || frame->width != filterWidth_ || frame->height != filterHeight_ ||
        frame->format != filterFormat_) {
      if (!ConfigureFilters(frame.get())) {
        lib::av_frame_unref(frame.get());
        break;
      }
    }
    const std::int64_t pos = frame->pkt_pos;
    if (lib::av_buffersrc_add_frame(filterSource_, frame.get()) < 0) {
      lib::av_frame_unref(frame.get());
      continue;
    }
    bool stop = false;
    while (!stop && lib::av_buffersink_get_frame(filterSink_, filtered.get()) >= 0) {
      const AVRational timeBase = lib::av_buffersink_get_time_base(filterSink_);
      const double pts = filtered->pts == AV_NOPTS_VALUE
                             ? 0.0
                             : static_cast<double>(filtered->pts) * av_q2d(timeBase);
      const int result = OutputPicture(filtered.get(), pts, pos);
      lib::av_frame_unref(filtered.get());
      if (result < 0) {
        stop = true;
        break;
      }
      if (result > 0) continue;
      endReported_ = false;
      if (firstPictureAfterFlush_.exchange(false)) seekWhilePaused_ = false;
      if (openPausedCounter_ > 0 && ++openPausedCounter_ >= 2) {
        openPausedCounter_ = 0;
        player_.RaiseState(psPause);
      }
      if (player_.StepFlag()) {
        // The step is done: pause again until the next command.
        player_.StepFlag() = false;
        if (!paused_) TogglePause();
      }
    }
    if (stop) break;
  }
  filterGraph_.reset();
  filterSource_ = nullptr;
  filterSink_ = nullptr;
}

int TPlayEngine::GetVideoFrame(AVFrame* frame, PacketPtr& packet) {
  AVCodecContext* codec = videoCodec_.get();
  for (;;) {
    if (abortRequest_) return -1;
    if (videoFlushPending_) {
      // Go straight to the flush packet; what the decoder still holds is stale.
      while (!IsFlushPacket(packet.get())) {
        packet.reset();
        if (videoQueue_.Get(packet, true) < 0) return -1;
      }
    }
    int result =
        IsFlushPacket(packet.get()) ? AVERROR(EAGAIN) : lib::avcodec_receive_frame(codec, frame);
    if (result >= 0) {
      // Count time stamps that do not increase, to pick the more reliable kind.
      if (frame->pkt_dts != AV_NOPTS_VALUE) {
        if (frame->pkt_dts <= lastDtsForFault_) ++faultyDts_;
        lastDtsForFault_ = frame->pkt_dts;
      }
      if (frame->pts != AV_NOPTS_VALUE) {
        if (frame->pts <= lastPtsForFault_) ++faultyPts_;
        lastPtsForFault_ = frame->pts;
      }
      std::int64_t pts = 0;
      const int reorder = options_.DecoderReorder;
      const bool usePts = reorder == 1 || (reorder == -1 && faultyPts_ < faultyDts_) ||
                          frame->pkt_dts == AV_NOPTS_VALUE;
      if (usePts && frame->pts != AV_NOPTS_VALUE)
        pts = frame->pts;
      else if (frame->pkt_dts != AV_NOPTS_VALUE)
        pts = frame->pkt_dts;
      frame->pts = pts;

      skipIndex_ += 1;
      if (skipIndex_ >= skipFactor_) {
        skipIndex_ -= std::max(skipFactor_.load(), 1.0);
        return 1;
      }
      lib::av_frame_unref(frame);
      ++skippedPictures_;
      return 0;
    }
    if (result == AVERROR_EOF) {
      if (!videoDrained_) {
        videoDrained_ = true;
        if (!endReported_) player_.PositionCheck(*this);
      }
    } else if (result != AVERROR(EAGAIN)) {
      return 0;
    }
    if (!packet && videoQueue_.Get(packet, true) < 0) return -1;
    {
      if (IsFlushPacket(packet.get())) {
        packet.reset();
        lib::avcodec_flush_buffers(codec);
        std::unique_lock lock(pictureMutex_);
        for (TVideoPicture& picture : pictures_) {
          picture.Target = 0;
          picture.Stale = true;
        }
        while (pictureCount_ > 0 && !videoQueue_.Aborted() && !abortRequest_)
          pictureChanged_.wait_for(lock, kWaitStep);
        currentPos_ = -1;
        faultyDts_ = 0;
        faultyPts_ = 0;
        lastDtsForFault_ = INT64_MIN;
        lastPtsForFault_ = INT64_MIN;
        frameLastPtsValid_ = false;
        frameLastDelay_ = 0;
        frameTimer_ = Now();
        skipFactor_ = 1;
        skipIndex_ = 0;
        firstPictureAfterFlush_ = true;
        videoDrained_ = false;
        videoFlushPending_ = false;
        continue;
      }
    }
    const bool empty = packet->data == nullptr;
    result = lib::avcodec_send_packet(codec, empty ? nullptr : packet.get());
    if (result == AVERROR(EAGAIN)) continue;  // take pictures out first
    packet.reset();
  }
}

bool TPlayEngine::ConfigureFilters(const AVFrame* frame) {
  filterSource_ = nullptr;
  filterSink_ = nullptr;
  filterGraph_.reset(lib::avfilter_graph_alloc());
  if (!filterGraph_) return false;
  char flags[32];
  std::snprintf(flags, sizeof flags, "flags=%d", options_.ScalingFlags);
  filterGraph_->scale_sws_opts = lib::av_strdup(flags);

  const AVRational timeBase = videoSt_->time_base;
  AVRational aspect = frame->sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{0, 1};
  char arguments[256];
  std::snprintf(arguments, sizeof arguments,
                "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
                frame->height, frame->format, timeBase.num, timeBase.den, aspect.num, aspect.den);
  if (lib::avfilter_graph_create_filter(&filterSource_, lib::avfilter_get_by_name("buffer"),
                                        "ffplay_input", arguments, nullptr,
                                        filterGraph_.get()) < 0 ||
      lib::avfilter_graph_create_filter(&filterSink_, lib::avfilter_get_by_name("buffersink"),
                                        "ffplay_output", nullptr, nullptr,
                                        filterGraph_.get()) < 0) {
    filterGraph_.reset();
    filterSource_ = nullptr;
    filterSink_ = nullptr;
    return false;
  }
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P};
  if (lib::av_opt_set_bin(filterSink_, "pix_fmts", reinterpret_cast<const uint8_t*>(formats),
                          sizeof formats, AV_OPT_SEARCH_CHILDREN) < 0 ||
      lib::avfilter_link(filterSource_, 0, filterSink_, 0) < 0 ||
      lib::avfilter_graph_config(filterGraph_.get(), nullptr) < 0) {
    filterGraph_.reset();
    filterSource_ = nullptr;
    filterSink_ = nullptr;
    return false;
  }
  filterWidth_ = frame->width;
  filterHeight_ = frame->height;
  filterFormat_ = frame->format;
  outputWidth_ = lib::av_buffersink_get_w(filterSink_);
  outputHeight_ = lib::av_buffersink_get_h(filterSink_);
  return true;
}

int TPlayEngine::OutputPicture(AVFrame* frame, double pts, std::int64_t pos) {
  if (pts != 0)
    videoClockNext_ = pts;
  else
    pts = videoClockNext_;
  double frameDelay = 0;
  if (frame->pkt_duration > 0 && videoSt_ != nullptr)
    frameDelay = static_cast<double>(frame->pkt_duration) * av_q2d(videoSt_->time_base);
  if (frameDelay <= 0) {
    const AVRational rate = lib::av_guess_frame_rate(formatContext_.get(), videoSt_, nullptr);
    frameDelay = rate.num > 0 && rate.den > 0 ? av_q2d(AVRational{rate.den, rate.num}) : 0.04;
  }
  frameDelay += frame->repeat_pict * (frameDelay * 0.5);
  videoClockNext_ += frameDelay;
  return QueuePicture(frame, pts, pos);
}

int TPlayEngine::QueuePicture(AVFrame* frame, double pts, std::int64_t pos) {
  TVideoPicture* picture = nullptr;
  {
    std::unique_lock lock(pictureMutex_);
    if (pictureCount_ >= kPictureQueueSize && !refreshPending_)
      skipFactor_ = std::max(1.0 - kFrameSkipFactor, skipFactor_.load() * (1.0 - kFrameSkipFactor));
    while (pictureCount_ >= kPictureQueueSize && !videoQueue_.Aborted() && !abortRequest_ &&
           !videoFlushPending_)
      pictureChanged_.wait_for(lock, kWaitStep);
    if (videoQueue_.Aborted() || abortRequest_) return -1;
    if (videoFlushPending_) return 1;  // stale: a seek is under way
    picture = &pictures_[pictureWrite_];
    if (!picture->Allocated || picture->Width != frame->width || picture->Height != frame->height) {
      picture->Allocated = false;
      picture->Width = frame->width;
      picture->Height = frame->height;
      if (options_.DisableDisplay) {
        picture->Allocated = true;
      } else {
        allocRequested_ = true;
        SDL_Event event{};
        event.type = FF_ALLOC_EVENT;
        lock.unlock();
        lib::SDL_PushEvent(&event);
        player_.WakePlayThread();
        lock.lock();
        while (!picture->Allocated && !videoQueue_.Aborted() && !abortRequest_)
          pictureChanged_.wait_for(lock, kWaitStep);
        if (videoQueue_.Aborted() || abortRequest_) return -1;
      }
    }
  }

  // The queued picture shares the decoder's buffers; the hook copies them
  // only when its handler has drawn something (most pictures go unchanged).
  FramePtr copy(lib::av_frame_alloc());
  if (!copy || lib::av_frame_ref(copy.get(), frame) < 0) return 0;
  copy->pts = frame->pts;
  player_.FrameHook(*this, copy.get(), pts);

  std::lock_guard lock(pictureMutex_);
  // A seek may have begun while the hook ran: the picture is stale then.
  // HandleSeek marks that under this lock, so a picture announced below is
  // always one the seek's waiter may see.
  if (videoFlushPending_ || videoQueue_.Aborted() || abortRequest_) return 1;
  picture->Frame = std::move(copy);
  picture->Pts = pts;
  picture->Pos = pos;
  picture->SampleAspect = frame->sample_aspect_ratio;
  picture->Uploaded = false;
  picture->Stale = false;
  ++picture->Serial;
  pictureWrite_ = (pictureWrite_ + 1) % kPictureQueueSize;
  picture->Target = ComputeTargetTime(pts);
  ++pictureCount_;
  // Seeking ends before the picture is announced, so a waiting Seek returns
  // with it cleared.
  if (!seekRequest_) player_.SeekingFlag() = false;
  player_.PictureReadyEvent().set();
  return 0;
}

double TPlayEngine::ComputeTargetTime(double framePts) {
  // The first picture after the open or a seek is due as soon as it is
  // ready: the time its decoding took is no delay to make up for.
  if (!frameLastPtsValid_) frameTimer_ = Now();
  double delay = framePts - frameLastPts_;
  if (!frameLastPtsValid_ || delay <= 0 || delay >= 10.0)
    delay = frameLastDelay_;
  else
    frameLastDelay_ = delay;
  frameLastPts_ = framePts;
  frameLastPtsValid_ = true;

  const bool videoMaster = options_.SyncMode == TSyncMode::VideoMaster ||
                           (options_.SyncMode == TSyncMode::AudioMaster && audioStream_ < 0);
  if (!videoMaster) {
    const double master = MasterClock();
    const double diff = VideoClock() - master;
    const double threshold = std::max(kSyncThreshold, delay);
    if (std::fabs(diff) < kNoSyncThreshold) {
      if (diff <= -threshold) {
        delay = 0;
      } else if (diff >= threshold) {
        delay = 2 * delay;
      } else if (std::fabs(framePts - master) < kFineSyncRange) {
        // Within one picture of the master clock: the picture is aimed at the
        // moment the master clock reaches its time, moving by no more than
        // the two steps above would (from no wait to twice the wait). Without
        // it the two clocks may stay up to a picture apart for good. Not
        // while the master clock is still elsewhere (the sound of a seek's
        // new position has not begun yet).
        const double wanted = Now() + (framePts - master) - frameTimer_;
        delay = std::clamp(wanted, 0.0, 2 * delay);
      }
    }
  }
  frameTimer_ += delay;
  return frameTimer_;
}

void TPlayEngine::AllocatePicture() {
  std::unique_lock lock(pictureMutex_);
  if (!allocRequested_) return;
  allocRequested_ = false;
  TVideoPicture& picture = pictures_[pictureWrite_];
  const int width = picture.Width & ~1;
  const int height = picture.Height & ~1;
  lock.unlock();
  if (!renderer_) OpenVideoArea(false);
  SdlTexturePtr texture;
  if (renderer_ && width > 0 && height > 0)
    texture.reset(lib::SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_YV12,
                                         SDL_TEXTUREACCESS_STREAMING, width, height));
  lock.lock();
  if (picture.Texture && lastShownEntry_ == &picture) lastShownEntry_ = nullptr;
  picture.Texture = std::move(texture);
  picture.Uploaded = false;
  picture.Allocated = true;
  lock.unlock();
  pictureChanged_.notify_all();
}

}  // namespace media
