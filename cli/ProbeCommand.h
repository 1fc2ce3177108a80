#pragma once

#include <string>
#include <vector>

namespace cli {

// The usage lines of the probe command, for the program's help text.
extern const char kProbeUsage[];

// tarvex-cli probe FILE...: prints each file's information text to stdout;
// for a file that cannot be probed, the probe's message to stderr. Returns 0
// when every file was probed, 1 otherwise.
int RunProbeCommand(const std::vector<std::string>& files);

}  // namespace cli
