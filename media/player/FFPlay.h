// TPlayEngine, the playback engine (FFPlay): reads, decodes and shows one file through SDL.
#pragma once

// The playback engine: for one open file it reads packets, decodes audio,
// video and subtitles on their own threads, keeps them in step and shows the
// pictures through SDL while SDL plays the sound. The player component
// (RERededu) starts it, drives it and handles its display events on its play
// thread.
//
// Its log and error texts are the program's fixed texts. Several name
// functions of older library generations that the code no longer calls
// ("SDL_CreateThread() failed.", "SDL_OpenAudio() failed: %s",
// "avcodec_open() failed.", "avcodec_decode_audio2() failed",
// "av_audio_convert() failed", and the player's "SDL_GetVideoInfo() failed");
// they stay as they are.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/LibPointers.h"
#include "media/LibraryIO.h"
#include "media/player/FFPlayPacketQueue.h"
#include "media/player/RERededuTypes.h"
#include "media/player/SdlOwners.h"
#include "platform/ManualResetEvent.h"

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
// The longest the refresh thread sleeps towards a queued picture's time
// before it looks again, seconds.
inline constexpr double kLongestPictureWait = 0.01;
inline constexpr double kFrameSkipFactor = 0.05;
inline constexpr int kSampleCorrectionPercent = 10;
inline constexpr int kAudioDiffAverageCount = 20;

// Display events handled on the player's play thread.
enum : Uint32 {
  FF_ALLOC_EVENT = SDL_USEREVENT,
  FF_REFRESH_EVENT = SDL_USEREVENT + 1,
  FF_QUIT_EVENT = SDL_USEREVENT + 2,
  FF_ASPECT_EVENT = SDL_USEREVENT + 3,
  // The application's window changed its size (ScreenWidth x ScreenHeight).
  FF_RESIZE_EVENT = SDL_USEREVENT + 4,
};

class TPlayEngine;

// Counters of one playing file, for measurements.
struct TPlayStatistics {
  int ShownPictures = 0;
  int DroppedPictures = 0;        // dropped on display for being late
  int SkippedPictures = 0;        // skipped on decode by the skip factor
  int Refreshes = 0;              // display refreshes handled
  int QueuedPictures = 0;         // decoded pictures waiting to be shown
  bool VideoDecoderHeld = false;  // the video decoder waits for the pause to end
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
  // The frame hook on a queued picture (YUV 4:2:0) that may share its
  // buffers with the decoder: the hook makes it writable (av_frame_make_writable)
  // before it changes a pixel. pts in seconds.
  virtual void FrameHook(TPlayEngine& engine, AVFrame* picture, double pts) = 0;
  // Position and end reporting after a displayed picture or at the end of the video.
  virtual void PositionCheck(TPlayEngine& engine) = 0;
  virtual void RaiseState(TPlayState state) = 0;
  // The input is about to close: the player's probe lets go of it.
  virtual void DetachProbe() = 0;
  // A display event has been pushed to SDL's queue: the play thread takes it.
  virtual void WakePlayThread() = 0;
  // Native window to draw into, 0 for an own window.
  virtual std::uintptr_t WindowHandle() const = 0;
};

// One entry of the picture queue: the queued picture (its CPU copy, YUV 4:2:0)
// and the YV12 texture it is shown through.
struct TVideoPicture {
  double Pts = 0;     // seconds
  double Target = 0;  // target display time, seconds
  std::int64_t Pos = -1;
  FramePtr Frame;
  SdlTexturePtr Texture;  // made and released on the play thread
  int Width = 0;
  int Height = 0;
  AVRational SampleAspect{0, 1};
  bool Allocated = false;
  bool Uploaded = false;
  bool Stale = false;  // queued before a seek's flush
  // Counts the pictures put in this entry: the play thread, drawing an
  // entry out of the queue (the last one shown) while the decoder may fill
  // it again, tells by it whether the entry still holds what it drew.
  std::uint64_t Serial = 0;
};

