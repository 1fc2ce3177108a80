// The exceptions the engine raises: FFmpegException, EConvertError, EAssertionFailed.
#pragma once

#include <stdexcept>
#include <string>

namespace engine {

// The one exception class the engine raises; it carries one message text.
// The encoder component turns it into its LastErrorMessage and a failed result.
// Each engine header says at its declarations which calls may throw it.
class FFmpegException : public std::runtime_error {
 public:
  explicit FFmpegException(const std::string& message) : std::runtime_error(message) {}
};

// A malformed integer or float in an option value, e.g.
// "'abc' is not a valid integer value".
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// A broken precondition on an option value (tags of a length other than 4).
class EAssertionFailed : public std::runtime_error {
 public:
  explicit EAssertionFailed(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace engine
