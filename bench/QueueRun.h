#pragma once

// One run of the windows' queue, in the process that calls it: the main
// window (on the platform Qt takes, offscreen for the bench) adds the files,
// and Start converts them with the settings folder's profile and its
// "Convert up to N files at once". While the run goes on, the progress
// window's whole-run figures are sampled every half second.
//
// Prints to standard output one line "wall SECONDS" (Start to the end of the
// run) and one line "sample SECONDS LEFT PERCENT" per sample (LEFT is -1
// while the window shows no time left yet). Returns 0 when every row
// finished ("100%").

#include <string>
#include <vector>

int QueueRun(int argc, char** argv, const std::vector<std::string>& files);
