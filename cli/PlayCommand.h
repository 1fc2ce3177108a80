#pragma once

namespace cli {

// tarvex-cli play FILE [--muted] [--volume 0..128]: plays a file in its own
// window. Returns the exit status.
int RunPlay(int argc, char** argv);

}  // namespace cli
