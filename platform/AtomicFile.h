#pragma once

// Writing a whole file so that a reader or a crash never meets it half
// written: the contents go to a temporary file beside the target, are synced
// to disk and then take the target's name in one step.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class AtomicWrite {
  // The new file replaces an existing one (rename); the old file's
  // permission bits are kept, and a symbolic link is written through.
  Replace,
  // The file is only created: a file that exists already (or appears
  // meanwhile) is left alone and the write fails (link).
  CreateOnly,
};

// False when the file could not be written; the target is then unchanged,
// no temporary file is left behind and errno holds the system's reason.
bool writeFileAtomically(const std::string& path, const std::string& contents,
                         AtomicWrite mode = AtomicWrite::Replace);

// The same for contents made piece by piece, so that a large file never
// needs to be held whole in memory: `contents` is called once with `write`,
// which appends a piece (buffered) and returns false once the file could not
// be written; `contents` returns false to give up (the reason is then its
// own, errno as it left it).
using AtomicPieceWriter = std::function<bool(std::string_view piece)>;
bool writeFileAtomically(const std::string& path,
                         const std::function<bool(const AtomicPieceWriter& write)>& contents,
                         AtomicWrite mode = AtomicWrite::Replace);

// Copies a file with writeFileAtomically(CreateOnly); the copy gets the
// permission bits 0644. False when the source cannot be read or the copy
// cannot be made.
bool copyFileAtomically(const std::string& from, const std::string& to);

}  // namespace platform
