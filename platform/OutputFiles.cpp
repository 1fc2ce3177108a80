#include "platform/OutputFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

std::atomic<unsigned> g_counter{0};

// Creates a new empty file with the usual permissions (the umask applies);
// 0 or an errno value.
int createExclusive(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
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
  return text ? std::string(text) : std::string("Unknown error ") + std::to_string(error);
}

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
  Discard();
  finalName_ = finalName;
  writeName_.clear();
  direct_ = false;
  const std::string base = BaseNameOf(finalName);
  if (base.empty()) return EISDIR;
  struct stat info {};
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
  const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameMax > 0 && base.size() > static_cast<std::size_t>(nameMax)) return ENAMETOOLONG;

  const std::string prefix = folder == "/" ? "/" : folder + "/";
  int result = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string unique =
        std::to_string(::getpid()) + "-" + std::to_string(g_counter.fetch_add(1));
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
  pending_ = false;
  if (::rename(writeName_.c_str(), finalName_.c_str()) != 0) {
    const int error = errno;
    ::unlink(writeName_.c_str());
    return error;
  }
  return 0;
}

void TemporaryOutput::Discard() {
  if (!direct_ && pending_) ::unlink(writeName_.c_str());
  pending_ = false;
}

}  // namespace platform
