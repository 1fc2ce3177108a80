#pragma once

// Adding files to the source list: every file is opened and probed through a
// temporary task of the encoder component, and gets a row with its length, a
// destination name and a fresh job record.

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

// Adds the paths in their order: folders and paths that are already a row's
// caption (exact comparison) are skipped, so are files the engine cannot
// open. The profile's "FileExt" and "parazoom" are read once. Selects and
// focuses the first row when a row was added. The component's task list is
// cleared.
TAddFilesResult AddFilesToList(TSourceList& list, engine::TZAravoZER& encoder,
                               profiles::TProfileFiles& files, profiles::UserPrompts& prompts,
                               const std::vector<std::string>& paths);

// The current profile's settings read when files are added and at Start.
struct TProfileNaming {
  int Code = 1;
  std::string FileExt;   // catalogue "FileExt", default "mp4"
  std::string ZoomMode;  // settings "parazoom" (else the shipped settings'), default "lbox"
};
TProfileNaming ReadProfileNaming(const profiles::TProfileFiles& files);

}  // namespace app
