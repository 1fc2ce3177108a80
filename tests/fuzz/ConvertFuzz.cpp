// Fuzzes a short conversion of an in-memory file into a small Matroska
// file, and checks what every conversion promises: a completed run leaves a
// file under the final name, any other run none, and never a temporary file.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>

#include "engine/options/FFmpegOptions.h"
#include "engine/transcode/FFmpeg.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::LoadLibraries();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  fuzzsupport::ServeFromMemory(data, size);
  const std::string folder = fuzzsupport::OutputFolder() + "convert/";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string output = folder + "out.mkv";
  {
    engine::TFFmpeg task;
    try {
      if (!task.OpenInputFile(fuzzsupport::kMemoryAddress)) return 0;
      engine::TOutputOptions options;
      engine::InitOutputOptions(options);
      // Small and short: the work per input stays bounded.
      options.ExtOptions =
          "vcodec=mpeg4\r\ns=64x48\r\nacodec=mp2\r\nar=22050\r\nac=1\r\nt=1\r\nthreads=1";
      if (task.SetOutputFile(output, &options) < 0) return 0;
    } catch (const std::exception&) {
      return 0;
    }
    task.RunTask();
    const bool success = task.Completed() && !task.Failed();
    if (success && !fs::exists(output)) fuzzsupport::Fail("a completed run left no output");
    if (!success && fs::exists(output)) fuzzsupport::Fail("a failed run left an output");
  }
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != "out.mkv")
      fuzzsupport::Fail("a temporary file was left: " + entry.path().string());
  return 0;
}
