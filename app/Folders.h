#pragma once

// The output and snapshot folders: the start-up check, the rules applied to
// a folder the user chose, and the refusal of read-only disc mounts.

#include <string>

#include "profiles/IniFile.h"
#include "profiles/UserPrompts.h"

namespace app {

inline constexpr const char* kOutputFolderKey = "OutPutDir";
inline constexpr const char* kSnapshotFolderKey = "SnapOutPutDir";

// The fixed default output and snapshot folder: "morvane" in the user's home
// folder.
std::string DefaultOutputFolder();
// "settings"/"OutPutDir", the default folder when the key is missing.
std::string ReadOutputFolder(const profiles::IniFile& settings);
// The folder put in place of one that cannot be written: also $HOME/morvane
// (the home folder plays the part of the user profile).
std::string FallbackFolder();

// Reads the folder setting (default DefaultOutputFolder()); when the folder cannot
// be written, stores the fallback folder in the key, silently and without
// creating it. Returns the folder now stored.
std::string CheckFolderAtStart(profiles::IniFile& settings, const std::string& key);

enum class TChooseOutcome {
  Unchanged,  // cancelled, or the folder shown already
  Invalid,    // too short to be a folder; nothing stored
  Stored,     // the chosen folder was stored
  Fallback,   // not writable: the fallback folder was stored
};
struct TChooseResult {
  TChooseOutcome Outcome = TChooseOutcome::Unchanged;
  std::string Path;  // the path stored (Stored, Fallback)
};

// The rules for a folder the chooser returned: `chosen` is empty when the
// user cancelled, `shown` is the text of the field that shows the setting.
// Messages go to `prompts` with the caption "Warning".
TChooseResult ApplyChosenFolder(profiles::IniFile& settings, const std::string& key,
                                const std::string& chosen, const std::string& shown,
                                profiles::UserPrompts& prompts);

// The chooser's refusal of folders on read-only disc mounts.
inline constexpr const char* kDiscFolderMessage =
    "Output folder cannot be located in CD-ROM.Please select another folder.";  // the program's
                                                                                // fixed text
// True when the folder lies on a mount of type iso9660 or udf according to
// the mount table `mountsFile` (the deepest mount point containing it wins).
bool IsOnDiscMount(const std::string& folder, const std::string& mountsFile = "/proc/self/mounts");

}  // namespace app
