/*
 * Creates an empty temporary file next to the final name, lets the caller write it, then renames
 * it into place with or without replacing, or removes it. pending_ records that a temporary file
 * of ours exists; direct_ marks non-regular targets that are used as they are. Temporary names
 * carry the process id, so RemoveAbandonedTemporaryOutputs can later delete those left by
 * processes that no longer run.
 */
#include "platform/OutputFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// Together with the process id this keeps temporary names distinct across threads of one process.
std::atomic<unsigned> g_counter{0};

// Creates a new empty file with the usual permissions (the umask applies);
// 0 or an errno value.
int createExclusive(const std::string& name) {
  // O_EXCL fails with EEXIST when the name exists, so two writers never share a temporary file; it
  // is closed at once and the writer reopens it by name.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

// "PID-N", both parts digits.
bool ReadProcessAndCounter(const std::string& text, long& pid) {
  const auto dash = text.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == text.size()) return false;
  const auto digits = [](const std::string& part) {
    return part.find_first_not_of("0123456789") == std::string::npos;
  };
  const std::string process = text.substr(0, dash);
  // At most nine digits keeps stol within range; "4321-7" gives pid 4321, while "0-3" is refused
  // by the check below.
  if (!digits(process) || !digits(text.substr(dash + 1)) || process.size() > 9) return false;
  pid = std::stol(process);
  return pid > 0;
}

}  // namespace

bool IsSameFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string SystemErrorText(int error) {
  char buffer[256] = {};
  // The GNU strerror_r returns the text, which may live outside the buffer.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  // Falls back to a numbered text when no text is returned.
  return text ? std::string(text) : std::string("Unknown error ") + std::to_string(error);
}

// "a.mp4" gives ".", "/a.mp4" gives "/", and "out/sub/a.mp4" gives "out/sub".
std::string FolderOf(const std::string& name) {
  const auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

std::string BaseNameOf(const std::string& name) {
  const auto slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

TemporaryOutput::~TemporaryOutput() {
  Discard();
}

int TemporaryOutput::Create(const std::string& finalName) {
  // Any earlier temporary file is removed and all state reset, so an object can be reused.
  Discard();
  finalName_ = finalName;
  writeName_.clear();
  direct_ = false;
  const std::string base = BaseNameOf(finalName);
  // A name ending in a slash has an empty last part.
  if (base.empty()) return EISDIR;
  struct stat info {};
  // When stat fails the final name does not exist yet, and creation proceeds.
  if (::stat(finalName.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) {
      // A device or a pipe: written in place, as it is.
      direct_ = true;
      writeName_ = finalName;
      return 0;
    }
    if (::access(finalName.c_str(), W_OK) != 0) return errno;
  }
  const std::string folder = FolderOf(finalName);
  // pathconf may return -1, in which case no length limit is checked.
  const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameMax > 0 && base.size() > static_cast<std::size_t>(nameMax)) return ENAMETOOLONG;

  const std::string prefix = folder == "/" ? "/" : folder + "/";
  int result = 0;
  // Only EEXIST leads to another try with the next counter value; any other error returns at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string unique =
        std::to_string(::getpid()) + "-" + std::to_string(g_counter.fetch_add(1));
    // "/out/a.mp4" in process 4321 with counter 0 gives "/out/.a.mp4.4321-0.part".
    std::string name = prefix + "." + base + "." + unique + ".part";
    // A final name near the length limit gets a short temporary name.
    if (nameMax > 0 && BaseNameOf(name).size() > static_cast<std::size_t>(nameMax))
      name = prefix + ".tarvex-" + unique + ".part";
    result = createExclusive(name);
    if (result == 0) {
      writeName_ = name;
      pending_ = true;
      return 0;
    }
    if (result != EEXIST) return result;
  }
  return result;
}

int TemporaryOutput::Commit() {
  if (direct_ || !pending_) return 0;
  // Cleared first so that Discard, and the destructor through it, never unlink after a rename has
  // moved the file or after the unlink below.
  pending_ = false;
  if (::rename(writeName_.c_str(), finalName_.c_str()) != 0) {
    const int error = errno;
    ::unlink(writeName_.c_str());
    return error;
  }
  return 0;
}

int TemporaryOutput::CommitWithoutReplacing(
    const std::function<std::string(const std::string& taken)>& nextName) {
  if (direct_ || !pending_) return 0;
  pending_ = false;
  int error = RenameWithoutReplacing(writeName_, finalName_);
  while (error == EEXIST && nextName) {
    // nextName gets the name just found taken; its answer becomes the next attempt.
    const std::string candidate = nextName(finalName_);
    // Leaves the loop with error still EEXIST.
    if (candidate.empty() || candidate == finalName_) break;
    finalName_ = candidate;
    error = RenameWithoutReplacing(writeName_, finalName_);
  }
  if (error != 0) ::unlink(writeName_.c_str());
  return error;
}

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  // EINVAL or ENOSYS mean the no-replace flag is unsupported; every other error is final.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  // No no-replace rename on this file system: a new hard link fails just the
  // same when the name is taken, and the old name then goes.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

bool IsTemporaryOutputName(const std::string& name, long& pid) {
  constexpr const char* kSuffix = ".part";
  constexpr std::size_t kSuffixLength = 5;
  // Nine characters is the shortest possible form: a leading dot, ".part" and at least "1-0".
  if (name.size() < 1 + kSuffixLength + 3 || name[0] != '.' ||
      name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) != 0)
    return false;
  const std::string body = name.substr(1, name.size() - 1 - kSuffixLength);
  const std::string shortPrefix = "tarvex-";
  // ".tarvex-4321-0.part" gives body "tarvex-4321-0" and pid 4321.
  if (body.compare(0, shortPrefix.size(), shortPrefix) == 0 &&
      ReadProcessAndCounter(body.substr(shortPrefix.size()), pid))
    return true;
  const auto dot = body.rfind('.');
  // ".a.mp4.4321-0.part" gives body "a.mp4.4321-0", whose part after the last dot is "4321-0"; dot
  // > 0 requires a non-empty NAME.
  return dot != std::string::npos && dot > 0 && ReadProcessAndCounter(body.substr(dot + 1), pid);
}

std::vector<std::string> RemoveAbandonedTemporaryOutputs(const std::string& folder) {
  std::vector<std::string> removed;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return removed;
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    long pid = 0;
    if (!IsTemporaryOutputName(name, pid)) continue;
    // Only a process that is gone for sure leaves its file behind; one that
    // runs (or that this user may not signal) may still be writing it.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = prefix + name;
    struct stat info {};
    // lstat rejects symbolic links and anything that is not a regular file.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) removed.push_back(path);
  }
  ::closedir(dir);
  return removed;
}

void TemporaryOutput::Discard() {
  // Leaves the final name of a direct write alone.
  if (!direct_ && pending_) ::unlink(writeName_.c_str());
  pending_ = false;
}

}  // namespace platform
