#pragma once

// tarvex-cli convert: fills a source list with the files, applies the job
// options to every row and runs the Start command of the queue driver.

#include <string>
#include <vector>

#include "cli/ConvertOptions.h"

namespace CLI {
class App;
}

namespace cli {

struct TConvertArguments {
  std::string ConfigDir;
  int Profile = -1;  // -1: the profile of the settings file
  std::string OutputDir;
  int Jobs = 1;
  // The job options as given; read by RunConvertCommand.
  std::string Trim;
  std::string Crop;
  std::string Effects;
  std::vector<std::string> Texts;
  std::vector<std::string> Images;
  std::vector<std::string> Files;
  // Constant quality and encoder speed for this run only; empty: the profile's.
  std::string Quality;
  std::string Speed;
};

// Declares the command and its options (with their checks) on the parser.
CLI::App* AddConvertCommand(CLI::App& app, TConvertArguments& arguments);

// 0 when every file converted, 1 when any failed or the run was stopped, 2
// for option values that are malformed or do not fit the files.
int RunConvertCommand(const TConvertArguments& arguments);

}  // namespace cli
