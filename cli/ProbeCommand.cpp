#include "cli/ProbeCommand.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>

#include "media/AVProbe.h"
#include "media/FFmpegLoader.h"
#include "platform/FileKind.h"

namespace cli {

const char kProbeUsage[] =
    "  probe FILE...  print the information text of each media file; exit status 0 when\n"
    "                 every file was probed, 1 when one could not be, 2 for a usage error\n";

namespace {

// Prints the text with the platform's line ends instead of "\r\n".
void PrintLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int RunProbeCommand(const std::vector<std::string>& files) {
  std::string error;
  if (!media::LoadCodecLibraries(media::DefaultLibraryFolder(), media::EncoderLibraries, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  int status = 0;
  bool first = true;
  media::TCustomAVProbe probe;
  for (const std::string& file : files) {
    // Opening a pipe nobody writes to would wait for ever: pipes, sockets
    // and devices are refused with what they are. The libraries say why
    // other paths cannot be opened.
    struct stat kind {};
    if (::stat(file.c_str(), &kind) == 0 && !S_ISREG(kind.st_mode) && !S_ISDIR(kind.st_mode)) {
      const std::string reason = platform::NotARegularFile(file);
      std::fflush(stdout);
      std::fprintf(stderr, "%s: %s\n", file.c_str(), reason.c_str());
      status = 1;
      continue;
    }
    bool loaded = false;
    try {
      loaded = probe.LoadFile(file);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    if (!loaded) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", probe.LastErrorMessage().c_str());
      status = 1;
      continue;
    }
    if (!first) std::fputs("\n", stdout);
    first = false;
    PrintLines(probe.GetInfoText());
    probe.Close();
  }
  std::fflush(stdout);
  return status;
}

}  // namespace cli
