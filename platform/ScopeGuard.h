#pragma once

// Runs a clean-up when the scope ends, unless dismissed: the failure paths'
// clean-ups are written once, where the thing to undo was made.
//
//   auto removePartial = platform::ScopeGuard([&] { std::remove(name.c_str()); });
//   ... work that may throw ...
//   removePartial.Dismiss();  // success: keep the file
#include <utility>

namespace platform {

template <typename Fn>
class ScopeGuard {
 public:
  explicit ScopeGuard(Fn fn) : fn_(std::move(fn)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() {
    if (active_) fn_();
  }
  void Dismiss() { active_ = false; }

 private:
  Fn fn_;
  bool active_ = true;
};

}  // namespace platform
