// TFFmpeg, the conversion task: input and output setup and the transcode run.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/options/CustomFFmpeg.h"
#include "engine/transcode/TranscodeStreams.h"
#include "media/LibraryIO.h"

namespace engine {

// Figures of one progress report.
struct TProgressFigures {
  int InputIndex = -1;              // -1 in the final report
  std::int64_t TotalDuration = -1;  // µs
  std::int64_t CurrentTime = 0;     // µs reached in the output
  std::int64_t TotalSize = 0;       // bytes of the first output file
  double BitRate = 0;               // kbit/s
  double Quality = -1;
  double FramesPerSecond = -1;
  int FrameNumber = -1;
  std::string Line;  // the report line
};

// A conversion task: the option part of TCustomFFmpeg plus opening inputs and
// outputs and the run that converts them.
class TFFmpeg : public TCustomFFmpeg {
 public:
  TFFmpeg();
  ~TFFmpeg() override;

  // ---- setup (application thread, before the run) ----------------------------
  // Opens an input file; false with LastErrorText() on failure. Throws
  // FFmpegException for a decoder forced by a name the libraries lack.
  bool OpenInputFile(const std::string& fileName);
  // Creates an output file entry; the new entry count or -1 with LastErrorText().
  // With join, only the first input's streams decide which streams the output
  // gets. Throws FFmpegException when the context cannot be made, when join is
  // asked of a task with several inputs (joining inputs is not supported) and
  // when a stream cannot be set up.
  int OpenOutputFile(const std::string& fileName, bool join) override;
  // New streams of an output ("newvideo" ...); throw FFmpegException when the
  // stream or its encoder cannot be set up.
  void NewVideoStream(int outputIndex);
  void NewAudioStream(int outputIndex);
  void NewSubtitleStream(int outputIndex);
  int OutputFileCount() const override;
  AVFormatContext* OutputFile(int index) const;
  void KeepExistingFiles(
      std::function<std::string(const std::string& taken)> nextFreeName) override;
  // The names the outputs of the last run got, in the order they were
  // opened; empty for an output that was not kept (failed, or no packet).
  // Read once the task has ended.
  const std::vector<std::string>& CommittedOutputNames() const { return committedNames_; }

  // ---- the run -------------------------------------------------------------------
  // Runs the task to its end; never throws: an FFmpegException of the run
  // ends it with Failed() and ErrorMessage().
  void RunTask();
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_; }
  bool Running() const { return running_; }
  void SetRunning(bool value) { running_ = value; }
  bool Finished() const { return finished_; }
  bool Completed() const { return completed_; }
  bool Failed() const { return error_; }
  const std::string& ErrorMessage() const { return errorText_; }

  // Runs the transcode loop one step after another on the task's thread
  // instead of as a pipeline of stages on threads of their own. Kept for
  // comparison; the pipeline writes the same packets.
  bool SerialLoop = false;
  // True when the last run went through the pipelined loop (the switch above
  // off and the job and machine suited to it).
  bool RanPipelined() const { return ranPipelined_; }
  // Where the time of the last pipelined run went: each stage's CPU time
  // and waits (also logged at debug level).
  const std::string& PipelineTimes() const { return pipelineTimes_; }
  // True when the calling thread is one of the pipelined loop's stages
  // (hooks and preview handlers run there).
  bool OnStageThread() const;

