#include "engine/hooks/FrameHooks.h"

#include <cstring>
#include <exception>

#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "platform/MainThread.h"

namespace engine {

// ---- deinterlacing -----------------------------------------------------------------

bool DeinterlacePicture(AVFrame* picture) {
  const AVPixFmtDescriptor* desc =
      media::lib::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
  if (desc == nullptr) return false;
  if (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                     AV_PIX_FMT_FLAG_BITSTREAM))
    return false;
  const bool planarYUV = (desc->flags & AV_PIX_FMT_FLAG_PLANAR) && desc->nb_components >= 3;
  if (!planarYUV && desc->nb_components != 1) return false;
  for (int c = 0; c < desc->nb_components; ++c)
    if (desc->comp[c].depth != 8 || desc->comp[c].step != 1) return false;
  for (int plane = 0; plane < desc->nb_components && plane < 3; ++plane) {
    const int lines = plane == 0 ? picture->height : -((-picture->height) >> desc->log2_chroma_h);
    const int bytes = plane == 0 ? picture->width : -((-picture->width) >> desc->log2_chroma_w);
    std::uint8_t* base = picture->data[plane];
    const int stride = picture->linesize[plane];
    for (int y = 1; y < lines; y += 2) {
      std::uint8_t* line = base + static_cast<std::ptrdiff_t>(y) * stride;
      const std::uint8_t* above = line - stride;
      if (y + 1 >= lines) {
        std::memcpy(line, above, static_cast<std::size_t>(bytes));
        continue;
      }
      const std::uint8_t* below = line + stride;
      for (int x = 0; x < bytes; ++x)
        line[x] = static_cast<std::uint8_t>((above[x] + below[x] + 1) >> 1);
    }
  }
  return true;
}

// ---- TFrameHooks ---------------------------------------------------------------------

void TFrameHooks::LogError(const std::string& text) const {
  media::FFLogger().Log(logSender_, media::llError, text);
}

TFrameHooks::~TFrameHooks() {
  Release();
}

std::mutex& TFrameHooks::FlagsLock() {
  static std::mutex lock;
  return lock;
}

void TFrameHooks::SetFlags(std::uint8_t flags) {
  std::lock_guard lock(FlagsLock());
  flags_ = flags;
}

std::uint8_t TFrameHooks::Flags() const {
  std::lock_guard lock(FlagsLock());
  return flags_;
}

void TFrameHooks::BeginRun(bool customHook) {
  frameCounter_ = 0;
  customHookActive_ = customHook;
  lastPreview_ = 0;
  previewerUnavailable_ = false;
}

std::int32_t TFrameHooks::PreprocessPicture(AVFrame* picture, bool deinterlace, std::int64_t pts) {
  ++frameCounter_;
  if (!deinterlace && !customHookActive_ && !modulesInUse_) return frameCounter_;
  if (!deinterlace && customHookActive_) {
    CallCustomHook(picture, pts);
    return frameCounter_;
  }
  // The decoder may still refer to its picture; the hooks edit a private copy
  // that then takes the picture's place.
  if (media::lib::av_frame_make_writable(picture) < 0) {
    // The hook's messages here and below are fixed texts of the program, their
    // wording ("buf malloc", "Error occurs") included.
    LogError("hook buf malloc error.");
    return frameCounter_;
  }
  if (deinterlace && !DeinterlacePicture(picture)) LogError("Deinterlacing failed.");
  if (customHookActive_) {
    CallCustomHook(picture, pts);
  } else if (modulesInUse_) {
    for (auto& module : modules_)
      module->Process(picture->data, picture->linesize, picture->format, picture->width,
                      picture->height, pts);
  }
  return frameCounter_;
}

