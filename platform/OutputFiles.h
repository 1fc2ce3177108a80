#pragma once

// Safe writing of output files: the same-file test that keeps a source from
// being overwritten, and the temporary name beside a final name under which
// an output is written until it is complete.

#include <string>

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
  // Removes the temporary file (nothing for a direct write).
  void Discard();

 private:
  std::string finalName_;
  std::string writeName_;
  bool direct_ = false;
  bool pending_ = false;
};

// The folder part of a name ("." when it has none) and the last part.
std::string FolderOf(const std::string& name);
std::string BaseNameOf(const std::string& name);

}  // namespace platform
