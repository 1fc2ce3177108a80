/*
 * Turns file paths into source-list rows in two steps. ProbeForList opens a path through a
 * temporary encoder task to learn whether it opens and how long it is. AppendProbedFile builds the
 * row, its job record and a planned destination name from that result. AddFilesToList loads the
 * codec libraries, reads the profile naming and output folder once, and runs both steps for each
 * path on the calling thread.
 */
#include "app/AddFiles.h"

#include <memory>

#include "app/DestinationName.h"
#include "app/Folders.h"
#include "media/FFmpegLoader.h"
#include "platform/FileKind.h"
#include "platform/Paths.h"
#include "profiles/ProfileList.h"

namespace app {

TProfileNaming ReadProfileNaming(const profiles::TProfileFiles& files, std::optional<int> code) {
  TProfileNaming naming;
  // An explicit code wins, otherwise the settings file's current profile is used; the extension
  // comes from that code's catalogue section.
  naming.Code = code ? *code : profiles::ReadCurrentProfile(files.Settings).Code;
  const std::string section = profiles::ProfileSection(naming.Code);
  naming.FileExt = files.Catalogue.ReadString(section, "FileExt", "mp4");
  naming.ZoomMode = files.ProfileValue(naming.Code, "parazoom", "lbox");
  return naming;
}

TProbedFile ProbeForList(engine::TZAravoZER& encoder, const std::string& path) {
  TProbedFile file;
  file.Path = path;
  // NotARegularFile gives empty text for a regular file; any other text becomes the reason and the
  // file comes back unopened, with the encoder untouched.
  if (file.Reason = platform::NotARegularFile(path); !file.Reason.empty()) return file;
  encoder.ClearTasks();
  engine::TInputOptions input;
  engine::InitInputOptions(input);
  input.FileName = path;
  const int task = encoder.AddTask(path, &input);
  if (task < 0) {
    file.Reason = "cannot be opened: " + encoder.LastErrorMessage();
    return file;
  }
  // Duration stays 0 when the task has no probe, the stream info fails or the file states no
  // positive length.
  if (media::TAVProbe* probe = encoder.AVProbe(task, 0)) {
    media::TFileStreamInfo info;
    if (probe->GetFileStreamInfo(info) && info.Duration > 0) file.Duration = info.Duration;
  }
  file.Opened = true;
  // Removing the task and clearing again leaves the encoder empty for the next path.
  encoder.RemoveTask(task);
  encoder.ClearTasks();
  return file;
}

int AppendProbedFile(TSourceList& list, const TProbedFile& file, const TProfileNaming& naming,
                     const std::string& folder, TSkippedFile& skipped) {
  skipped = {file.Path, file.Reason};
  if (!file.Opened) return -1;
  if (list.IndexOfCaption(file.Path) >= 0) {
    skipped.Reason = "is already in the list";
    return -1;
  }
  // Only checked rows reserve their destination, so a new row is never planned onto a name a
  // checked row will write.
  std::vector<std::string> reserved;
  for (int row = 0; row < list.RowCount(); ++row)
    if (list.Checked(row)) reserved.push_back(list.Record(row)->DestFile);
  const std::string destination = PlannedDestination(folder, file.Path, naming.FileExt, reserved);
  // Microseconds are truncated to whole seconds, so 125500000 becomes 125, and that text fills
  // both length cells.
  const std::int32_t seconds = static_cast<std::int32_t>(file.Duration / 1000000);
  auto record = std::make_unique<TlvFilesRecord>();
  record->SourceFile = file.Path;
  record->DestFile = destination;
  record->SourceLength = seconds;
  record->ZoomMode = naming.ZoomMode;
  const std::string length = std::to_string(seconds);
  const int row =
      list.AppendRow(file.Path, length, length, FileNamePart(destination), std::move(record));
  list.Select(0);
  return row;
}

TAddFilesResult AddFilesToList(TSourceList& list, engine::TZAravoZER& encoder,
                               profiles::TProfileFiles& files, profiles::UserPrompts& prompts,
                               const std::vector<std::string>& paths, const TProfileNaming* naming,
                               const std::string* folder) {
  (void)prompts;
  TAddFilesResult result;
  // Without the libraries nothing is probed and no path is reported as skipped.
  if (!encoder.LoadCodecLibraries(media::DefaultLibraryFolder())) {
    result.LibrariesLoaded = false;
    result.LibraryError = encoder.LastErrorMessage();
    return result;
  }
  encoder.ClearTasks();
  const TProfileNaming current = naming ? *naming : ReadProfileNaming(files);
  const std::string outputFolder = folder ? *folder : ReadOutputFolder(files.Settings);
  for (const std::string& path : paths) {
    TSkippedFile skipped;
    const int row =
        AppendProbedFile(list, ProbeForList(encoder, path), current, outputFolder, skipped);
    if (row >= 0)
      result.AddedRows.push_back(row);
    else
      result.Skipped.push_back(skipped);
  }
  return result;
}

std::string PlannedDestination(const std::string& folder, const std::string& sourceFile,
                               const std::string& fileExt,
                               const std::vector<std::string>& reserved) {
  return FreeDestinationName(folder, sourceFile, "." + fileExt, reserved);
}

void RefreshDestinations(TSourceList& list, const std::string& folder, const std::string& fileExt) {
  std::vector<std::string> reserved;
  // Rows are visited in list order and only checked rows add to reserved. Two checked rows whose
  // sources are both named clip.avi get clip_(new).mp4 and clip_(new_1).mp4, while an unchecked
  // row may share a name with a later checked row.
  for (int row = 0; row < list.RowCount(); ++row) {
    TlvFilesRecord& record = *list.Record(row);
    record.DestFile = PlannedDestination(folder, list.Caption(row), fileExt, reserved);
    if (list.Checked(row)) reserved.push_back(record.DestFile);
    list.SetCell(row, colDestination, FileNamePart(record.DestFile));
  }
}

}  // namespace app