AVFrame* TFrameHooks::HookTarget(AVFrame* picture) {
  if (media::lib::av_frame_is_writable(picture) != 0) return picture;
  const AVFrame* like = picture;
  // A picture of the pool that nobody else refers to any more, else a new one.
  for (media::FramePtr& frame : hookPictures_) {
    if (frame->format == like->format && frame->width == like->width &&
        frame->height == like->height && media::lib::av_frame_is_writable(frame.get()))
      return frame.get();
  }
  media::FramePtr frame(media::lib::av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = like->format;
  frame->width = like->width;
  frame->height = like->height;
  if (media::lib::av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  if (hookPictures_.size() >= kHookPicturePool) hookPictures_.erase(hookPictures_.begin());
  hookPictures_.push_back(std::move(frame));
  return hookPictures_.back().get();
}

void TFrameHooks::CallCustomHook(AVFrame* picture, std::int64_t pts) {
  if (WorkHook && CallWorkHook(picture, pts)) return;
  const auto format = static_cast<AVPixelFormat>(picture->format);
  if (!hookConverter_.PictureToBitmap(picture->data, picture->linesize, format, picture->width,
                                      picture->height)) {
    LogError("Cannot initialize the toRGB conversion context");
    StopHooks();
    return;
  }
  bool update = true;
  bool stopHook = false;
  if (CustomHook && !GuardedHookCall([&] {
        CustomHook(hookConverter_.Bitmap(), stopHook, update, pts, frameCounter_);
      }))
    update = false;
  if (update) WriteHookBitmap(picture, stopHook);
  if (stopHook) StopHooks();
}

bool TFrameHooks::GuardedHookCall(const std::function<void()>& call) {
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("Error occurs OnCustomHook: ") + e.what());
  } catch (...) {
    LogError("Error occurs OnCustomHook: unknown exception");
  }
  return false;
}

void TFrameHooks::WriteHookBitmap(AVFrame* picture, bool& stopHook) {
  // Only a changed bitmap goes back. It goes into a picture of the hook's own
  // when the decoder may still refer to the decoded one; that picture then
  // takes the decoded picture's place. It needs the decoded picture's content
  // only where the bitmap does not cover it all.
  if (!hookConverter_.BitmapChanged()) return;
  AVFrame* target = HookTarget(picture);
  const bool copy = target != picture && !hookConverter_.WritesEveryPixel();
  if (target == nullptr || (copy && media::lib::av_frame_copy(target, picture) < 0)) {
    LogError("hook buf malloc error.");
  } else if (!hookConverter_.BitmapToPicture(target->data, target->linesize)) {
    LogError("Cannot initialize the fromRGB conversion context");
    stopHook = true;
  } else {
    TakeHookPicture(picture, target);
  }
}

void TFrameHooks::TakeHookPicture(AVFrame* picture, AVFrame* target) {
  if (target == picture) return;
  media::lib::av_frame_copy_props(target, picture);
  media::lib::av_frame_unref(picture);
  media::lib::av_frame_ref(picture, target);
}

bool TFrameHooks::CallWorkHook(AVFrame* picture, std::int64_t pts) {
  platform::Bitmap24& bitmap = hookConverter_.Bitmap();
  if (bitmap.width() != picture->width || bitmap.height() != picture->height)
    bitmap.setSize(picture->width, picture->height);
  platform::BitmapWork work;
  bool update = true;
  bool stopHook = false;
  bool described = true;
  if (!GuardedHookCall(
          [&] { described = WorkHook(work, bitmap, stopHook, update, pts, frameCounter_); }))
    update = false;
  if (!described) return false;
  if (update && !work.empty()) {
    // The handler's work runs after it returned, partly on other threads: a
    // failure of it is caught where it happens and logged here. A band whose
    // work failed keeps its original pixels; what Whole did before failing
    // stays.
    std::mutex failureLock;
    std::string failure;
    const auto guard = [&](const std::function<void()>& call) {
      std::string text;
      try {
        call();
        return;
      } catch (const std::exception& e) {
        text = e.what();
      } catch (...) {
        text = "unknown exception";
      }
      std::lock_guard lock(failureLock);
      if (failure.empty()) failure = text;
    };
    // The same work (its declared rows and colour tables, which the converter
    // applies without throwing), its handlers guarded.
    platform::BitmapWork guarded = work;
    if (work.Rows)
      guarded.Rows = [&](platform::Bitmap24& rows, int top, int bottom) {
        bool changed = false;
        guard([&] { changed = work.Rows(rows, top, bottom); });
        return changed;
      };
    if (work.Whole)
      guarded.Whole = [&](platform::Bitmap24& whole) { guard([&] { work.Whole(whole); }); };
    RunHookWork(picture, guarded, stopHook);
    if (!failure.empty()) LogError("Error occurs OnCustomHook: " + failure);
  }
  if (stopHook) StopHooks();
  return true;
}

