// tarvex-cli: Tarvex's conversion road without windows.

#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/ConvertCommand.h"
#include "cli/PlayCommand.h"
#include "cli/ProbeCommand.h"
#include "cli/ProfilesCommand.h"
#include "cli/TranscodeCommand.h"
#include "media/FFmpegLoader.h"
#include "media/LibEntries.h"
#include "platform/FloatingPoint.h"

namespace {

// Exit status for bad command lines, matching the probe and transcode usage errors.
constexpr int kUsageError = 2;

constexpr char kCommandsText[] =
    "Commands:\n"
    "  version        print the program's version and the codec libraries it loads\n"
    "  profiles       list the built-in profiles: code, category, name\n"
    "  convert [OPTIONS] FILE...\n"
    "                 convert files with a profile, as the windows' Start does\n"
    "                 (convert --help)\n"
    "  transcode      convert one file with the engine's options (transcode --help)\n"
    "  play FILE [--muted] [--volume 0..128]\n"
    "                 play a file in a window (space pause, s step, left/right seek,\n"
    "                 q quit)\n";

// The version line is printed before the libraries are loaded, so it appears even when loading
// fails and the status is 1.
int printVersion() {
  std::printf("Tarvex %s\n", TARVEX_VERSION_TEXT);
  std::string error;
  if (!media::LoadCodecLibraries(media::DefaultLibraryFolder(), media::EncoderLibraries, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // AV_VERSION_MAJOR, MINOR and MICRO split the packed number each library's version function
  // returns.
  auto show = [](const char* name, unsigned version) {
    std::printf("%-12s %u.%u.%u\n", name, AV_VERSION_MAJOR(version), AV_VERSION_MINOR(version),
                AV_VERSION_MICRO(version));
  };
  std::printf("%s\n", media::lib::av_codec_ffversion);
  show("avutil", media::lib::avutil_version());
  show("avcodec", media::lib::avcodec_version());
  show("avformat", media::lib::avformat_version());
  show("avfilter", media::lib::avfilter_version());
  show("swscale", media::lib::swscale_version());
  show("swresample", media::lib::swresample_version());
  return 0;
}

// Words the probe's parser left over: names after "--" are files, other
// words with a leading "-" are options nobody declared.
bool TakeProbeLeftovers(const CLI::App& command, std::vector<std::string>& files) {
  // Once "--" is seen, every later word is a file, even one beginning with "-".
  bool optionsEnded = false;
  for (const std::string& word : command.remaining()) {
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
      std::fprintf(stderr, "tarvex-cli probe: unknown option '%s'\n", word.c_str());
      return false;
    } else {
      files.push_back(word);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the locale from the environment instead of the default "C" locale.
  std::setlocale(LC_ALL, "");
  platform::FloatingPointSetup floatingPoint;

  CLI::App app{"tarvex-cli: Tarvex's batch converter without windows.", "tarvex-cli"};
  app.set_help_flag("-h,--help", "show this text");
  bool versionWanted = false;
  app.add_flag("--version", versionWanted, "the same as the command version");

  CLI::App* version = app.add_subcommand("version", "print the version and the codec libraries");
  // An empty group keeps help out of the listed subcommands while it still parses.
  CLI::App* help = app.add_subcommand("help", "show this text")->group("");

  std::vector<std::string> probeFiles;
  CLI::App* probe = app.add_subcommand("probe", "print the information text of media files");
  // Undeclared words do not fail the parse; they are kept in remaining() for TakeProbeLeftovers to
  // sort into files or unknown options.
  probe->allow_extras();
  probe->add_option("FILE", probeFiles, "media files");
  probe->footer(cli::kProbeUsage);

  cli::TTranscodeArguments transcodeArguments;
  CLI::App* transcode = cli::AddTranscodeCommand(app, transcodeArguments);

  cli::TPlayArguments playArguments;
  CLI::App* play = cli::AddPlayCommand(app, playArguments);

  CLI::App* profiles = cli::AddProfilesCommand(app);

  cli::TConvertArguments convertArguments;
  CLI::App* convert = cli::AddConvertCommand(app, convertArguments);

  // An unknown command is reported by name; the commands take no unknown words.
  app.allow_extras();
  app.footer(std::string(kCommandsText) + cli::kProbeUsage +
             "\nRun tarvex-cli COMMAND --help for the options of a command.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A parse error is reported under the chosen subcommand's name when there is one, so the hint
    // points at that command's --help.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::string name = chosen.empty() ? "tarvex-cli" : "tarvex-cli " + chosen[0]->get_name();
    std::fprintf(stderr, "%s: %s\nRun %s --help for the usage.\n", name.c_str(), e.what(),
                 name.c_str());
    return kUsageError;
  }

  // No exception leaves a command: whatever one lets through ends the
  // program with its message and status 1.
  const auto runCommand = [&]() -> int {
    // A subcommand object converts to true when it was given on the command line; the --version
    // flag is checked first and wins over any other command.
    if (versionWanted || *version) return printVersion();
    if (*help) {
      std::fputs(app.help().c_str(), stdout);
      return 0;
    }
    if (*probe) {
      // An unknown option ends the probe with status 2 before any file is opened.
      if (!TakeProbeLeftovers(*probe, probeFiles)) return kUsageError;
      // Names after a "--" that follows files are handed back to the program.
      for (const std::string& word : app.remaining())
        probeFiles.push_back(word);
      if (probeFiles.empty()) {
        std::fprintf(stderr, "Usage: tarvex-cli probe FILE...\n");
        return kUsageError;
      }
      return cli::RunProbeCommand(probeFiles);
    }
    if (*transcode) return cli::RunTranscodeCommand(transcodeArguments);
    if (*play) return cli::RunPlay(playArguments);
    if (*profiles) return cli::RunProfilesCommand();
    if (*convert) return cli::RunConvertCommand(convertArguments);

    // With no command chosen, the words left over are taken as an unknown command; with none at
    // all only the help is shown, and both cases end with status 2.
    const std::vector<std::string> rest = app.remaining();
    if (!rest.empty())
      std::fprintf(stderr, "tarvex-cli: unknown command '%s'\n\n", rest.front().c_str());
    std::fputs(app.help().c_str(), stderr);
    return kUsageError;
  };
  // Any exception a command lets out is caught here, so the process always ends with a message and
  // status 1, never through std::terminate.
  try {
    return runCommand();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarvex-cli: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "tarvex-cli: an unknown error occurred\n");
  }
  return 1;
}
