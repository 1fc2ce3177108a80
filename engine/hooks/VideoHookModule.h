// TVideoHookModule: one loaded frame hook ("vhook") module.
#pragma once

// Frame hook modules ("vhook"): shared libraries that edit every decoded
// picture in place. A module exports, with C linkage:
//
//   int  Configure(void** context, int argc, char* argv[]);  // 0 on success
//   void Process(void* context, TVideoHookPicture* picture, int pixelFormat,
//                int width, int height, int64_t pts);          // pts in µs
//   void Release(void* context);
//
// Process is required; Configure is required when arguments follow the
// module's path; Release is optional. argv[0] is the module's path.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
// The picture planes handed to Process.
struct TVideoHookPicture {
  std::uint8_t* data[4];
  int linesize[4];
};
}

namespace engine {

using TVideoHookConfigure = int (*)(void** context, int argc, char* argv[]);
using TVideoHookProcess = void (*)(void* context, TVideoHookPicture* picture, int pixelFormat,
                                   int width, int height, std::int64_t pts);
using TVideoHookRelease = void (*)(void* context);

// The most arguments a "vhook" value is split into, the module path included;
// further parts are ignored.
constexpr int kMaxVideoHookArguments = 64;

// Splits a "vhook" value: by "|" when it contains one, else by spaces; runs
// of separators count as one and empty parts are dropped.
std::vector<std::string> SplitVideoHookArguments(const std::string& value);

// One configured module of a task.
class TVideoHookModule {
 public:
  ~TVideoHookModule();  // calls Release with the context
  TVideoHookModule(const TVideoHookModule&) = delete;
  TVideoHookModule& operator=(const TVideoHookModule&) = delete;

  // Loads (once per process) and configures the module named by the value.
  // Returns 0 and the module, or -1 (load failure), -2 (no arguments or a
  // missing entry point), -22 (Configure failed), logging through the
  // libraries' log at error level.
  static int Create(const std::string& value, std::unique_ptr<TVideoHookModule>& module);

  void Process(std::uint8_t* const data[4], const int linesize[4], int pixelFormat, int width,
               int height, std::int64_t pts);

 private:
  TVideoHookModule() = default;

  TVideoHookProcess process_ = nullptr;
  TVideoHookRelease release_ = nullptr;
  void* context_ = nullptr;
  // The arguments stay alive for the module's life: Configure may keep them.
  std::vector<std::string> arguments_;
  std::vector<char*> argv_;
};

}  // namespace engine
