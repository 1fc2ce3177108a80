#pragma once

#include <functional>
#include <string>
#include <vector>

// What a piece of work cost, measured from outside the process that ran it.
struct Figures {
  double wall = 0;     // seconds
  double cpu = 0;      // user + system seconds
  double peakMiB = 0;  // peak resident memory
  bool ok = false;     // the work returned true
};

// Runs the work in a child process (so each run starts cold and its memory is
// its own) and measures it.
Figures MeasureInChild(const std::function<bool()>& work);

// Runs the program args[0] with the arguments that follow and measures it;
// its standard output goes to the file `output` (nowhere when empty), its
// standard error nowhere.
Figures MeasureProgram(const std::vector<std::string>& args, const std::string& output = {});
