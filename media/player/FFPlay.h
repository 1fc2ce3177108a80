// TPlayEngine, the playback engine (FFPlay): reads, decodes and shows one file through SDL.
#pragma once

// The playback engine: for one open file it reads packets, decodes audio,
// video and subtitles on their own threads, keeps them in step and shows the
// pictures through SDL while SDL plays the sound. The player component
// (RERededu) starts it, drives it and handles its display events on its play
// thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/LibraryIO.h"
#include "media/player/FFPlayPacketQueue.h"
#include "media/player/RERededuTypes.h"
#include "platform/ManualResetEvent.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}
#include <SDL.h>

struct AVFormatContext;
struct AVFilterGraph;
struct AVFilterContext;
struct SwrContext;
struct RDFTContext;

namespace media {

inline constexpr int kPictureQueueSize = 2;
inline constexpr int kSubtitleQueueSize = 4;
inline constexpr int kAudioBlockSamples = 1024;
inline constexpr int kAudioBufferSize = 288000;
inline constexpr int kSampleRingSize = 131072;
inline constexpr std::int64_t kMaxQueueSize = 15 * 1024 * 1024;
inline constexpr std::int64_t kAudioQueueFull = 327680;
inline constexpr int kPacketQueueFullCount = 5;
inline constexpr double kSyncThreshold = 0.01;
inline constexpr double kNoSyncThreshold = 10.0;
inline constexpr double kFrameSkipFactor = 0.05;
inline constexpr int kSampleCorrectionPercent = 10;
inline constexpr int kAudioDiffAverageCount = 20;

// Display events handled on the player's play thread.
enum : Uint32 {
  FF_ALLOC_EVENT = SDL_USEREVENT,
  FF_REFRESH_EVENT = SDL_USEREVENT + 1,
  FF_QUIT_EVENT = SDL_USEREVENT + 2,
  FF_ASPECT_EVENT = SDL_USEREVENT + 3,
};

class TPlayEngine;

// Counters of one playing file, for measurements.
struct TPlayStatistics {
  int ShownPictures = 0;
  int DroppedPictures = 0;  // dropped on display for being late
  int SkippedPictures = 0;  // skipped on decode by the skip factor
};

// What the engine needs from the player that runs it.
class TPlayerLink {
 public:
  virtual ~TPlayerLink() = default;
  virtual TPlayOptions& PlayOptions() = 0;
  virtual void SetLastErrorMessage(const std::string& text) = 0;
  virtual platform::ManualResetEvent& SeekDoneEvent() = 0;
  virtual platform::ManualResetEvent& PictureReadyEvent() = 0;
  virtual std::atomic<bool>& StepFlag() = 0;
  virtual std::atomic<bool>& SeekingFlag() = 0;
  // The frame hook on a queued picture (YUV 4:2:0, writable); pts in seconds.
  virtual void FrameHook(TPlayEngine& engine, AVFrame* picture, double pts) = 0;
  // Position and end reporting after a displayed picture or at the end of the video.
  virtual void PositionCheck(TPlayEngine& engine) = 0;
  virtual void RaiseState(TPlayState state) = 0;
  // The input is about to close: the player's probe lets go of it.
  virtual void DetachProbe() = 0;
  // Native window to draw into, 0 for an own window.
  virtual std::uintptr_t WindowHandle() const = 0;
};

struct TFrameDeleter {
  void operator()(AVFrame* frame) const;
};
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;

struct TCodecContextDeleter {
  void operator()(AVCodecContext* context) const;
};
using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextDeleter>;

// One entry of the picture queue: the queued picture (its CPU copy, YUV 4:2:0)
// and the YV12 texture it is shown through.
struct TVideoPicture {
  double Pts = 0;     // seconds
  double Target = 0;  // target display time, seconds
  std::int64_t Pos = -1;
  TFramePtr Frame;
  SDL_Texture* Texture = nullptr;
  int Width = 0;
  int Height = 0;
  AVRational SampleAspect{0, 1};
  bool Allocated = false;
  bool Uploaded = false;
  bool Stale = false;  // queued before a seek's flush
};

struct TSubtitleEntry {
  double Pts = 0;
  AVSubtitle Subtitle{};
  bool Valid = false;
};

class TPlayEngine {
 public:
  TPlayEngine(TPlayerLink& player, std::string fileName, bool startPaused);
  ~TPlayEngine();
  TPlayEngine(const TPlayEngine&) = delete;
  TPlayEngine& operator=(const TPlayEngine&) = delete;

