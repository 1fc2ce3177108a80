// What kind of file a path names, for refusing what cannot be read as a file.
#pragma once

#include <string>

namespace platform {

// Why path is no file to read, or empty when it is a regular file (or a link
// to one): "is a folder", "is a pipe, not a media file", "is a socket, not a
// media file", "is a device, not a media file", or "cannot be opened: " with
// the system's reason. Looking never blocks, not even on a pipe that nobody
// writes to.
std::string NotARegularFile(const std::string& path);

}  // namespace platform
