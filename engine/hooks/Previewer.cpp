#include "engine/hooks/Previewer.h"

#include <mutex>

namespace engine {
namespace {

// The factory the user interface installed; read by the task that starts
// previews, set by the program at start-up and by tests.
struct TPreviewerRegistry {
  std::mutex Mutex;
  TPreviewerFactory Factory;  // guarded by Mutex
};

TPreviewerRegistry& previewerRegistry() {
  static TPreviewerRegistry registry;
  return registry;
}

}  // namespace

void SetPreviewerFactory(TPreviewerFactory factory) {
  TPreviewerRegistry& registry = previewerRegistry();
  std::lock_guard lock(registry.Mutex);
  registry.Factory = std::move(factory);
}

std::unique_ptr<TPreviewer> CreatePreviewer() {
  TPreviewerFactory factory;
  {
    TPreviewerRegistry& registry = previewerRegistry();
    std::lock_guard lock(registry.Mutex);
    factory = registry.Factory;
  }
  return factory ? factory() : nullptr;
}

}  // namespace engine
