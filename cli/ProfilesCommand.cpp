#include "cli/ProfilesCommand.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "profiles/ProfileList.h"

namespace cli {

CLI::App* AddProfilesCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand("profiles", "list the built-in profiles");
  command->footer(
      "Prints one line per format of the built-in profile list: its code, its category\n"
      "and its name, separated by tabs. The code is what convert --profile takes.");
  return command;
}

int RunProfilesCommand() {
  const auto& categories = profiles::CategoryCaptions();
  const auto& names = profiles::BuiltInFormatNames();
  for (const std::int32_t code : profiles::AllProfileCodes()) {
    const int category = code / 100;
    const std::string& name = names[category][static_cast<std::size_t>(code % 100)];
    if (name.empty()) continue;
    std::printf("%d\t%s\t%s\n", code, categories[category].c_str(), name.c_str());
  }
  return 0;
}

}  // namespace cli