  // Starts the reader and waits until it has opened the input and the
  // decoders (true) or failed (false; the player's LastErrorMessage says why).
  bool Start();
  // Stops every thread and releases the display.
  void Stop();
  void TogglePause();
  // Stores a seek request unless one is pending; false when ignored.
  bool RequestSeek(std::int64_t position, std::int64_t offset, int flags);
  // Handles one display event on the play thread (after Start succeeded).
  void HandleEvent(const SDL_Event& event);

  // Clocks in seconds.
  double AudioClock() const;
  // The clock at the end of the data handed to SDL so far.
  double DecodedAudioClock() const;
  double VideoClock() const;
  double ExternalClock() const;
  double MasterClock() const;

  // Queries for the player.
  bool Paused() const { return paused_; }
  bool HasVideo() const { return videoStream_ >= 0; }
  bool HasAudio() const { return audioStream_ >= 0; }
  bool StillImage() const { return stillImage_; }
  bool LiveCapture() const { return liveCapture_; }
  bool AtEnd() const { return atEnd_; }
  bool ReaderBusy() const { return readerBusy_; }
  bool SeekPending() const { return seekRequest_; }
  std::int64_t StartTimeUs() const { return startTime_; }
  std::int64_t DurationUs() const { return duration_; }
  std::int64_t AudioDurationUs() const { return audioDuration_; }
  int VideoWidth() const;
  int VideoHeight() const;
  AVFormatContext* FormatContext() const { return formatContext_; }
  int AudioShowMode() const { return showMode_; }
  void SetSeekWhilePaused(bool value) { seekWhilePaused_ = value; }
  std::atomic<bool>& EndReported() { return endReported_; }
  // Where the last picture was drawn in the video area.
  SDL_Rect DisplayRect() const {
    std::lock_guard lock(displayRectMutex_);
    return displayRect_;
  }
  TPlayStatistics Statistics() const {
    return TPlayStatistics{shownPictures_, droppedPictures_, skippedPictures_};
  }

  // A reference to the picture last shown, else the head of the picture
  // queue; null when there is none. pts receives its time in seconds.
  TFramePtr CurrentPicture(double& pts);

  // Audio callback of SDL.
  static void SDLCALL AudioCallback(void* opaque, Uint8* stream, int length);

 private:
  static double Now();

  // Reader (FFPlayReader.cpp).
  void ReaderThread();
  bool OpenInput();
  void ReadLoop();
  void HandleSeek();
  bool QueuesFull() const;
  void CloseInput();
  int ComponentOpen(int streamIndex);
  void ComponentClose(int streamIndex);
  static int InterruptCallback(void* opaque);

  // Video (FFPlayVideo.cpp).
  void VideoThread();
  int GetVideoFrame(AVFrame* frame, AVPacket*& packet);
  bool ConfigureFilters(const AVFrame* frame);
  int OutputPicture(AVFrame* frame, double pts, std::int64_t pos);
  int QueuePicture(AVFrame* frame, double pts, std::int64_t pos);
  double ComputeTargetTime(double framePts);
  void AllocatePicture();
  void FlushPictureQueueTimes();

  // Subtitles (FFPlaySubtitle.cpp).
  void SubtitleThread();
  void FreeSubtitleEntry(TSubtitleEntry& entry);

