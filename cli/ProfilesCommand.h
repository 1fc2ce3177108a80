#pragma once

// tarvex-cli profiles: the built-in profile list, one line per format.

namespace CLI {
class App;
}

namespace cli {

CLI::App* AddProfilesCommand(CLI::App& app);

// Prints "CODE<tab>CATEGORY<tab>NAME" for every format of the built-in list.
int RunProfilesCommand();

}  // namespace cli
