#pragma once

// Safe writing of output files: the same-file test that keeps a source from
// being overwritten, and the temporary name beside a final name under which
// an output is written until it is complete.

#include <functional>
#include <string>
#include <vector>

namespace platform {

// True when both names lead to the same existing file, whatever the spelling
// ("a.mp4" and "./a.mp4", a symbolic link, a hard link): same device and
// inode, symbolic links followed. False when either does not exist.
bool IsSameFile(const std::string& first, const std::string& second);

// The system's text for an errno value ("No space left on device").
std::string SystemErrorText(int error);

// A file being written under a temporary name in the folder of its final
// name. Names that exist and are not regular files (devices such as
// /dev/null, pipes) are written directly: there is nothing to rename.
class TemporaryOutput {
 public:
  TemporaryOutput() = default;
  ~TemporaryOutput();  // removes the temporary file unless committed
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  // Checks the final name and creates an empty temporary file beside it.
  // Returns 0 or an errno value: EISDIR when the final name is a folder,
  // ENAMETOOLONG when it is longer than the folder allows, EACCES when an
  // existing file there cannot be replaced, or what creating the file gave.
  int Create(const std::string& finalName);

  // The name to write to: the temporary name, or the final name for
  // devices and pipes.
  const std::string& WriteName() const { return writeName_; }
  const std::string& FinalName() const { return finalName_; }
  bool Direct() const { return direct_; }

  // Gives the written file its final name (replacing what was there).
  // Returns 0 or an errno value; on failure the temporary file is removed.
  int Commit();
  // Gives the written file its final name without ever replacing a file:
  // when something took the name meanwhile (whoever made it), nextName(taken)
  // names the next candidate, until one is free; FinalName() is then the
  // name the file got. An empty or unchanged candidate gives up with EEXIST.
  // Returns 0 or an errno value; on failure the temporary file is removed.
  int CommitWithoutReplacing(const std::function<std::string(const std::string& taken)>& nextName);
  // Removes the temporary file (nothing for a direct write).
  void Discard();

 private:
  std::string finalName_;
  std::string writeName_;
  bool direct_ = false;
  bool pending_ = false;
};

// Renames without replacing: EEXIST when `to` exists, whatever it is. Uses
// the system's no-replace rename, or a hard link and an unlink where the file
// system does not offer it. Returns 0 or an errno value.
int RenameWithoutReplacing(const std::string& from, const std::string& to);

// True when `name` is the name of a temporary output file (".NAME.PID-N.part"
// or ".tarvex-PID-N.part") and then its process id in `pid`.
bool IsTemporaryOutputName(const std::string& name, long& pid);

// Removes, in `folder`, the temporary output files whose process no longer
// exists (left by a program that was killed); the full names removed.
std::vector<std::string> RemoveAbandonedTemporaryOutputs(const std::string& folder);

// The folder part of a name ("." when it has none) and the last part.
std::string FolderOf(const std::string& name);
std::string BaseNameOf(const std::string& name);

}  // namespace platform