// One decoded subtitle; its rectangles are freed when the entry is cleared or
// goes.
struct TSubtitleEntry {
  TSubtitleEntry() = default;
  TSubtitleEntry(const TSubtitleEntry&) = delete;
  TSubtitleEntry& operator=(const TSubtitleEntry&) = delete;
  ~TSubtitleEntry() { Clear(); }
  void Clear();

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
  // Opens the video area on the play thread before anything plays, then
  // lets the reader feed the decoders. Making a renderer may take a tenth
  // of a second (a software OpenGL); done while the sound already played,
  // the first pictures would come late and be dropped.
  void PrepareDisplay();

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
  bool SeekPending() const { return seekRequest_; }
  std::int64_t StartTimeUs() const { return startTime_; }
  std::int64_t DurationUs() const { return duration_; }
  std::int64_t AudioDurationUs() const { return audioDuration_; }
  int VideoWidth() const;
  int VideoHeight() const;
  AVFormatContext* FormatContext() const { return formatContext_.get(); }
  int AudioShowMode() const { return showMode_; }
  void SetSeekWhilePaused(bool value);
  std::atomic<bool>& EndReported() { return endReported_; }
  // Where the last picture was drawn in the video area.
  SDL_Rect DisplayRect() const {
    std::lock_guard lock(displayRectMutex_);
    return displayRect_;
  }
  TPlayStatistics Statistics() const;

  // A reference to the picture last shown, else the head of the picture
  // queue; null when there is none. pts receives its time in seconds.
  FramePtr CurrentPicture(double& pts);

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
  // Waits until PrepareDisplay has run; false once the engine stops.
  bool WaitForDisplay();
  int ComponentOpen(int streamIndex);
  void ComponentClose(int streamIndex);
  static int InterruptCallback(void* opaque);

  // Video (FFPlayVideo.cpp).
  void VideoThread();
  int GetVideoFrame(AVFrame* frame, PacketPtr& packet);
  bool ConfigureFilters(const AVFrame* frame);
  int OutputPicture(AVFrame* frame, double pts, std::int64_t pos);
  int QueuePicture(AVFrame* frame, double pts, std::int64_t pos);
  double ComputeTargetTime(double framePts);
  void AllocatePicture();

  // Subtitles (FFPlaySubtitle.cpp).
  void SubtitleThread();

  // Audio (FFPlayAudio.cpp).
  int AudioDecodeFrame(double& pts);
  int SynchronizeAudio(std::int16_t* samples, int size);
  void FillAudio(Uint8* stream, int length);
  void UpdateSampleRing(const std::uint8_t* data, int size);

  // Display (FFPlayDisplay.cpp).
  void RefreshThread();
  // When the picture is due for showing, seconds (caller holds pictureMutex_).
  double DueTime(const TVideoPicture& picture, double now) const;
  // Makes the refresh thread look at the picture queue again at once.
  void KickRefresh();
  void Refresh(bool advance);
  void Display();
  void DisplayVideo();
  void DisplayAudio();
  void DisplayWave();
  void DisplaySpectrum();
  int OpenVideoArea(bool force);
  void ReleaseDisplay();
  void ShowTexture(TVideoPicture& picture);

  // Waits until a decoder may go on: not paused, or a seek made while
  // paused wants its picture, or (for the video decoder) the first picture
  // of a paused start is still to come. False once the engine stops.
  bool WaitWhilePaused(bool video);
  // Wakes the waits on controlChanged_ after a change of the control state.
  void ControlChanged();
  // Waits up to the time for a reason to read again (a decoder took a
  // packet, a seek, a pause change or the stop).
  void WaitToRead(std::chrono::milliseconds time);

  // Threads: "main" is the thread that calls the public members (the
  // player's), "play" the player's play thread (display events), "reader",
  // "video", "subtitle", "refresh" and "audio" (SDL's callback) the engine's
  // own. Atomics may be touched by any of them; other fields say who owns
  // them.
  TPlayerLink& player_;
  TPlayOptions& options_;
  std::string fileName_;  // set before the threads start

