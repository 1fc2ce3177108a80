// Kernels: how the pixel code chooses, once per process, which of its ways of
// doing an operation this processor runs.
#pragma once

// Every pixel operation (a row conversion, a pass through colour tables) has
// a list of kernels: functions of one signature that write the same bytes,
// fastest first, each with a question asking whether this processor (and
// this build) runs it. The last kernel of every list is the portable one,
// plain C++ that runs everywhere, so the list of those that run is never
// empty. An operation's public function calls the first kernel that runs,
// chosen the first time it is called; tests and benchmarks walk the whole
// list.
//
// A vector kernel is a function carrying its own instruction set
// (__attribute__((target(...)))), so the rest of the program keeps running on
// processors without it; it is called only after its question said yes.

#include <initializer_list>
#include <vector>

namespace platform::pixels {

template <typename Function>
struct Kernel {
  const char* Name;
  bool (*Runs)();
  Function* Call;
};

// The question of the portable kernels.
inline bool RunsEverywhere() {
  return true;
}

// The kernels of `all` that run here, in the same order.
template <typename Function>
std::vector<Kernel<Function>> RunnableKernels(std::initializer_list<Kernel<Function>> all) {
  std::vector<Kernel<Function>> runnable;
  for (const Kernel<Function>& kernel : all)
    if (kernel.Runs()) runnable.push_back(kernel);
  return runnable;
}

}  // namespace platform::pixels