void TFrameHooks::RunHookWork(AVFrame* picture, const platform::BitmapWork& work, bool& stopHook) {
  const auto format = static_cast<AVPixelFormat>(picture->format);
  platform::Bitmap24& bitmap = hookConverter_.Bitmap();
  std::lock_guard canvas(bitmap);
  if (!hookConverter_.WorksInBands(format, picture->width, picture->height)) {
    // Other formats: the whole bitmap, then the round trip's own comparison.
    if (!hookConverter_.PictureToBitmap(picture->data, picture->linesize, format, picture->width,
                                        picture->height)) {
      LogError("Cannot initialize the toRGB conversion context");
      stopHook = true;
      return;
    }
    if (work.Rows) work.Rows(bitmap, 0, bitmap.height());
    if (work.Whole) work.Whole(bitmap);
    WriteHookBitmap(picture, stopHook);
    return;
  }
  // The changed bands go straight into the picture, or into a picture of the
  // hook's own (which then takes the decoded one's place) when the decoder
  // may still refer to it.
  AVFrame* target = HookTarget(picture);
  if (target == nullptr) {
    LogError("hook buf malloc error.");
    return;
  }
  if (hookConverter_.RunWork(picture->data, picture->linesize, format, picture->width,
                             picture->height, work, target->data, target->linesize))
    TakeHookPicture(picture, target);
}

void TFrameHooks::StopHooks() {
  customHookActive_ = false;
  modulesInUse_ = false;
}

void TFrameHooks::PreviewStep(const AVFrame* picture, AVRational timeBase,
                              std::int32_t pictureNumber) {
  std::uint8_t flags = Flags();
  if (!(flags & kPreviewFlag) && previewer_) FreePreviewer();
  if (flags == 0) return;
  const std::int64_t now = media::lib::av_gettime();
  if (now - lastPreview_ <= kPreviewInterval) return;
  lastPreview_ = now;

  const std::int64_t pts =
      picture->pts == AV_NOPTS_VALUE
          ? 0
          : media::lib::av_rescale_q(picture->pts, timeBase, AVRational{1, 1000000});
  const auto format = static_cast<AVPixelFormat>(picture->format);
  std::uint8_t switchedOff = 0;
  // The handlers run without the flags lock: a handler in the main thread
  // may switch the flags meanwhile.
  if ((flags & kPreviewBitmapFlag) && PreviewCallback) {
    if (previewConverter_.PictureToBitmap(picture->data, picture->linesize, format, picture->width,
                                          picture->height)) {
      PreviewCallback(previewConverter_.Bitmap(), pts, pictureNumber);
    } else {
      LogError("Cannot initialize the toRGB conversion context");
      switchedOff = kPreviewBitmapFlag;
    }
  } else if (flags & kPreviewFlag) {
    if (!previewer_ && !previewerUnavailable_) {
      platform::MainThread::invokeSync([this] { previewer_ = CreatePreviewer(); });
      previewerUnavailable_ = previewer_ == nullptr;
    }
    if (!previewer_) return;  // no preview window in this program
    bool shown = false;
    if (previewConverter_.PictureToBitmap(picture->data, picture->linesize, format, picture->width,
                                          picture->height)) {
      const platform::Bitmap24& bitmap = previewConverter_.Bitmap();
      platform::MainThread::invokeSync(
          [&] { shown = previewer_->ShowFrame(bitmap, pictureNumber, pts); });
    } else {
      LogError("Cannot initialize the toRGB conversion context");
    }
    if (!shown) {
      switchedOff = kPreviewFlag;
      FreePreviewer();
    }
  }
  if (switchedOff) {
    std::lock_guard lock(FlagsLock());
    flags_ &= static_cast<std::uint8_t>(~switchedOff);
  }
}

void TFrameHooks::FreePreviewer() {
  if (!previewer_) return;
  platform::MainThread::invokeSync([this] { previewer_.reset(); });
}

int TFrameHooks::AddVideoHook(const std::string& value) {
  std::unique_ptr<TVideoHookModule> module;
  const int result = TVideoHookModule::Create(value, module);
  if (result != 0) return result;
  modules_.push_back(std::move(module));
  modulesInUse_ = true;
  return 0;
}

void TFrameHooks::Release() {
  modules_.clear();
  modulesInUse_ = false;
  customHookActive_ = false;
  FreePreviewer();
  hookConverter_.Reset();
  previewConverter_.Reset();
  hookPictures_.clear();
}

}  // namespace engine
