#pragma once

// The user's own things: name, the desktop's folders (XDG user directories)
// and whether a folder can be written.

#include <string>

namespace platform {

// The login name from the password database, else $USER; empty when neither
// says.
std::string userName();

// The folder of an XDG user directory (name "DESKTOP", "DOCUMENTS",
// "VIDEOS" ...) as $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config) names
// it, else $HOME/<fallback>. No trailing "/".
std::string xdgUserFolder(const std::string& name, const std::string& fallback);

// True when a temporary file (prefix "DA") can be made in the folder; the
// file is removed again.
bool folderIsWritable(const std::string& folder);

}  // namespace platform
