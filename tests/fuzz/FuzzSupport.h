#pragma once

// What the fuzz targets share: the codec libraries loaded once, quiet logs,
// and a "memory:" address that serves the fuzzer's bytes as a file.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// Loads the encoder libraries (aborts when they cannot be loaded) and turns
// the libraries' and the engine's logs off.
void LoadLibraries();

// The address under which the bytes given to ServeFromMemory can be read.
inline constexpr const char* kMemoryAddress = "memory:input";
void ServeFromMemory(const std::uint8_t* data, std::size_t size);

// A folder of this process for outputs (created once, ends with "/").
const std::string& OutputFolder();

// Ends the process with a message: a property the target checks was broken.
[[noreturn]] void Fail(const std::string& message);

}  // namespace fuzzsupport
