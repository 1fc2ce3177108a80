#pragma once

#include <string>

// Loads the encoder libraries, quiets the logger and makes (or reuses) a
// 1280x720 30 fps H.264/AAC clip of the given length. Empty on failure, with
// the reason printed.
std::string PrepareBenchSource(double seconds, const std::string& fileName);
