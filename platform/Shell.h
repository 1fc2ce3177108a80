#pragma once

// The desktop shell: opening a folder in the file manager and powering the
// machine off.

#include <string>

namespace platform {

// Opens the folder (or page) with the desktop's handler: `xdg-open`, or the
// command in $TARVEX_OPEN_COMMAND, which gets the path as its argument. Does
// not wait for the handler; false when it could not be started.
bool openInFileManager(const std::string& path);

// Powers the machine off: `systemctl poweroff`, or the command line in
// $TARVEX_POWEROFF_COMMAND. Waits for the command; false when it failed.
bool powerOff();

}  // namespace platform