  // Progress interval in µs (the component's ProgressInterval x 1000).
  std::int64_t ProgressInterval = 500000;
  // Called on the run's thread.
  std::function<void(const TProgressFigures&)> OnProgress;
  std::function<void()> OnTerminate;
  // Decoded pictures before they are scaled and encoded (hooks,
  // deinterlacing), once each and in order; pts in µs. Returns the picture's
  // number, which the previews of the picture report. Called on the
  // preprocessing stage's thread in the pipelined loop (on the picture
  // stage's without PreprocessActive).
  std::function<std::int32_t(AVFrame* picture, std::int64_t pts)> OnPreprocessPicture;
  // True when OnPreprocessPicture will do more than count the pictures
  // (hooks, deinterlacing): the pipelined loop then gives it a stage of its
  // own. Asked once when the loop starts.
  std::function<bool()> PreprocessActive;
  // A picture of an output stream as its encoder gets it (preview). Called on
  // the picture stage's thread in the pipelined loop, before the picture is
  // encoded; in the serial loop right after it was sent to the encoder.
  // The number is what OnPreprocessPicture returned for the decoded picture.
  std::function<void(TOutputStream&, const AVFrame*, std::int32_t pictureNumber)> OnPreviewStep;
  // True when a frame hook or preview needs decoded frames ("copy" refuses then).
  std::function<bool()> PostHooksActive;
  bool FrameHookModuleLoaded = false;
  // Called at the head of every loop pass, between packets, where the run
  // holds no lock (the encoder component pauses the task here).
  std::function<void()> OnSafePoint;

  // Ends a task that is not run: records errorText as its error (logged at
  // llQuiet) unless it is empty, cleans up and signals termination. Never throws.
  void FinishWithoutRun(const std::string& errorText);

  // Frees everything the task holds; counts become 0.
  void CleanupTask();

 protected:
  void NewStream(TStreamKind kind, int outputIndex) override;

 private:
  struct TOutputEntry;
  struct TRunState;
  struct TPictureOutput;
  struct TFrameRoad;
  class TSerialRoad;
  struct TPipeline;

  // Setup, preparation and the loop below throw FFmpegException with the
  // message that ends the run; RunTask catches it.
  TOutputStream& CreateOutputStream(int outputIndex, AVMediaType type);
  const AVCodec* FindCodecByName(const std::string& name, AVMediaType type, bool encoder,
                                 TStreamKind kind);
  // The encoder of a new stream: by the codec name setting, else the one the
  // output format suggests for its file name.
  const AVCodec* ChooseEncoder(TOutputStream& out, const std::string& name, AVMediaType type,
                               TStreamKind kind);
  void AttachBitstreamFilters(TOutputStream& stream, std::vector<TBitstreamFilterEntry>& chain);
  void SetGlobalHeader(AVCodecContext* codec, const AVFormatContext* output, bool video);

  // Preparation.
  void PrepareTranscode();
  void MapStreams();
  void SetupStreamCopy(TOutputStream& out, TInputStream& in);
  void SetupEncoding(TOutputStream& out, TInputStream& in, int counter);
  void OpenEncoders();
  void OpenDecoders();
  void OpenEncoder(TOutputStream& out);
  void CopyChapters();
  void WriteHeaders();
  void DumpStreamMapping();
  void CloseCodecs();
  // The longest time that repeated pictures or added silence may fill in an
  // output stream fed by ist, over the whole run (seconds): what the input
  // stream really covered so far, at least the discontinuity threshold.
  double FillLimitSeconds(const TInputStream& ist) const;
  // Closes the pass-1 logs of a completed run and gives them their names.
  void CommitPassLogs();
  // Throws when output file fileIndex lacks packets of a stream it declares
  // or holds nothing beyond its header.
  void CheckWritten(int fileIndex) const;

  // Loop.
  void Transcode();
  int ChooseInput();
  int ProcessPacket(TInputStream& ist, AVPacket* packet);
  void WaitForRate(const TInputStream& ist);
  // The loop's steps, in the order a packet meets them. Reads the next
  // packet of the input into the run's packet; false when there is none
  // now (nothing to read yet, or the input ended).
  bool ReadPacket(int file);
  // Puts the packet's time stamps on the run's time line: the input's
  // offset and scale, and the stream's correction for earlier jumps.
  void NormaliseTimestamps(int file, TInputStream& ist, AVPacket* packet);
  // A time stamp that jumps is closed up: the whole input's in a format that
  // jumps by design (MPEG transport and program streams), one stream's in any
  // other (damage).
  void CloseTimestampJump(int file, TInputStream& ist, AVPacket* packet);
  // Adds the time the packet moves its stream on to what the stream covered.
  void CountCoverage(TInputStream& ist, const AVPacket* packet);
  // True (the stream marked) when the packet lies past the recording time.
  bool PastRecordingTime(TInputStream& ist, const AVPacket* packet);
  // The decoders and encoders give up what they hold, the outputs get
  // their trailers and are closed and checked.
  void FinishOutputs();