  // Control.
  std::atomic<bool> abortRequest_{false};
  std::atomic<bool> paused_{false};
  // Pause, seek and stop changes for the decoders' and the reader's waits.
  std::mutex controlMutex_;
  std::condition_variable controlChanged_;
  std::uint64_t readWakes_ = 0;  // guarded by controlMutex_
  // The refresh thread's wait, cut short by the stop and by KickRefresh
  // (pictures that went stale), not by every packet that wakes the reader.
  std::mutex refreshMutex_;
  std::condition_variable refreshWake_;
  std::uint64_t refreshKicks_ = 0;  // guarded by refreshMutex_
  bool lastPaused_ = false;         // reader
  int readPauseResult_ = 0;         // reader
  std::mutex seekMutex_;
  std::atomic<bool> seekRequest_{false};
  std::int64_t seekPosition_ = 0;  // guarded by seekMutex_
  std::int64_t seekOffset_ = 0;    // guarded by seekMutex_
  int seekFlags_ = 0;              // guarded by seekMutex_
  std::atomic<bool> refreshPending_{false};
  bool stillImage_ = false;   // reader, before Start returns; read-only after
  bool liveCapture_ = false;  // reader, before Start returns; read-only after
  std::atomic<bool> endOfFile_{false};
  std::atomic<bool> endOfFileReported_{false};
  std::atomic<bool> atEnd_{false};
  bool emptyPacketQueued_ = false;  // reader
  std::atomic<bool> videoDrained_{false};
  // A flush packet is on its way to the video decoder: pictures decoded
  // before it are stale and go unshown.
  std::atomic<bool> videoFlushPending_{false};  // the decoder has handed out its last picture
  std::atomic<bool> endReported_{false};
  std::atomic<bool> seekWhilePaused_{false};
  std::atomic<bool> showNextAtOnce_{false};
  std::atomic<bool> firstPictureAfterFlush_{false};
  std::atomic<int> openPausedCounter_{0};
  // 0 while the reader opens the input, 1 opened, -2 failed; opened_ is set
  // with it.
  std::atomic<int> openResult_{0};
  platform::ManualResetEvent opened_;
  bool seekByBytes_ = false;  // reader

  // Input: opened and closed by the reader; read by the others between.
  // io_ serves the context and goes after it.
  std::unique_ptr<LibraryIO> io_;
  InputContextPtr formatContext_;
  std::int64_t startTime_ = 0;  // reader, before Start returns; read-only after
  std::int64_t duration_ = -1;  // reader, before Start returns; read-only after
  std::atomic<int> audioStream_{-1};
  std::atomic<int> videoStream_{-1};
  std::atomic<int> subtitleStream_{-1};
  // Set by the reader before the stream's decoder starts, cleared after it
  // has stopped.
  AVStream* audioSt_ = nullptr;
  AVStream* videoSt_ = nullptr;
  AVStream* subtitleSt_ = nullptr;
  CodecContextPtr audioCodec_;     // audio callback
  CodecContextPtr videoCodec_;     // video thread
  CodecContextPtr subtitleCodec_;  // subtitle thread

  // A packet taken from a queue may let the reader go on.
  TPacketQueue audioQueue_{[this] { ControlChanged(); }};
  TPacketQueue videoQueue_{[this] { ControlChanged(); }};
  TPacketQueue subtitleQueue_{[this] { ControlChanged(); }};

  // Audio: fields without a note belong to the audio callback (set up by
  // the reader before the device starts).
  PacketPtr audioPacket_;  // current packet, not yet sent when audioPacketPending_
  bool audioPacketPending_ = false;
  FramePtr audioFrame_;
  std::vector<std::uint8_t> audioBuffer_;  // decoded and converted samples
  const std::uint8_t* audioOut_ = nullptr;
  std::atomic<int> audioOutSize_{0};
  std::atomic<int> audioOutIndex_{0};
  std::vector<std::uint8_t> silence_;
  SwrContextPtr swr_;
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
  SdlAudioDevice audioDevice_;  // reader
  std::int64_t audioDuration_ = -1;
  std::atomic<std::int64_t> audioCallbackTime_{0};
  // The audible position: taken at each audio callback, moved on with the
  // wall clock in between while real sound (not silence) is playing.
  mutable std::mutex audioClockMutex_;
  double audibleClock_ = 0;
  std::int64_t audibleClockTime_ = 0;  // 0: no callback yet
  bool audibleClockRunning_ = false;   // audibleClock* guarded by audioClockMutex_
  std::atomic<bool> audioOutSilence_{true};
  std::atomic<int> showMode_{0};  // 0 none, 1 wave form, 2 spectrum
  std::mutex sampleRingMutex_;
  std::vector<std::int16_t> sampleRing_;  // contents guarded by sampleRingMutex_
  int sampleRingIndex_ = 0;               // guarded by sampleRingMutex_
  int lastWaveStart_ = 0;                 // play

