#include "app/QueueDriver.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "app/AddFiles.h"
#include "app/DestinationName.h"
#include "app/Folders.h"
#include "app/TaskHooks.h"
#include "app/WorkPriority.h"
#include "editors/WatermarkRenderer.h"
#include "media/FFmpegLogger.h"
#include "platform/MainThread.h"
#include "platform/OutputFiles.h"
#include "platform/ScopeGuard.h"
#include "platform/Shell.h"
#include "profiles/EncoderLabels.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfileText.h"

namespace app {
namespace {

profiles::TSourceProperties SourcePropertiesOf(media::TAVProbe& probe) {
  profiles::TSourceProperties source;
  // A cover picture is no picture to convert: a music file with one stays
  // a music file.
  source.VideoStreamCount = probe.VideoStreamCount() - probe.AttachedPictureCount();
  media::TVideoStreamInfo video;
  if (source.VideoStreamCount > 0 && probe.GetVideoStreamInfo(-1, video)) {
    source.Width = std::max(0, video.Width);
    source.Height = std::max(0, video.Height);
    source.VideoBitRate = std::max<std::int64_t>(0, video.BitRate);
    source.PixelFormat = video.PixelFormat;
  }
  media::TAudioStreamInfo audio;
  if (probe.AudioStreamCount() > 0 && probe.GetAudioStreamInfo(-1, audio)) {
    source.SampleRate = std::max(0, audio.SampleRate);
    source.AudioBitRate = std::max<std::int64_t>(0, audio.BitRate);
  }
  return source;
}

// Temporary outputs of runs that were killed stay in the folders they wrote
// to; a run removes those of processes that are gone from its own folders.
void RemoveAbandonedOutputs(const std::vector<std::string>& destinations) {
  std::vector<std::string> folders;
  for (const std::string& destination : destinations)
    if (const std::string folder = platform::FolderOf(destination);
        std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  for (const std::string& folder : folders)
    for (const std::string& removed : platform::RemoveAbandonedTemporaryOutputs(folder))
      media::FFLogger().Log(nullptr, media::llWarning,
                            "removed " + removed + ", left unfinished by a run that was ended");
}

// The media time a task converts: the trim's length, else what follows the
// trim's start in the file; 0 when the file does not tell its duration.
std::int64_t ExpectedLength(media::TAVProbe& probe, const TlvFilesRecord& record) {
  if (record.TrimLength > 0) return record.TrimLength;
  media::TFileStreamInfo file;
  if (!probe.GetFileStreamInfo(file) || file.Duration <= 0) return 0;
  return std::max<std::int64_t>(0, file.Duration - std::max<std::int64_t>(0, record.TrimStart));
}

}  // namespace

bool NeedsCustomHook(const TlvFilesRecord& record) {
  return editors::TWatermarkRenderer::NeedsHook(EffectsOf(record), WatermarkItemsOf(record));
}

int ProgressPercent(std::int64_t current, std::int64_t total) {
  if (total <= 0 || current <= 0) return 0;
  const std::int64_t percent = current * 100 / total;
  return static_cast<int>(std::min<std::int64_t>(percent, 99));
}

std::string ShortFileLabel(const std::string& caption) {
  if (caption.size() < 51) return caption;
  const std::size_t dot = caption.rfind('.');
  const std::size_t slash = caption.rfind('/');
  const std::string extension =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string()
                                                                              : caption.substr(dot);
  return caption.substr(0, 44) + ".." + extension;
}

TQueueDriver::TQueueDriver(TSourceList& list, engine::TZAravoZER& encoder,
                           profiles::TProfileFiles& files, profiles::UserPrompts& prompts)
    : list_(list),
      encoder_(encoder),
      files_(files),
      prompts_(prompts),
      hooks_(std::make_unique<TTaskHooks>()) {
  encoder_.SetPreview(true);
  encoder_.SetPreviewBitmap(true);
  encoder_.OnCustomHookWork = [this](engine::TZAravoZER* sender, engine::PHookInfo info,
                                     platform::BitmapWork& work) {
    EncoderCustomHookWork(sender, info, work);
  };
  encoder_.OnPreviewBitmap = [this](engine::TZAravoZER* sender, const engine::TPreviewInfo& info) {
    EncoderPreviewBitmap(sender, info);
  };
  encoder_.OnProgress = [this](engine::TZAravoZER* sender, engine::PProgressInfo info) {
    EncoderProgress(sender, info);
  };
  encoder_.OnTerminate = [this](engine::TZAravoZER* sender, const engine::TTerminateInfo& info) {
    EncoderTerminate(sender, info);
  };
}

TQueueDriver::~TQueueDriver() {
  StopRunAndWait();
  encoder_.OnCustomHookWork = nullptr;
  encoder_.OnPreviewBitmap = nullptr;
  encoder_.OnProgress = nullptr;
  encoder_.OnTerminate = nullptr;
  queueRows_.clear();
  destinations_ = std::make_shared<std::vector<std::string>>();
}

void TQueueDriver::SetPriority() {
  // A value outside the table leaves the threads' priority as it was.
  if (const auto priority = ThreadPriorityForSetting(files_.Settings.ReadInteger(
          profiles::kSettingsSection, "priority", kDefaultWorkPriority)))
    encoder_.SetThreadPriority(*priority);
}

TProfileNaming TQueueDriver::Naming() const {
  return ReadProfileNaming(files_, choices_.ProfileCode);
}

std::string TQueueDriver::OutputFolder() const {
  return choices_.OutputFolder ? *choices_.OutputFolder : ReadOutputFolder(files_.Settings);
}

bool TQueueDriver::btnStartClick() {
  SetPriority();
  queueRows_.clear();
  // A new list: the naming of the last run's tasks keeps its own.
  destinations_ = std::make_shared<std::vector<std::string>>();
  outputNaming_.reset();
  results_.clear();
  lengths_.clear();
  unqueued_.clear();
  runningTasks_.clear();
  shownTask_ = -1;
  userPicked_ = false;
  stopRequested_ = false;
  if (list_.CheckedCount() == 0) {
    prompts_.ShowMessage(profiles::kWarningCaption, kNoCheckedRowText);
    return false;
  }
  // Each run starts without a picture: the last run's one is no frame of it.
  previews_.clear();
  endedPicture_ = platform::Bitmap24();
  if (OnStopPreview) OnStopPreview();
  encoder_.ClearTasks();
  hooks_->Clear();

  // The profile and the folder are those of the moment of Start.
  TProfileNaming naming;
  std::string folder;
  std::string setupError;
  try {
    naming = Naming();
    folder = OutputFolder();
  } catch (const std::exception& error) {
    setupError = error.what();
  }
  // A profile that copies the streams decodes no picture: its run has none
  // to show, and the engine refuses a copied stream with previews on.
  const bool copiesStreams =
      setupError.empty() && profiles::TrimBlanks(files_.ProfileValue(
                                naming.Code, "paraVideoEncoder", "")) == profiles::kStreamCopy;
  encoder_.SetPreview(!copiesStreams);
  encoder_.SetPreviewBitmap(!copiesStreams);
  {
    // The queued tasks hold no file open until they run: a list of any length
    // needs the files of the tasks running at once.
    // Each file is probed once here (QueueRow), so the encoder need not open
    // it again to check it.
    const bool openedOnStart = encoder_.OpenOnStart();
    const bool checkedOnAdd = encoder_.CheckInputOnAdd();
    encoder_.SetOpenOnStart(true);
    encoder_.SetCheckInputOnAdd(false);
    platform::ScopeGuard restoreOpening([&] {
      encoder_.SetOpenOnStart(openedOnStart);
      encoder_.SetCheckInputOnAdd(checkedOnAdd);
    });
    for (int row = 0; row < list_.RowCount(); ++row) {
      if (!list_.Checked(row)) continue;
      // A reason of an earlier run is no reason of this one.
      list_.SetErrorText(row, std::string());
      const bool queued = setupError.empty() ? TryQueueRow(row, naming, folder)
                                             : (unqueued_.push_back({row, setupError}), false);
      if (!queued) {
        list_.SetCell(row, colProgress, kFailedCellText);
        list_.SetErrorText(row, unqueued_.back().Reason);
      }
    }
  }
  if (queueRows_.empty()) return false;
  RemoveAbandonedOutputs(*destinations_);
  results_.assign(queueRows_.size(), TTaskResult{});
  runOpen_ = true;
  if (OnRunChanged) OnRunChanged();

  if (view_ != nullptr)
    view_->ShowRun(*this);
  else
    StartRun();
  return true;
}

bool TQueueDriver::TryQueueRow(int row, const TProfileNaming& naming, std::string& folder) {
  // Whatever fails while one file is prepared (a probe, a profile value, the
  // option builder, the engine's task list) fails that file only.
  try {
    return QueueRow(row, naming, folder);
  } catch (const std::exception& error) {
    unqueued_.push_back({row, error.what()});
  } catch (...) {
    unqueued_.push_back({row, "an unknown error occurred while the file was prepared"});
  }
  // Task i stays the i-th queued row: a task added for this row goes again.
  while (encoder_.TasksCount() > static_cast<int>(queueRows_.size()))
    encoder_.RemoveTask(encoder_.TasksCount() - 1);
  return false;
}

bool TQueueDriver::QueueRow(int row, const TProfileNaming& naming, std::string& folder) {
  TlvFilesRecord& record = *list_.Record(row);
  const std::string& caption = list_.Caption(row);

  engine::TInputOptions input;
  engine::InitInputOptions(input);
  input.FileName = caption;
  media::TAVProbe& probe = encoder_.Probe();
  // A file that cannot be opened any more is left out of the run instead of
  // becoming a task that is bound to fail.
  if (!probe.LoadFile(caption)) {
    unqueued_.push_back({row, "cannot be opened: " + probe.LastErrorMessage()});
    return false;
  }
  platform::ScopeGuard closeProbe([&probe] { probe.Close(); });
  if (record.TrimStart >= 0) input.StartTime = record.TrimStart;

  // A profile that neither the user's nor the shipped settings complete
  // would drop a stream and still pass for a conversion: the file fails.
  if (std::string missing = profiles::MissingProfileSettings(files_, naming.Code);
      !missing.empty()) {
    unqueued_.push_back({row, std::move(missing)});
    return false;
  }
  folder = EnsureOutputFolder(folder, files_.Settings, prompts_);
  const std::string destination =
      FreeDestinationName(folder, probe.FileName(), "." + naming.FileExt, *destinations_);
  record.ZoomMode = naming.ZoomMode;

  engine::TOutputOptions output;
  engine::InitOutputOptions(output);
  output.FileName = destination;
  if (record.CropTop > 0 || record.CropBottom > 0 || record.CropLeft > 0 || record.CropRight > 0) {
    output.CropTop = record.CropTop;
    output.CropBottom = record.CropBottom;
    output.CropLeft = record.CropLeft;
    output.CropRight = record.CropRight;
  }
  if (record.TrimLength > 0) output.Duration = record.TrimLength;

  const profiles::TJobFitting fitting{record.ZoomMode, record.CropTop, record.CropLeft,
                                      record.CropBottom, record.CropRight};
  profiles::BuildConversionOptions(fitting, naming.Code, output, SourcePropertiesOf(probe), input,
                                   files_, prompts_);
  // Effects and watermarks are drawn on decoded pictures, which a profile
  // that copies the streams never has.
  if (output.VideoCodec == profiles::kStreamCopy && NeedsCustomHook(record))
    throw std::runtime_error(
        "the profile copies the streams without re-encoding, so the picture effects and "
        "watermarks of this file cannot be applied; remove them or choose a profile that "
        "converts");

  const int task = encoder_.AddTask(input.FileName, &input);
  if (task < 0) {
    unqueued_.push_back({row, "cannot be opened: " + encoder_.LastErrorMessage()});
    return false;
  }
  output.CustomHook = NeedsCustomHook(record);
  // The name was free at Start; when another program takes it before the
  // output is finished, the output takes the next free name of the rule
  // instead of replacing that file.
  output.KeepExistingFiles = true;
  if (!outputNaming_ || outputNaming_->Folder != folder ||
      outputNaming_->Extension != "." + naming.FileExt)
    outputNaming_ =
        std::make_shared<const TOutputNaming>(TOutputNaming{folder, "." + naming.FileExt});
  // The rule takes the source's file name only: a queued task keeps no more.
  output.NextFreeName = [names = destinations_, outputs = outputNaming_,
                         source = FileNamePart(probe.FileName())](const std::string& taken) {
    std::vector<std::string> reserved = *names;
    reserved.push_back(taken);
    return FreeDestinationName(outputs->Folder, source, outputs->Extension, reserved);
  };
  if (!encoder_.SetOutputFile(task, destination, &output)) {
    unqueued_.push_back({row, encoder_.LastErrorMessage()});
    encoder_.RemoveTask(task);
    return false;
  }
  if (output.CustomHook) hooks_->Prepare(task, record);
  destinations_->push_back(destination);
  queueRows_.push_back(row);
  lengths_.push_back(ExpectedLength(probe, record));
  return true;
}

void TQueueDriver::StartRun() {
  running_ = true;
  encoder_.StartTask(threadCount_);
}

void TQueueDriver::StopRun() {
  if (running_) stopRequested_ = true;
  encoder_.StopTask(true);
}

void TQueueDriver::StopRunAndWait() {
  if (!running_) return;
  StopRun();
  // The ends of the tasks and of the run may still be on their way to the
  // main thread (stopping does not wait for a handler that a worker waits
  // for): their steps run here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (running_ && std::chrono::steady_clock::now() < deadline)
    platform::MainThread::processPendingFor(std::chrono::milliseconds(20));
}

void TQueueDriver::btnOpenClick() {
  const std::string folder = OutputFolder();
  if (folder.size() > 2) platform::openInFileManager(folder);
}

void TQueueDriver::ShutDownComputer() {
  if (OnPowerOff)
    OnPowerOff();
  else
    platform::powerOff();
}

int TQueueDriver::RowOfTask(int taskIndex) const {
  if (taskIndex < 0 || taskIndex >= static_cast<int>(queueRows_.size())) return -1;
  return queueRows_[static_cast<std::size_t>(taskIndex)];
}

bool TQueueDriver::AllConverted() const {
  if (stopRequested_ || !unqueued_.empty() || results_.empty()) return false;
  return std::all_of(results_.begin(), results_.end(),
                     [](const TTaskResult& r) { return r.Outcome == TTaskOutcome::Done; });
}

std::string TQueueDriver::TaskCaption(int taskIndex) const {
  const int row = RowOfTask(taskIndex);
  return row >= 0 && row < list_.RowCount() ? list_.Caption(row) : std::string();
}

bool TQueueDriver::ShowTask(int taskIndex) {
  if (runningTasks_.count(taskIndex) == 0) return false;
  shownTask_ = taskIndex;
  userPicked_ = true;
  return true;
}

const platform::Bitmap24& TQueueDriver::LastPreviewBitmap() const {
  const auto shown = previews_.find(shownTask_);
  return shown == previews_.end() ? endedPicture_ : shown->second;
}

void TQueueDriver::TaskStarted(int taskIndex) {
  if (taskIndex < 0 || taskIndex >= static_cast<int>(results_.size()) ||
      results_[static_cast<std::size_t>(taskIndex)].Outcome != TTaskOutcome::Pending)
    return;
  runningTasks_.insert(taskIndex);
  // Until the user picks one, the first running task of the run is shown.
  if (!userPicked_) shownTask_ = *runningTasks_.begin();
}

void TQueueDriver::EncoderProgress(engine::TZAravoZER*, engine::PProgressInfo info) {
  const int row = RowOfTask(info->TaskIndex);
  if (row < 0 || row >= list_.RowCount()) return;
  TaskStarted(info->TaskIndex);
  const int percent = ProgressPercent(info->CurrentDuration, info->TotalDuration);
  list_.SetCell(row, colProgress, std::to_string(percent) + "%");
  if (view_ == nullptr) return;
  // Each report reaches the view; the bar and the labels follow the shown task.
  view_->TaskProgress(row, *info);
  if (info->TaskIndex != shownTask_) return;
  view_->SetBarPosition(percent);
  TProgressLabels labels;
  labels.Time = std::to_string(info->CurrentDuration / 1000000) + " Second";
  labels.Length =
      std::to_string(std::max<std::int64_t>(0, info->TotalDuration) / 1000000) + " Second";
  labels.Size = std::to_string(info->TotalSize / 1000) + " kb";
  labels.Progress =
      "[" + std::to_string(info->TaskIndex + 1) + "/" + std::to_string(encoder_.TasksCount()) + "]";
  labels.File = ShortFileLabel(list_.Caption(row));
  view_->SetLabels(labels);
}

void TQueueDriver::EncoderPreviewBitmap(engine::TZAravoZER*, const engine::TPreviewInfo& info) {
  if (info.Bitmap == nullptr || info.Bitmap->width() <= 0 || info.Bitmap->height() <= 0) return;
  if (RowOfTask(info.TaskIndex) >= 0) {
    TaskStarted(info.TaskIndex);
    // A task that ended keeps no picture (a late frame may follow its end).
    if (runningTasks_.count(info.TaskIndex) != 0) previews_[info.TaskIndex] = *info.Bitmap;
  } else if (runningTasks_.empty()) {
    // A picture of no task of a run (the encoder used on its own): it is
    // the one on show.
    endedPicture_ = *info.Bitmap;
  }
}

void TQueueDriver::EncoderTerminate(engine::TZAravoZER*, const engine::TTerminateInfo& info) {
  // The encoder hands its terminations over one at a time in the order they
  // happened; running each in the main thread before taking the next keeps
  // that order.
  platform::MainThread::invokeSync([this, info] { TerminateInMainThread(info); });
}

void TQueueDriver::TerminateInMainThread(const engine::TTerminateInfo& info) {
  if (info.TaskIndex < 0)
    RunEndedInMainThread();
  else
    TaskEndedInMainThread(info);
}

void TQueueDriver::TaskEndedInMainThread(const engine::TTerminateInfo& info) {
  const int row = RowOfTask(info.TaskIndex);
  if (row < 0) return;
  TTaskResult& result = results_[static_cast<std::size_t>(info.TaskIndex)];
  // The name the engine gave the output: the one chosen at Start, or the
  // next free one when another file took it meanwhile.
  std::string written;
  if (!info.OutputNames.empty()) written = info.OutputNames.front();
  std::string& destination = (*destinations_)[static_cast<std::size_t>(info.TaskIndex)];
  if (!written.empty() && written != destination) {
    // The tasks that still hold the list keep reading the names of Start.
    if (destinations_.use_count() > 1) {
      destinations_ = std::make_shared<std::vector<std::string>>(*destinations_);
      (*destinations_)[static_cast<std::size_t>(info.TaskIndex)] = written;
    } else {
      destination = written;
    }
  }
  if (info.Finished) {
    result.Outcome = TTaskOutcome::Done;
  } else if (info.Exception) {
    result.Outcome = TTaskOutcome::Failed;
    result.Reason = info.ExceptionMsg;
  } else {
    // Stopped: a file cut short is not a converted file. Only the file the
    // engine wrote goes, never one of that name made by someone else.
    result.Outcome = TTaskOutcome::Cancelled;
    std::error_code error;
    if (info.Started && !written.empty() && std::filesystem::is_regular_file(written, error))
      result.OutputRemoved = std::filesystem::remove(written, error);
  }
  if (row < list_.RowCount()) {
    switch (result.Outcome) {
      case TTaskOutcome::Done:
        list_.SetCell(row, colProgress, "100%");
        list_.SetCell(row, colDestination,
                      FileNamePart((*destinations_)[static_cast<std::size_t>(info.TaskIndex)]));
        list_.Record(row)->DestFile = (*destinations_)[static_cast<std::size_t>(info.TaskIndex)];
        list_.SetErrorText(row, std::string());
        break;
      case TTaskOutcome::Failed:
        list_.SetCell(row, colProgress, kFailedCellText);
        list_.SetErrorText(row, result.Reason);
        break;
      case TTaskOutcome::Cancelled:
        list_.SetCell(row, colProgress, kCancelledCellText);
        list_.SetErrorText(row, std::string());
        break;
      case TTaskOutcome::Pending:
        break;
    }
  }
  const bool wasShown = info.TaskIndex == shownTask_;
  runningTasks_.erase(info.TaskIndex);
  if (const auto picture = previews_.find(info.TaskIndex); picture != previews_.end()) {
    if (wasShown) endedPicture_ = std::move(picture->second);
    previews_.erase(picture);
  }
  if (wasShown) {
    shownTask_ = runningTasks_.empty() ? -1 : *runningTasks_.begin();
    userPicked_ = false;
  }
  if (OnRunChanged) OnRunChanged();
  if (view_ != nullptr) {
    if (info.Finished && (wasShown || runningTasks_.empty())) view_->SetBarPosition(100);
    view_->TaskEnded(row, info);
  }
}

void TQueueDriver::RunEndedInMainThread() {
  running_ = false;
  runOpen_ = false;
  runningTasks_.clear();
  shownTask_ = -1;
  if (OnRunChanged) OnRunChanged();
  // The completion actions follow the end of the run, when its last task
  // finished and nobody stopped the run.
  const bool completed =
      !stopRequested_ && !results_.empty() && results_.back().Outcome == TTaskOutcome::Done;
  const bool openFolder = completed && view_ != nullptr && view_->OpenFolderAfterConversion();
  const bool powerOff = completed && view_ != nullptr && view_->ShutDownAfterConversion();
  encoder_.ClearTasks();
  hooks_->Clear();
  if (view_ != nullptr) view_->CloseRun();
  if (OnRunEnded) OnRunEnded();
  if (openFolder) btnOpenClick();
  if (powerOff) ShutDownComputer();
}

void TQueueDriver::EncoderCustomHookWork(engine::TZAravoZER*, engine::PHookInfo info,
                                         platform::BitmapWork& work) {
  hooks_->Describe(*info, work);
}

}  // namespace app
