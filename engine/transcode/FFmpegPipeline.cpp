// The stages of the pipelined transcode loop and the reading thread's side
// of it: what the serial loop does at once is queued here for the stage that
// does it, in the same order.
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "engine/FFmpegUtils.h"
#include "engine/transcode/TranscodePipeline.h"
#include "media/FFmpegLogger.h"
#include "platform/ThreadTimes.h"

namespace engine {
namespace {

// Queue depths: a few pictures ahead of the encoder keep the cores busy
// through the decoder's bursts without holding many decoded pictures (8
// measured a little faster than 2 or 4, and no faster than 16; after a
// preprocessing stage likewise 8 rather than 3); audio frames are small.
constexpr std::size_t kPictureQueue = 8;
constexpr std::size_t kEncodingQueue = 8;
constexpr std::size_t kAudioQueue = 32;

// The stage slots of TFFmpeg::OnStageThread.
constexpr int kPictureSlot = 0;
constexpr int kEncoderSlot = 1;
constexpr int kAudioSlot = 2;
constexpr int kPreprocessSlot = 3;

// Thrown on a stage whose next queue was aborted because another stage
// failed: only the first failure is the run's.
struct TAborted : std::runtime_error {
  TAborted() : std::runtime_error("The conversion's stages have ended") {}
};

using TClock = std::chrono::steady_clock;

double secondsSince(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

media::FramePtr newReference(const AVFrame* frame) {
  media::FramePtr copy(media::lib::av_frame_alloc());
  if (!copy || media::lib::av_frame_ref(copy.get(), frame) < 0)
    throw FFmpegException("Out of memory");
  return copy;
}

}  // namespace

// ---- the reading thread ------------------------------------------------------------

void TFFmpeg::TPipeline::DecodedVideo(TInputStream& ist, AVFrame* picture) {
  // As the serial road: the hook sees every picture (also those before the
  // start time), then the synchroniser decides for each output.
  const TOptionSettings& s = task_.Settings();
  TPictureJob job;
  job.Picture = newReference(picture);
  job.Pts = ist.Pts;
  job.Source = &ist;
  if (s.RateEmu) task_.WaitForRate(ist);
  if (s.StartTime == 0 || ist.Pts >= s.StartTime) {
    const int index = static_cast<int>(&ist - task_.inputStreams_.data());
    for (auto& record : task_.outputStreams_) {
      TOutputStream& out = *record;
      if (out.Source != index || !out.EncodingNeeded) continue;
      TPictureOutput decision;
      if (task_.DecideVideoFrames(out, ist, decision)) job.Outputs.push_back(decision);
    }
  }
  QueuePicture(std::move(job));
}

void TFFmpeg::TPipeline::DecodedAudio(TInputStream& ist, AVFrame* samples) {
  const TOptionSettings& s = task_.Settings();
  const int index = static_cast<int>(&ist - task_.inputStreams_.data());
  for (auto& record : task_.outputStreams_) {
    TOutputStream& out = *record;
    if (out.Source != index || !out.EncodingNeeded) continue;
    TAudioJob job;
    job.Out = &out;
    job.Samples = newReference(samples);
    job.Source = &ist;
    job.SyncSeconds = static_cast<double>(ist.Pts - s.StartTime) / 1000000.0;
    job.FillLimit = task_.FillLimitSeconds(ist);
    QueueAudio(std::move(job));
  }
}

// ---- the pipeline -------------------------------------------------------------------------

thread_local TFFmpeg::TPipeline::TTimes* TFFmpeg::TPipeline::currentTimes_ = nullptr;

TFFmpeg::TPipeline::TPipeline(TFFmpeg& task, bool video, bool audio, bool preprocess)
    : task_(task),
      pictures_(kPictureQueue),
      preprocessed_(kPictureQueue),
      encodings_(kEncodingQueue),
      samples_(kAudioQueue),
      preprocessing_(video && preprocess) {
  readingCpuAtStart_ = platform::currentThreadCpuSeconds();
  currentTimes_ = &reading_;
  try {
    if (preprocessing_) Start(preprocessStage_, kPreprocessSlot, &TPipeline::RunPreprocessing);
    if (video) {
      Start(pictureStage_, kPictureSlot, &TPipeline::RunPictures);
      Start(encoderStage_, kEncoderSlot, &TPipeline::RunVideoEncoder);
    }
    if (audio) Start(audioStage_, kAudioSlot, &TPipeline::RunAudio);
  } catch (const std::system_error&) {
    // No thread to be had: the stages started so far end, the run fails.
    EndStages();
    throw FFmpegException("Cannot start the conversion's threads");
  }
}

TFFmpeg::TPipeline::~TPipeline() {
  EndStages();
}

void TFFmpeg::TPipeline::EndStages() {
  currentTimes_ = nullptr;
  pictures_.Abort();
  preprocessed_.Abort();
  encodings_.Abort();
  samples_.Abort();
  Join(preprocessStage_);
  Join(pictureStage_);
  Join(encoderStage_);
  Join(audioStage_);
}

void TFFmpeg::TPipeline::Start(TStage& stage, int slot, void (TPipeline::*body)()) {
  stage.Thread = std::thread([this, &stage, slot, body] {
    task_.stageThreads_[slot] = std::this_thread::get_id();
    currentTimes_ = &stage.Times;
    try {
      (this->*body)();
    } catch (const TAborted&) {
    } catch (...) {
      Fail(std::current_exception());
    }
    stage.Times.Cpu = platform::currentThreadCpuSeconds();
    task_.stageThreads_[slot] = std::thread::id{};
    stage.Done = true;
    // A main thread that waits for the stage (a run in the main thread)
    // tests again.
    platform::MainThread::wake();
  });
}

void TFFmpeg::TPipeline::Join(TStage& stage) {
  if (!stage.Thread.joinable()) return;
  // In the main thread, a stage may be handing a call to it (a preview
  // handler): the calls run while the stage is waited for.
  if (platform::MainThread::isMainThread())
    platform::MainThread::waitPumping([&stage] { return stage.Done.load(); });
  stage.Thread.join();
}

void TFFmpeg::TPipeline::Fail(std::exception_ptr error) {
  {
    std::lock_guard lock(failureMutex_);
    if (!failure_) failure_ = std::move(error);
  }
  failed_ = true;
  pictures_.Abort();
  preprocessed_.Abort();
  encodings_.Abort();
  samples_.Abort();
}

void TFFmpeg::TPipeline::ThrowIfFailed() {
  if (!failed_) return;
  std::lock_guard lock(failureMutex_);
  std::rethrow_exception(failure_);
}

// Pushes the job, counting the wait for room to the calling thread's stage.
template <class Queue, class Job>
bool TFFmpeg::TPipeline::Push(Queue& queue, Job job) {
  const TClock::time_point start = TClock::now();
  const bool pushed = queue.Push(std::move(job));
  if (currentTimes_) currentTimes_->WaitingForNext += secondsSince(start);
  return pushed;
}

template <class Queue, class Job>
bool TFFmpeg::TPipeline::Pop(Queue& queue, Job& job, TStage& stage) {
  const TClock::time_point start = TClock::now();
  const bool popped = queue.Pop(job);
  stage.Times.WaitingForWork += secondsSince(start);
  return popped;
}

void TFFmpeg::TPipeline::QueuePicture(TPictureJob job) {
  if (!Push(pictures_, std::move(job))) ThrowIfFailed();
}

void TFFmpeg::TPipeline::QueueAudio(TAudioJob job) {
  if (!Push(samples_, std::move(job))) ThrowIfFailed();
}

void TFFmpeg::TPipeline::EndOfStream(TOutputStream& out) {
  if (!out.EncoderOpen) return;
  const AVMediaType type = out.Encoder->codec_type;
  if (type == AVMEDIA_TYPE_VIDEO) {
    TPictureJob job;
    job.Flush = &out;
    QueuePicture(std::move(job));
  } else if (type == AVMEDIA_TYPE_AUDIO) {
    TAudioJob job;
    job.Out = &out;
    QueueAudio(std::move(job));
  }
}

void TFFmpeg::TPipeline::PictureToEncoder(TOutputStream& out, media::FramePtr frame,
                                          std::int32_t pictureNumber) {
  // The encoder runs on a stage of its own; the preview is taken here, with
  // the hooks.
  if (task_.OnPreviewStep) task_.OnPreviewStep(out, frame.get(), pictureNumber);
  QueueEncoding(out, std::move(frame));
}

void TFFmpeg::TPipeline::QueueEncoding(TOutputStream& out, media::FramePtr frame) {
  TEncodeJob job;
  job.Out = &out;
  job.Frame = std::move(frame);
  if (!Push(encodings_, std::move(job))) throw TAborted{};
}

void TFFmpeg::TPipeline::WritePacket(TOutputStream& out, AVPacket* packet) {
  const TClock::time_point start = TClock::now();
  std::lock_guard lock(muxerMutex_);
  if (currentTimes_) currentTimes_->WaitingForNext += secondsSince(start);
  task_.WritePacket(out, packet);
}

std::int64_t TFFmpeg::TPipeline::FirstOutputSize() {
  std::lock_guard lock(muxerMutex_);
  return task_.FirstOutputSize();
}

void TFFmpeg::TPipeline::Finish() {
  reading_.Cpu = platform::currentThreadCpuSeconds() - readingCpuAtStart_;
  pictures_.Close();
  samples_.Close();
  Join(preprocessStage_);
  preprocessed_.Close();
  Join(pictureStage_);
  encodings_.Close();
  Join(encoderStage_);
  Join(audioStage_);
  ThrowIfFailed();
}

// ---- the stages ----------------------------------------------------------------------------

void TFFmpeg::TPipeline::Preprocess(TPictureJob& job) {
  if (!job.Picture || !task_.OnPreprocessPicture) return;
  const std::int32_t number = task_.OnPreprocessPicture(job.Picture.get(), job.Pts);
  for (TPictureOutput& decision : job.Outputs)
    decision.PictureNumber = number;
}

void TFFmpeg::TPipeline::RunPreprocessing() {
  TPictureJob job;
  while (Pop(pictures_, job, preprocessStage_)) {
    Preprocess(job);
    if (!Push(preprocessed_, std::move(job))) throw TAborted{};
    job = TPictureJob{};
  }
}

void TFFmpeg::TPipeline::RunPictures() {
  TPictureJob job;
  while (Pop(preprocessing_ ? preprocessed_ : pictures_, job, pictureStage_)) {
    if (job.Flush) {
      QueueEncoding(*job.Flush, nullptr);
    } else {
      if (!preprocessing_) Preprocess(job);
      for (const TPictureOutput& decision : job.Outputs)
        task_.EncodePicture(decision, *job.Source, job.Picture.get());
    }
    job = TPictureJob{};
  }
}

void TFFmpeg::TPipeline::RunVideoEncoder() {
  TEncodeJob job;
  while (Pop(encodings_, job, encoderStage_)) {
    if (job.Frame)
      task_.EncodeVideoFrame(*job.Out, job.Frame.get(), std::nullopt);
    else
      task_.FlushEncoder(*job.Out);
    job = TEncodeJob{};
  }
}

void TFFmpeg::TPipeline::RunAudio() {
  TAudioJob job;
  while (Pop(samples_, job, audioStage_)) {
    TOutputStream& out = *job.Out;
    if (!job.Samples) {
      task_.FlushEncoder(out);
    } else {
      out.Audio.SetFillLimit(job.FillLimit);
      out.Audio.Write(
          job.Samples.get(), job.SyncSeconds, job.Source->IsStart,
          [&](AVFrame* frame) { task_.EncodeAudioFrame(out, frame); },
          [this](const std::string& line) { task_.Log(media::llVerbose, line); });
      out.SyncOpts = out.Audio.SyncOpts();
    }
    job = TAudioJob{};
  }
}

std::string TFFmpeg::TPipeline::TimesText() const {
  auto text = [](const char* name, const TTimes& times) {
    return Format("%s %.2f/%.2f/%.2f", name, times.Cpu, times.WaitingForWork, times.WaitingForNext);
  };
  std::string result =
      "Pipeline stages, CPU/waiting for work/waiting for a queue or the muxer (s): " +
      text("reading", reading_);
  if (preprocessStage_.Done) result += ", " + text("preprocessing", preprocessStage_.Times);
  if (pictureStage_.Done) result += ", " + text("pictures", pictureStage_.Times);
  if (encoderStage_.Done) result += ", " + text("video encoder", encoderStage_.Times);
  if (audioStage_.Done) result += ", " + text("audio", audioStage_.Times);
  return result;
}

}  // namespace engine
