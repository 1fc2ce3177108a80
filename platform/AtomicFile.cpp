#include "platform/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

bool writeAll(int fd, std::string_view contents) {
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Pieces gathered into writes of this size at least.
constexpr std::size_t kPieceBuffer = 64 * 1024;

using Contents = std::function<bool(const AtomicPieceWriter& write)>;

// Runs `contents` with a writer that gathers its pieces and writes them to fd.
bool writePieces(int fd, const Contents& contents) {
  std::string buffer;
  bool failed = false;
  const AtomicPieceWriter write = [&](std::string_view piece) {
    if (failed) return false;
    if (buffer.size() + piece.size() > kPieceBuffer) {
      failed = !writeAll(fd, buffer) || !writeAll(fd, piece);
      buffer.clear();
      return !failed;
    }
    buffer.append(piece);
    return true;
  };
  buffer.reserve(kPieceBuffer);
  if (!contents(write)) {
    if (errno == 0) errno = EIO;
    return false;
  }
  return !failed && writeAll(fd, buffer);
}

// The permission bits of a new file: those of the file it replaces, else
// what the process's mask allows.
mode_t permissionsFor(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool writeWithMode(const std::string& target, const Contents& contents, AtomicWrite mode,
                   mode_t permissions) {
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // The first failure's reason stays in errno for the caller; the clean-up
  // after it must not replace it.
  int failure = 0;
  auto check = [&failure](bool ok) {
    if (!ok && failure == 0) failure = errno != 0 ? errno : EIO;
    return ok;
  };
  bool ok = check(::fchmod(fd, permissions) == 0);
  ok = ok && check(writePieces(fd, contents));
  ok = ok && check(::fsync(fd) == 0);
  ok = check(::close(fd) == 0) && ok;
  if (mode == AtomicWrite::Replace) {
    ok = ok && check(::rename(temp.c_str(), target.c_str()) == 0);
    if (!ok) ::unlink(temp.c_str());
  } else {
    // link() refuses to replace a file that appeared meanwhile.
    ok = ok && check(::link(temp.c_str(), target.c_str()) == 0);
    ::unlink(temp.c_str());
  }
  if (!ok) errno = failure;
  return ok;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& contents, AtomicWrite mode) {
  return writeFileAtomically(
      path, [&contents](const AtomicPieceWriter& write) { return write(contents); }, mode);
}

bool writeFileAtomically(const std::string& path, const Contents& contents, AtomicWrite mode) {
  std::string target = path;
  if (mode == AtomicWrite::Replace) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;  // write through a symbolic link, keep the link
      std::free(resolved);
    }
  }
  return writeWithMode(target, contents, mode, permissionsFor(target));
}

bool copyFileAtomically(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  const std::string contents = buffer.str();
  return writeWithMode(
      to, [&contents](const AtomicPieceWriter& write) { return write(contents); },
      AtomicWrite::CreateOnly, 0644);
}

}  // namespace platform
