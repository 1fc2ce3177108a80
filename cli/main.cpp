// tarvex-cli: Tarvex's conversion road without windows.

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/PlayCommand.h"
#include "cli/ProbeCommand.h"
#include "cli/TranscodeCommand.h"
#include "media/FFmpegLoader.h"
#include "media/LibEntries.h"
#include "platform/FloatingPoint.h"

namespace {

void printUsage(std::FILE* out) {
  std::fputs(
      "Usage: tarvex-cli COMMAND [ARGS]\n"
      "\n"
      "Commands:\n"
      "  version        print the program's version and the codec libraries it loads\n"
      "  transcode      convert one file with the engine's options (transcode --help)\n"
      "  play FILE [--muted] [--volume 0..128]\n"
      "                 play a file in a window (space pause, s step, left/right seek,\n"
      "                 q quit)\n",
      out);
  std::fputs(cli::kProbeUsage, out);
  std::fputs(
      "\n"
      "Options:\n"
      "  -h, --help     show this text\n",
      out);
}

int printVersion() {
  std::printf("Tarvex %s\n", TARVEX_VERSION_TEXT);
  std::string error;
  if (!media::LoadCodecLibraries(media::DefaultLibraryFolder(), media::EncoderLibraries, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto show = [](const char* name, unsigned version) {
    std::printf("%-12s %u.%u.%u\n", name, AV_VERSION_MAJOR(version), AV_VERSION_MINOR(version),
                AV_VERSION_MICRO(version));
  };
  std::printf("%s\n", lib::av_codec_ffversion);
  show("avutil", lib::avutil_version());
  show("avcodec", lib::avcodec_version());
  show("avformat", lib::avformat_version());
  show("avfilter", lib::avfilter_version());
  show("swscale", lib::swscale_version());
  show("swresample", lib::swresample_version());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  platform::FloatingPointSetup floatingPoint;

  if (argc < 2) {
    printUsage(stderr);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    printUsage(stdout);
    return 0;
  }
  if (command == "version" || command == "--version") return printVersion();
  if (command == "play") return cli::RunPlay(argc, argv);
  if (command == "probe")
    return cli::RunProbeCommand(std::vector<std::string>(argv + 2, argv + argc));
  if (command == "transcode") return RunTranscodeCommand(argc - 2, argv + 2);
  std::fprintf(stderr, "tarvex-cli: unknown command '%s'\n\n", command.c_str());
  printUsage(stderr);
  return 2;
}
