/*
 * Builds destination paths for converted files and makes sure their folder exists.
 * FreeDestinationName tries the source's base name with "_(new)", then "_(new_1)", "_(new_2)" and
 * so on until a name is neither on disk nor reserved. MakeDestinationName first passes the
 * configured folder through EnsureOutputFolder, which warns, creates and stores the default folder
 * when the configured one cannot be made.
 */
#include "app/DestinationName.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/Folders.h"
#include "platform/Paths.h"
#include "profiles/OptionBuilder.h"
#include "profiles/ProfileList.h"

namespace app {
namespace {

bool CreateFolder(const std::string& folder) {
  // An empty folder counts as not created, so EnsureOutputFolder falls back for it.
  if (folder.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The error code is ignored; success is judged by whether the folder exists afterwards, so a
  // folder made meanwhile by another process also counts.
  return platform::directoryExists(folder);
}

// Anything under that name counts, a dangling link included: it is never replaced.
bool NameTaken(const std::string& path, const std::vector<std::string>& reserved) {
  std::error_code error;
  // symlink_status does not follow links, so a link to a missing target still counts as taken.
  if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found)
    return true;
  return std::find(reserved.begin(), reserved.end(), path) != reserved.end();
}

std::string NameWithoutExtension(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  // A leading point keeps the whole name, so ".hidden" stays as it is, while "clip.v1.avi" becomes
  // "clip.v1".
  if (dot == std::string::npos || dot == 0) return fileName;
  return fileName.substr(0, dot);
}

}  // namespace

std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string EnsureOutputFolder(const std::string& folder, profiles::IniFile& settings,
                               profiles::UserPrompts& prompts) {
  if (platform::directoryExists(folder) || CreateFolder(folder)) return folder;
  const std::string fallback = DefaultOutputFolder();
  // The missing blank after ".It" is part of the program's fixed text.
  prompts.ShowMessage(profiles::kWarningCaption, "Cannot create output directory:" + folder +
                                                     ".It will create default directory " +
                                                     fallback + "!");
  CreateFolder(fallback);
  profiles::LogIfNotWritten(
      settings.WriteString(profiles::kSettingsSection, kOutputFolderKey, fallback), settings,
      kOutputFolderKey);
  return fallback;
}

std::string FreeDestinationName(const std::string& folder, const std::string& sourceFile,
                                const std::string& extensionText,
                                const std::vector<std::string>& reserved) {
  const std::string base =
      platform::withTrailingSeparator(folder) + NameWithoutExtension(FileNamePart(sourceFile));
  std::string candidate = base + "_(new)" + extensionText;
  // With /out/clip_(new).mp4 on disk and /out/clip_(new_1).mp4 reserved, the loop returns
  // /out/clip_(new_2).mp4.
  for (int n = 1; NameTaken(candidate, reserved); ++n)
    candidate = base + "_(new_" + std::to_string(n) + ")" + extensionText;
  return candidate;
}

std::string MakeDestinationName(const std::string& sourceFile, const std::string& extensionText,
                                profiles::IniFile& settings, profiles::UserPrompts& prompts,
                                const std::vector<std::string>& reserved) {
  const std::string folder = EnsureOutputFolder(ReadOutputFolder(settings), settings, prompts);
  return FreeDestinationName(folder, sourceFile, extensionText, reserved);
}

}  // namespace app
