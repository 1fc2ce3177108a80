// Fuzzes the option-line parser (ApplyOptionLines) and SetOption with the
// words of each line: any text is taken or refused with an exception, never
// a crash.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "engine/transcode/FFmpeg.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::LoadLibraries();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  engine::TFFmpeg task;
  try {
    task.ApplyOptionLines(text, true);
  } catch (const std::exception&) {
  }
  // Each line once more through SetOption: name before the first "=".
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    try {
      task.SetOption(line.substr(0, equals),
                     equals == std::string::npos ? std::string() : line.substr(equals + 1));
    } catch (const std::exception&) {
    }
    start = end + 1;
  }
  return 0;
}