  // Video. The picture queue and its bookkeeping are guarded by
  // pictureMutex_ (an entry's texture and upload state are the play
  // thread's); the timing fields below it are the video thread's, except
  // frameTimer_, which TogglePause moves under pictureMutex_.
  TVideoPicture pictures_[kPictureQueueSize];
  int pictureCount_ = 0;
  int pictureRead_ = 0;
  int pictureWrite_ = 0;
  bool allocRequested_ = false;
  bool displayPrepared_ = false;  // PrepareDisplay has run (or is not needed)
  mutable std::mutex pictureMutex_;
  std::condition_variable pictureChanged_;
  FramePtr lastShown_;
  double lastShownPts_ = 0;
  TVideoPicture* lastShownEntry_ = nullptr;
  double frameTimer_ = 0;
  double pausedAt_ = 0;  // when the last pause began (the caller of TogglePause)
  double frameLastPts_ = 0;
  bool frameLastPtsValid_ = false;
  double frameLastDelay_ = 0;
  std::atomic<double> videoClockNext_{0};  // time of the next picture the decoder expects
  std::atomic<double> currentPts_{0};
  std::atomic<double> currentPtsDrift_{0};
  std::atomic<bool> pictureShown_{false};
  std::int64_t currentPos_ = -1;  // guarded by pictureMutex_
  std::atomic<double> skipFactor_{1};
  double skipIndex_ = 0;
  int faultyDts_ = 0;
  int faultyPts_ = 0;
  std::int64_t lastDtsForFault_ = INT64_MIN;
  std::int64_t lastPtsForFault_ = INT64_MIN;
  // The video thread's filter graph; the source and sink belong to it.
  FilterGraphPtr filterGraph_;
  AVFilterContext* filterSource_ = nullptr;
  AVFilterContext* filterSink_ = nullptr;
  int filterWidth_ = 0;
  int filterHeight_ = 0;
  int filterFormat_ = -1;
  std::atomic<int> outputWidth_{0};
  std::atomic<int> outputHeight_{0};
  // The stream's own picture size, the video area's size before the first
  // picture is decoded (a window of the engine's own).
  std::atomic<int> streamWidth_{0};
  std::atomic<int> streamHeight_{0};

  // Subtitles: the queue is guarded by subtitleMutex_, except the entry at
  // subtitleWrite_, which the subtitle thread fills before counting it.
  TSubtitleEntry subtitles_[kSubtitleQueueSize];
  int subtitleCount_ = 0;
  int subtitleRead_ = 0;
  int subtitleWrite_ = 0;
  std::mutex subtitleMutex_;
  std::condition_variable subtitleChanged_;

  // External clock (never moved: the clock of a file without a master).
  double externalClock_ = 0;
  double externalClockTime_ = 0;

  // Display (play thread only); ReleaseDisplay lets go of the textures
  // before the renderer and of the renderer before the window.
  SdlWindowPtr window_;
  bool ownWindow_ = false;
  SdlRendererPtr renderer_;
  SdlTexturePtr audioTexture_;
  int areaWidth_ = 0;
  int areaHeight_ = 0;
  int areaLeft_ = 0;
  int areaTop_ = 0;
  RdftContextPtr rdft_;
  int rdftBits_ = 0;
  // The transform works in place on SIMD-aligned memory from the library.
  LibArrayPtr<float> rdftData_;
  int spectrumColumn_ = 0;
  mutable std::mutex displayRectMutex_;
  SDL_Rect displayRect_{0, 0, 0, 0};

  // Started and joined by the main thread (the decoders' by the reader).
  std::thread reader_;
  std::thread videoThread_;
  std::thread subtitleThread_;
  std::thread refreshThread_;
  std::atomic<bool> stopped_{false};
  std::atomic<int> shownPictures_{0};
  std::atomic<int> droppedPictures_{0};
  std::atomic<int> skippedPictures_{0};
  std::atomic<int> refreshes_{0};
  std::atomic<bool> videoHeld_{false};
};

}  // namespace media
