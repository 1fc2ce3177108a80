/*
 * Classifies a path with stat, which follows symbolic links and opens nothing, and returns a
 * reason text, or an empty string for a regular file.
 */
#include "platform/FileKind.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::string NotARegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::string("cannot be opened: ") + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (S_ISFIFO(st.st_mode)) return "is a pipe, not a media file";
  if (S_ISSOCK(st.st_mode)) return "is a socket, not a media file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a media file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  return {};
}

}  // namespace platform
