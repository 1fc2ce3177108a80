/*
 * Saves the floating-point environment, disables every trap and rounds to nearest until the
 * destructor restores it.
 */
#include "platform/FloatingPoint.h"

#include <fenv.h>

namespace platform {

FloatingPointSetup::FloatingPointSetup() {
  std::fegetenv(&saved_);
  ::fedisableexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TONEAREST);
}

FloatingPointSetup::~FloatingPointSetup() {
  std::fesetenv(&saved_);
}

}  // namespace platform
