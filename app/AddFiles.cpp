#include "app/AddFiles.h"

#include <memory>

#include "app/DestinationName.h"
#include "media/FFmpegLoader.h"
#include "platform/Paths.h"
#include "profiles/ProfileList.h"

namespace app {

TProfileNaming ReadProfileNaming(const profiles::TProfileFiles& files) {
  TProfileNaming naming;
  naming.Code = files.Settings.ReadInteger(profiles::kSettingsSection, "FormatCode",
                                           profiles::kDefaultFormatCode);
  const std::string section = profiles::ProfileSection(naming.Code);
  naming.FileExt = files.Catalogue.ReadString(section, "FileExt", "mp4");
  naming.ZoomMode = files.ProfileValue(naming.Code, "parazoom", "lbox");
  return naming;
}

TAddFilesResult AddFilesToList(TSourceList& list, engine::TZAravoZER& encoder,
                               profiles::TProfileFiles& files, profiles::UserPrompts& prompts,
                               const std::vector<std::string>& paths) {
  TAddFilesResult result;
  if (!encoder.LoadCodecLibraries(media::DefaultLibraryFolder())) {
    result.LibrariesLoaded = false;
    result.LibraryError = encoder.LastErrorMessage();
    return result;
  }
  encoder.ClearTasks();
  const TProfileNaming naming = ReadProfileNaming(files);
  const std::string displayExtension = "_ipod." + naming.FileExt;

  for (const std::string& path : paths) {
    if (platform::directoryExists(path)) {
      result.Skipped.push_back({path, "is a folder"});
      continue;
    }
    if (list.IndexOfCaption(path) >= 0) {
      result.Skipped.push_back({path, "is already in the list"});
      continue;
    }
    const std::string destination =
        MakeDestinationName(path, displayExtension, files.Settings, prompts);
    engine::TInputOptions input;
    engine::InitInputOptions(input);
    input.FileName = path;
    const int task = encoder.AddTask(path, &input);
    if (task < 0) {
      result.Skipped.push_back({path, "cannot be opened: " + encoder.LastErrorMessage()});
      continue;
    }
    std::int64_t duration = 0;
    if (media::TAVProbe* probe = encoder.AVProbe(task, 0)) {
      media::TFileStreamInfo info;
      if (probe->GetFileStreamInfo(info) && info.Duration > 0) duration = info.Duration;
    }
    const std::int32_t seconds = static_cast<std::int32_t>(duration / 1000000);

    auto record = std::make_unique<TlvFilesRecord>();
    record->SourceFile = path;
    record->DestFile = destination;
    record->SourceLength = seconds;
    record->ZoomMode = naming.ZoomMode;
    const std::string length = std::to_string(seconds);
    result.AddedRows.push_back(
        list.AppendRow(path, length, length, FileNamePart(destination), std::move(record)));

    encoder.RemoveTask(task);
    encoder.ClearTasks();
    list.Select(0);
  }
  return result;
}

}  // namespace app
