#pragma once

// tarvex-cli transcode: one engine task driven by the engine's own option lines.

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

struct TTranscodeArguments {
  std::vector<std::string> InputLines;  // --input-option NAME=VALUE
  std::vector<std::string> Words;       // INPUT OUTPUT [NAME=VALUE]...
};

// Declares the command and its arguments on the program's parser.
CLI::App* AddTranscodeCommand(CLI::App& app, TTranscodeArguments& arguments);

// Runs the parsed command. Returns the exit status.
int RunTranscodeCommand(const TTranscodeArguments& arguments);

}  // namespace cli
