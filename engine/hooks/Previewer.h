// TPreviewer: the engine's seam to the built-in preview window.
#pragma once

// The built-in preview window seen from the engine. The window itself lives
// with the user interface, which installs a factory; without one, previews
// are simply not shown and the conversion is unaffected.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Bitmap24.h"

namespace engine {

class TPreviewer {
 public:
  virtual ~TPreviewer() = default;
  // Shows the picture with its frame number and time stamp (µs). Returns
  // false once the user has closed the window. The engine creates, calls and
  // destroys previewers in the main thread only.
  virtual bool ShowFrame(const platform::Bitmap24& bitmap, std::int32_t frameNumber,
                         std::int64_t pts) = 0;
};

using TPreviewerFactory = std::function<std::unique_ptr<TPreviewer>()>;

// Installs (or with an empty function removes) the factory.
void SetPreviewerFactory(TPreviewerFactory factory);

// A new previewer from the installed factory, or null without one.
std::unique_ptr<TPreviewer> CreatePreviewer();

}  // namespace engine