  // Audio (FFPlayAudio.cpp).
  int AudioDecodeFrame(double& pts);
  int SynchronizeAudio(std::int16_t* samples, int size);
  void FillAudio(Uint8* stream, int length);
  void UpdateSampleRing(const std::uint8_t* data, int size);

  // Display (FFPlayDisplay.cpp).
  void RefreshThread();
  void Refresh(bool advance);
  void Display();
  void DisplayVideo();
  void DisplayAudio();
  void DisplayWave();
  void DisplaySpectrum();
  int OpenVideoArea(bool force);
  void ReleaseDisplay();
  void ShowTexture(TVideoPicture& picture);

  TPlayerLink& player_;
  TPlayOptions& options_;
  std::string fileName_;

  // Control.
  std::atomic<bool> abortRequest_{false};
  std::atomic<bool> paused_{false};
  bool lastPaused_ = false;
  int readPauseResult_ = 0;
  std::mutex seekMutex_;
  std::atomic<bool> seekRequest_{false};
  std::int64_t seekPosition_ = 0;
  std::int64_t seekOffset_ = 0;
  int seekFlags_ = 0;
  std::atomic<bool> refreshPending_{false};
  bool stillImage_ = false;
  bool liveCapture_ = false;
  std::atomic<bool> endOfFile_{false};
  std::atomic<bool> endOfFileReported_{false};
  std::atomic<bool> atEnd_{false};
  bool emptyPacketQueued_ = false;
  std::atomic<bool> videoDrained_{false};
  // A flush packet is on its way to the video decoder: pictures decoded
  // before it are stale and go unshown.
  std::atomic<bool> videoFlushPending_{false};  // the decoder has handed out its last picture
  std::atomic<bool> readerBusy_{false};
  std::atomic<bool> endReported_{false};
  std::atomic<bool> seekWhilePaused_{false};
  std::atomic<bool> showNextAtOnce_{false};
  std::atomic<bool> firstPictureAfterFlush_{false};
  std::atomic<int> openPausedCounter_{0};
  std::atomic<int> openResult_{0};
  bool seekByBytes_ = false;

  // Input.
  AVFormatContext* formatContext_ = nullptr;
  std::unique_ptr<LibraryIO> io_;
  std::int64_t startTime_ = 0;
  std::int64_t duration_ = -1;
  std::atomic<int> audioStream_{-1};
  std::atomic<int> videoStream_{-1};
  std::atomic<int> subtitleStream_{-1};
  AVStream* audioSt_ = nullptr;
  AVStream* videoSt_ = nullptr;
  AVStream* subtitleSt_ = nullptr;
  TCodecContextPtr audioCodec_;
  TCodecContextPtr videoCodec_;
  TCodecContextPtr subtitleCodec_;

  TPacketQueue audioQueue_;
  TPacketQueue videoQueue_;
  TPacketQueue subtitleQueue_;

  // Audio.
  AVPacket* audioPacket_ = nullptr;  // current packet, not yet sent when audioPacketPending_
  bool audioPacketPending_ = false;
  TFramePtr audioFrame_;
  std::vector<std::uint8_t> audioBuffer_;  // decoded and converted samples
  const std::uint8_t* audioOut_ = nullptr;
  std::atomic<int> audioOutSize_{0};
  std::atomic<int> audioOutIndex_{0};
  std::vector<std::uint8_t> silence_;
  SwrContext* swr_ = nullptr;
  int swrFormat_ = -1;
  int swrRate_ = 0;
  AVChannelLayout swrLayout_{};
  std::atomic<double> audioClock_{0};
  double audioDiffCum_ = 0;
  double audioDiffCoefficient_ = 0;
  double audioDiffThreshold_ = 0;
  int audioDiffCount_ = 0;
  int audioHardwareBufferSize_ = 0;
  int audioChannels_ = 0;
  int audioRate_ = 0;
  SDL_AudioDeviceID audioDevice_ = 0;
  std::int64_t audioDuration_ = -1;
  std::atomic<std::int64_t> audioCallbackTime_{0};
  // The audible position: taken at each audio callback, moved on with the
  // wall clock in between while real sound (not silence) is playing.
  mutable std::mutex audioClockMutex_;
  double audibleClock_ = 0;
  std::int64_t audibleClockTime_ = 0;  // 0: no callback yet
  bool audibleClockRunning_ = false;
  std::atomic<bool> audioOutSilence_{true};
  std::atomic<int> showMode_{0};  // 0 none, 1 wave form, 2 spectrum
  std::mutex sampleRingMutex_;
  std::vector<std::int16_t> sampleRing_;
  int sampleRingIndex_ = 0;
  int lastWaveStart_ = 0;

