/*
 * Adds the profiles subcommand to the parser and, once it is chosen, prints the built-in
 * catalogue, one tab-separated line per profile.
 */
#include "cli/ProfilesCommand.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "profiles/ProfileCatalogue.h"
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
  // The profile's Category indexes the caption list; at() throws std::out_of_range past its end,
  // which main reports with status 1.
  for (const profiles::TCatalogueProfile& profile : profiles::CatalogueProfiles())
    std::printf("%d\t%s\t%s\n", profile.Code,
                categories.at(static_cast<std::size_t>(profile.Category)).c_str(), profile.Name);
  return 0;
}

}  // namespace cli
