// TFrameHooks: a task's custom hook, preview bitmaps, frame hook modules, deinterlacing.
#pragma once

// What a task does with its video pictures besides converting them: the
// custom hook (picture -> bitmap -> handler -> picture), preview bitmaps,
// frame hook modules and deinterlacing.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/hooks/Previewer.h"
#include "engine/hooks/VideoHookModule.h"
#include "media/LibPointers.h"
#include "media/PictureConverter.h"
#include "platform/Bitmap24.h"
#include "platform/BitmapWork.h"

namespace engine {

// Flag bits of a task's preview settings.
constexpr std::uint8_t kPreviewFlag = 1;
constexpr std::uint8_t kPreviewBitmapFlag = 2;

// The hook and preview state of one task. Everything runs on the task's
// thread except SetFlags/Flags, which any thread may call.
class TFrameHooks {
 public:
  // (bitmap, in/out stop hook, in/out update, pts µs, frame number)
  using TCustomHook = std::function<void(platform::Bitmap24&, bool& stopHook, bool& update,
                                         std::int64_t pts, std::int32_t frameNumber)>;
  // The custom hook that describes its work in advance (see
  // platform::BitmapWork): (work, the bitmap sized for the picture but not
  // yet filled, in/out stop hook, in/out update, pts µs, frame number).
  // False when nobody describes the work: CustomHook is then called instead.
  using TWorkHook = std::function<bool(platform::BitmapWork&, platform::Bitmap24&, bool& stopHook,
                                       bool& update, std::int64_t pts, std::int32_t frameNumber)>;
  // (bitmap, pts µs, frame number)
  using TPreviewBitmap =
      std::function<void(const platform::Bitmap24&, std::int64_t pts, std::int32_t frameNumber)>;

  // sender: the task owning the hooks, the sender of their log lines.
  explicit TFrameHooks(const void* sender) : logSender_(sender) {}
  ~TFrameHooks();
  TFrameHooks(const TFrameHooks&) = delete;
  TFrameHooks& operator=(const TFrameHooks&) = delete;

  TCustomHook CustomHook;          // called when the custom hook is enabled
  TWorkHook WorkHook;              // asked first when the custom hook is enabled
  TPreviewBitmap PreviewCallback;  // the component's preview-bitmap delivery

  // The process-wide lock around every task's preview flags.
  static std::mutex& FlagsLock();
  void SetFlags(std::uint8_t flags);
  std::uint8_t Flags() const;

  // Starts a run: the frame counter restarts and the custom hook is used
  // when customHook is true.
  void BeginRun(bool customHook);
  std::int32_t FrameCounter() const { return frameCounter_; }

  // Every decoded picture, before cropping and scaling: counts it, and with
  // deinterlacing, the custom hook or modules active edits a private copy
  // that then replaces the picture's planes. pts in µs. Returns the
  // picture's number (1 for the first picture of the run).
  std::int32_t PreprocessPicture(AVFrame* picture, bool deinterlace, std::int64_t pts);
  // True when PreprocessPicture edits pictures (the custom hook or modules
  // active) beyond deinterlacing.
  bool PreprocessActive() const { return customHookActive_ || modulesInUse_; }
  // Every picture handed to an encoder; timeBase is the encoder's,
  // pictureNumber what PreprocessPicture returned for the picture it came from.
  void PreviewStep(const AVFrame* picture, AVRational timeBase, std::int32_t pictureNumber);
  // True while previews may still be produced.
  bool PreviewActive() const { return Flags() != 0; }

  // "vhook": adds a frame hook module; 0 on success (see TVideoHookModule).
  int AddVideoHook(const std::string& value);
  bool ModulesInUse() const { return modulesInUse_; }

  // Frees the modules (calling their Release), the previewer (in the main
  // thread) and the converters.
  void Release();

 private:
  void CallCustomHook(AVFrame* picture, std::int64_t pts);
  // False when the work hook describes nothing.
  bool CallWorkHook(AVFrame* picture, std::int64_t pts);
  void RunHookWork(AVFrame* picture, const platform::BitmapWork& work, bool& stopHook);
  // Calls a handler; false, with the failure logged, when it threw.
  bool GuardedHookCall(const std::function<void()>& call);
  // The hook's bitmap back into the picture when it changed.
  void WriteHookBitmap(AVFrame* picture, bool& stopHook);
  // Where the hook's result goes: the picture itself when nobody else refers
  // to it, else a picture of the hook's own pool (null when none can be had).
  AVFrame* HookTarget(AVFrame* picture);
  // A picture of the hook's own (target) takes the decoded picture's place;
  // nothing when they are the same.
  void TakeHookPicture(AVFrame* picture, AVFrame* target);
  void StopHooks();
  void FreePreviewer();
  void LogError(const std::string& text) const;

  const void* const logSender_;
  std::uint8_t flags_ = 0;  // guarded by FlagsLock()
  std::int32_t frameCounter_ = 0;
  bool customHookActive_ = false;
  bool modulesInUse_ = false;
  std::vector<std::unique_ptr<TVideoHookModule>> modules_;
  media::TPictureConverter hookConverter_{media::TPictureConverter::kRoundTrip};
  media::TPictureConverter previewConverter_;
  std::int64_t lastPreview_ = 0;
  std::unique_ptr<TPreviewer> previewer_;
  // Pictures the custom hook writes into; reused once the encoders let go.
  static constexpr std::size_t kHookPicturePool = 8;
  std::vector<media::FramePtr> hookPictures_;
  bool previewerUnavailable_ = false;
};

// Interpolates every second line of each plane from its neighbours, in
// place. False for pixel formats other than planar 8-bit YUV or grey.
bool DeinterlacePicture(AVFrame* picture);

// Spacing of preview pictures in µs.
constexpr std::int64_t kPreviewInterval = 100000;

}  // namespace engine