  void DecodedVideo(TInputStream& ist, AVFrame* picture);
  void DecodedAudio(TInputStream& ist, AVFrame* samples);
  // The serial road's steps: the decoded picture's hook, then each output's
  // filter graph or synchroniser and encoder; the samples' audio path and
  // encoder.
  void VideoToOutputs(TInputStream& ist, AVFrame* picture);
  void AudioToOutputs(TInputStream& ist, AVFrame* samples);
  void DecodedSubtitle(TInputStream& ist, AVSubtitle& subtitle, std::int64_t pts);
  // Chooses the serial or the pipelined loop and the pipeline's stages, once
  // the streams are mapped and before the codecs are opened.
  void ChooseLoop();
  void VideoOut(TOutputStream& out, TInputStream& ist, AVFrame* picture,
                std::int32_t pictureNumber);
  // The synchroniser: how often the picture goes to out's encoder; false
  // when not at all.
  bool DecideVideoFrames(TOutputStream& out, TInputStream& ist, TPictureOutput& decision);
  // The picture path (crop, scale) and the encoder, as decided.
  void EncodePicture(const TPictureOutput& decision, const TInputStream& ist, AVFrame* picture);
  // Encodes one picture, writes what the encoder gives back and the
  // statistics line; the preview step (of the numbered picture, when given)
  // comes right after the picture is sent.
  void EncodeVideoFrame(TOutputStream& out, AVFrame* frame,
                        std::optional<std::int32_t> previewPicture);
  void EncodeAudioFrame(TOutputStream& out, AVFrame* frame);
  void ReceivePackets(TOutputStream& out, bool video);
  void SubtitleOut(TOutputStream& out, TInputStream& ist, AVSubtitle& subtitle, std::int64_t pts);
  void CopyPacket(TOutputStream& out, TInputStream& ist, const AVPacket* packet);
  void FlushEncoder(TOutputStream& out);
  // Writes the packet (under the muxer lock while the pipeline runs); packet is left blank.
  void SendPacket(TOutputStream& out, AVPacket* packet);
  // Runs the stream's bitstream filters and writes; a null packet drains the filters.
  void WritePacket(TOutputStream& out, AVPacket* packet);
  void WriteStatistics(TOutputStream& out, int frameBytes, int frameNumber, std::int64_t syncOpts);
  void ReportProgress(bool final, int inputIndex);
  std::int64_t FirstOutputSize() const;
  void LogVerbose(const std::string& text) const;

  std::vector<TInputStream> inputStreams_;
  std::vector<std::unique_ptr<TOutputStream>> outputStreams_;  // creation order
  std::vector<TOutputEntry> outputEntries_;
  std::vector<std::int64_t> inputTsOffsets_;
  // Decoders forced by name per input: video, audio, subtitle.
  std::vector<std::array<const AVCodec*, 3>> forcedDecoders_;
  std::vector<int> inputStreamBase_;

  std::unique_ptr<TRunState> run_;
  // Where the run's frames and packets go: the serial road, or the pipeline
  // while the pipelined loop runs. Changed only on the run's thread while no
  // stage runs.
  std::unique_ptr<TFrameRoad> serialRoad_;
  std::unique_ptr<TPipeline> pipeline_;
  TFrameRoad* road_ = nullptr;
  // Written by each stage's thread as it starts and ends, read by any.
  std::array<std::atomic<std::thread::id>, 4> stageThreads_{};
  // Asked from any thread (a stop, the component), read by the run's.
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> finished_{false};
  // The rest is the task's thread's while it runs, and read by others only
  // once the task has ended (its termination is their hand-over).
  bool ranPipelined_ = false;
  std::string pipelineTimes_;
  bool completed_ = false;
  bool error_ = false;
  std::string errorText_;
  std::vector<std::string> committedNames_;
};

}  // namespace engine
