// The pipelined transcode loop: the task's thread reads, decodes and runs
// the synchroniser; a preprocessing stage runs the picture hook and
// deinterlacing when the run has them; a picture stage runs the picture path
// (crop, scaling) and the preview (and the picture hook when there is no
// preprocessing stage); a video encoder stage runs the video
// encoders; an audio stage runs the audio path and the audio encoders. Bounded queues carry the
// work to them in the order the serial loop does it, so every encoder receives the same pictures
// and samples as there. Each stage writes its packets itself, one at a time under the muxer's lock
// (the bitstream filters and the interleaving writer): a stage of its own for that little work cost
// more in hand-overs than it saved.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/transcode/FFmpegTranscoderState.h"
#include "engine/transcode/FrameRoad.h"
#include "platform/BoundedQueue.h"

namespace engine {

// What the synchroniser decided for one picture and one output stream.
struct TFFmpeg::TPictureOutput {
  TOutputStream* Out = nullptr;
  int Frames = 0;                  // times the picture is encoded
  std::int64_t FirstPts = 0;       // the encoder time stamp of the first
  int Quality = 0;                 // handed to the encoder with each
  std::int32_t PictureNumber = 0;  // the decoded picture's, for its previews
};

// The pipelined road.
struct TFFmpeg::TPipeline final : TFFmpeg::TFrameRoad {
  // A decoded picture on its way to the picture stage; without a picture, the
  // end of Flush's stream.
  struct TPictureJob {
    media::FramePtr Picture;
    std::int64_t Pts = 0;  // µs, as the hook sees it
    const TInputStream* Source = nullptr;
    std::vector<TPictureOutput> Outputs;
    TOutputStream* Flush = nullptr;
  };
  // A picture on its way to its video encoder; without a frame, the end of
  // Out's stream.
  struct TEncodeJob {
    TOutputStream* Out = nullptr;
    media::FramePtr Frame;
  };
  // Decoded samples on their way to one audio output; without samples, the
  // end of that output's stream.
  struct TAudioJob {
    TOutputStream* Out = nullptr;
    media::FramePtr Samples;
    TInputStream* Source = nullptr;
    double SyncSeconds = 0;
    double FillLimit = 0;
  };
  // preprocess: the pictures' hooks get a stage of their own (video only).
  TPipeline(TFFmpeg& task, bool video, bool audio, bool preprocess);
  // Ends the stages without draining their queues and waits for them.
  ~TPipeline() override;
  TPipeline(const TPipeline&) = delete;
  TPipeline& operator=(const TPipeline&) = delete;

  // The reading thread's side. Each waits for room; a failed stage's
  // exception is thrown instead. A picture goes with the synchroniser's
  // decisions for it; the hook sees it on a stage.
  void DecodedVideo(TInputStream& ist, AVFrame* picture) override;
  void DecodedAudio(TInputStream& ist, AVFrame* samples) override;
  void EndOfStream(TOutputStream& out) override;
  // The picture stage's side: the preview of the picture, then the picture
  // for out's encoder stage.
  void PictureToEncoder(TOutputStream& out, media::FramePtr frame,
                        std::int32_t pictureNumber) override;
  // Any stage: writes the packet under the muxer's lock.
  void WritePacket(TOutputStream& out, AVPacket* packet) override;
  // The first output's size, taken under the muxer's lock.
  std::int64_t FirstOutputSize() override;

  // Aborts the queues and waits for every stage: none runs any more, so the
  // task's pointer to the road may change. The destructor does it too.
  void EndStages();
  // Throws the first stage's exception, if one failed.
  void ThrowIfFailed() override;
  // Lets the stages finish what is queued and waits for them; throws the
  // first stage's exception.
  void Finish() override;
  // Where the time went, once finished: each stage's CPU time, the time it
  // waited for work, and for room in a queue or for the muxer (seconds).
  std::string TimesText() const override;

 private:
  struct TTimes {
    double Cpu = 0;
    double WaitingForWork = 0;
    double WaitingForNext = 0;
  };
  struct TStage {
    std::thread Thread;
    std::atomic<bool> Done{false};
    TTimes Times;  // the stage's own until Done
  };
  void QueuePicture(TPictureJob job);
  void QueueAudio(TAudioJob job);
  void QueueEncoding(TOutputStream& out, media::FramePtr frame);
  template <class Queue, class Job>
  bool Push(Queue& queue, Job job);
  template <class Queue, class Job>
  bool Pop(Queue& queue, Job& job, TStage& stage);
  void Start(TStage& stage, int slot, void (TPipeline::*body)());
  void Join(TStage& stage);
  void Fail(std::exception_ptr error);
  // The picture's hooks; its decisions get its number.
  void Preprocess(TPictureJob& job);
  void RunPreprocessing();
  void RunPictures();
  void RunVideoEncoder();
  void RunAudio();

  TFFmpeg& task_;
  platform::BoundedQueue<TPictureJob> pictures_;
  platform::BoundedQueue<TPictureJob> preprocessed_;  // with a preprocessing stage
  platform::BoundedQueue<TEncodeJob> encodings_;
  platform::BoundedQueue<TAudioJob> samples_;
  std::mutex muxerMutex_;  // the outputs' bitstream filters and writers
  TStage preprocessStage_, pictureStage_, encoderStage_, audioStage_;
  bool preprocessing_ = false;
  TTimes reading_;                            // the reading thread's, from the start to Finish
  static thread_local TTimes* currentTimes_;  // of the stage on this thread
  double readingCpuAtStart_ = 0;
  std::mutex failureMutex_;
  std::exception_ptr failure_;  // guarded by failureMutex_
  std::atomic<bool> failed_{false};
};

}  // namespace engine