  // Video.
  TVideoPicture pictures_[kPictureQueueSize];
  int pictureCount_ = 0;
  int pictureRead_ = 0;
  int pictureWrite_ = 0;
  bool allocRequested_ = false;
  mutable std::mutex pictureMutex_;
  std::condition_variable pictureChanged_;
  TFramePtr lastShown_;  // guarded by pictureMutex_
  double lastShownPts_ = 0;
  TVideoPicture* lastShownEntry_ = nullptr;
  double frameTimer_ = 0;
  double frameLastPts_ = 0;
  bool frameLastPtsValid_ = false;
  double frameLastDelay_ = 0;
  std::atomic<double> videoClockNext_{0};  // time of the next picture the decoder expects
  std::atomic<double> currentPts_{0};
  std::atomic<double> currentPtsDrift_{0};
  std::atomic<bool> pictureShown_{false};
  std::int64_t currentPos_ = -1;
  std::atomic<double> skipFactor_{1};
  double skipIndex_ = 0;
  int faultyDts_ = 0;
  int faultyPts_ = 0;
  std::int64_t lastDtsForFault_ = INT64_MIN;
  std::int64_t lastPtsForFault_ = INT64_MIN;
  AVFilterGraph* filterGraph_ = nullptr;
  AVFilterContext* filterSource_ = nullptr;
  AVFilterContext* filterSink_ = nullptr;
  int filterWidth_ = 0;
  int filterHeight_ = 0;
  int filterFormat_ = -1;
  std::atomic<int> outputWidth_{0};
  std::atomic<int> outputHeight_{0};

  // Subtitles.
  TSubtitleEntry subtitles_[kSubtitleQueueSize];
  int subtitleCount_ = 0;
  int subtitleRead_ = 0;
  int subtitleWrite_ = 0;
  std::mutex subtitleMutex_;
  std::condition_variable subtitleChanged_;

  // External clock.
  double externalClock_ = 0;
  double externalClockTime_ = 0;

  // Display (play thread only).
  SDL_Window* window_ = nullptr;
  bool ownWindow_ = false;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* audioTexture_ = nullptr;
  int areaWidth_ = 0;
  int areaHeight_ = 0;
  int areaLeft_ = 0;
  int areaTop_ = 0;
  RDFTContext* rdft_ = nullptr;
  int rdftBits_ = 0;
  // The transform works in place on SIMD-aligned memory from the library.
  struct TAvFree {
    void operator()(float* data) const;
  };
  std::unique_ptr<float[], TAvFree> rdftData_;
  int spectrumColumn_ = 0;
  mutable std::mutex displayRectMutex_;
  SDL_Rect displayRect_{0, 0, 0, 0};

  std::thread reader_;
  std::thread videoThread_;
  std::thread subtitleThread_;
  std::thread refreshThread_;
  std::atomic<bool> stopped_{false};
  std::atomic<int> shownPictures_{0};
  std::atomic<int> droppedPictures_{0};
  std::atomic<int> skippedPictures_{0};
};

}  // namespace media
