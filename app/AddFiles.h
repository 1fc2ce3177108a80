#pragma once

// Adding files to the source list: every file is opened and probed through a
// temporary task of an encoder component, and gets a row with its length, a
// destination name and a fresh job record. Probing and appending are two
// steps, so that the probing can run on a worker while the list stays in the
// main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/SourceList.h"
#include "engine/component/ZAravoZER.h"
#include "profiles/OptionBuilder.h"
#include "profiles/UserPrompts.h"

namespace app {

struct TSkippedFile {
  std::string Path;
  std::string Reason;  // e.g. "is a folder", "cannot be opened: ..."
};

struct TAddFilesResult {
  // False when the codec libraries could not be loaded; nothing was added and
  // LibraryError holds the loader's text.
  bool LibrariesLoaded = true;
  std::string LibraryError;
  std::vector<int> AddedRows;
  std::vector<TSkippedFile> Skipped;  // in the order of the paths given
};

// The current profile's settings read when files are added and at Start.
struct TProfileNaming {
  int Code = 1;
  std::string FileExt;   // catalogue "FileExt", default "mp4"
  std::string ZoomMode;  // settings "parazoom" (else the shipped settings'), default "lbox"
};
// The naming values of profile `code`, or of the settings file's current
// profile when no code is given.
TProfileNaming ReadProfileNaming(const profiles::TProfileFiles& files,
                                 std::optional<int> code = std::nullopt);

// One file probed for the list.
struct TProbedFile {
  std::string Path;
  bool Opened = false;
  std::string Reason;         // why it was not opened
  std::int64_t Duration = 0;  // microseconds, 0 when unknown
  // The codec libraries could not be loaded (Reason holds the loader's text).
  bool LibrariesMissing = false;
};

// Opens and probes one file through a temporary task of `encoder` (which is
// left with an empty task list). Folders, pipes, devices and sockets are
// refused without being opened: opening a pipe would wait for a writer.
// Safe on any thread that owns `encoder`.
TProbedFile ProbeForList(engine::TZAravoZER& encoder, const std::string& path);

// Appends a row for a probed file unless a row of that caption exists
// (exact comparison). The destination cell shows the name a run would write
// into `folder` with the profile's extension; nothing is created. Returns
// the row, or -1 with `skipped` filled.
int AppendProbedFile(TSourceList& list, const TProbedFile& file, const TProfileNaming& naming,
                     const std::string& folder, TSkippedFile& skipped);

// Adds the paths in their order (probing in the calling thread): folders and
// paths that are already a row's caption (exact comparison) are skipped, so
// are files the engine cannot open. The profile's "FileExt" and "parazoom"
// are read once. Selects and focuses the first row when a row was added. The
// component's task list is cleared.
TAddFilesResult AddFilesToList(TSourceList& list, engine::TZAravoZER& encoder,
                               profiles::TProfileFiles& files, profiles::UserPrompts& prompts,
                               const std::vector<std::string>& paths,
                               const TProfileNaming* naming = nullptr,
                               const std::string* folder = nullptr);

// The name a run would give the row's output now: the folder, the source's
// name, "_(new)" or the first free "_(new_N)" and "." + the extension,
// skipping names on disk and those in `reserved`. Creates nothing.
std::string PlannedDestination(const std::string& folder, const std::string& sourceFile,
                               const std::string& fileExt,
                               const std::vector<std::string>& reserved);

// Rewrites every row's destination cell (and its record's DestFile) with the
// names a run would write now, the checked rows in list order sharing the
// names among themselves as a run does.
void RefreshDestinations(TSourceList& list, const std::string& folder, const std::string& fileExt);

}  // namespace app
