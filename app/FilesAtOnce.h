#pragma once

// How many files a run of the windows converts at once: the value the
// settings file stores under "filesAtOnce", its bounds on this machine and
// its default. The preferences window and the main window's Start read this
// one place.

#include <string>

#include "profiles/IniFile.h"

namespace app {

inline constexpr const char* kFilesAtOnceKey = "filesAtOnce";

// The processor cores of this machine, at least 1 ($TARVEX_PROCESSOR_CORES
// when it holds a number from 1 to 1024).
int ProcessorCores();

// The default for a machine with `cores` cores: a video conversion already
// keeps about two cores busy through its pipelined loop, so half the cores,
// but at least two where there are two (audio and small files gain most,
// and two video files at once still beat one at a time on two cores).
int DefaultFilesAtOnce(int cores);

// A stored value within 1..cores.
struct TFilesAtOnce {
  int Count = 1;
  // The stored value was outside 1..cores (a hand-edited settings file) or
  // not a number; `Problem` says what was taken instead.
  bool Clamped = false;
  std::string Problem;
};
TFilesAtOnce ClampFilesAtOnce(int stored, int cores);

// Reads the value from the settings file; a value outside the bounds is
// clamped and the engine log says so.
int ReadFilesAtOnce(const profiles::IniFile& settings);

}  // namespace app
