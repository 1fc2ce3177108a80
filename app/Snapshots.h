#pragma once

// Snapshot pictures: the full-size and the small picture written as BMP and
// JPEG files with fixed names into the snapshot folder, as the settings ask.

#include <string>
#include <vector>

#include "platform/Bitmap24.h"
#include "profiles/IniFile.h"
#include "profiles/UserPrompts.h"

namespace app {

inline constexpr const char* kSnapFullBmp = "Snapshot_full.bmp";
inline constexpr const char* kSnapSmallBmp = "Snapshot_small.bmp";
inline constexpr const char* kSnapFullJpg = "Snapshot_full.jpg";
inline constexpr const char* kSnapSmallJpg = "Snapshot_small.jpg";

struct TSnapshotResult {
  std::string Folder;              // the folder written into, ending with "/"
  std::vector<std::string> Files;  // the full paths written, in writing order
};

// Writes the snapshot files of the two pictures.
//  - The folder is "settings"/"SnapOutPutDir" (default: the fixed default
//    folder); when it does not exist and cannot be created, a warning goes
//    to `prompts` and the default folder is created, stored and used.
//  - "snapFullSize", "snapSmallSize", "snapBmp", "snapJpg" (default 1, only 1
//    counts as on) choose the files; "jpgCmp" (default 30, kept within
//    1 ... 100) is the JPEG quality.
//  - Written in this order, each when both of its settings are on:
//    Snapshot_full.bmp, Snapshot_small.bmp, Snapshot_full.jpg,
//    Snapshot_small.jpg. A picture without pixels writes none of its files.
//  - Every file is written under a temporary name in the folder and renamed
//    over the final name when complete, so a final name never holds a
//    truncated picture.
// A write error throws std::runtime_error naming the file and the reason.
TSnapshotResult SaveSnapshots(profiles::IniFile& settings, const platform::Bitmap24& full,
                              const platform::Bitmap24& small, profiles::UserPrompts& prompts);

// The encoded files, exposed for the tests and the main window's preview.
std::vector<unsigned char> EncodeBmp(const platform::Bitmap24& picture);
// Throws std::runtime_error when the encoder fails.
std::vector<unsigned char> EncodeJpeg(const platform::Bitmap24& picture, int quality);

}  // namespace app
