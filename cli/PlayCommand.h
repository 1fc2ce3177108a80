#pragma once

#include <string>

namespace CLI {
class App;
}

namespace cli {

struct TPlayArguments {
  std::string File;
  bool Muted = false;
  int Volume = 128;
};

// Declares the command and its arguments on the program's parser.
CLI::App* AddPlayCommand(CLI::App& app, TPlayArguments& arguments);

// tarvex-cli play FILE [--muted] [--volume 0..128]: plays a file in its own
// window. Returns the exit status.
int RunPlay(const TPlayArguments& arguments);

}  // namespace cli
