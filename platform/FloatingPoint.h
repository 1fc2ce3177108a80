#pragma once

#include <cfenv>

namespace platform {

// Masks every floating-point exception for the life of the object and
// restores the previous environment afterwards. The codec libraries compute
// with NaNs and infinities; the program holds one of these in main().
class FloatingPointSetup {
 public:
  FloatingPointSetup();
  ~FloatingPointSetup();
  FloatingPointSetup(const FloatingPointSetup&) = delete;
  FloatingPointSetup& operator=(const FloatingPointSetup&) = delete;

 private:
  std::fenv_t saved_{};
};

}  // namespace platform
