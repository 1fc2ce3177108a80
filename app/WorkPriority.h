#pragma once

// The work priority of the preferences: the values the settings file stores
// under "priority", the caption of each choice, and the worker threads'
// priority it stands for. The preferences window and the queue driver both
// read this one table.

#include <optional>

#include "platform/ThreadPriority.h"

namespace app {

struct TWorkPriority {
  int Setting;  // the value stored under "priority"
  const char* Caption;
  platform::ThreadPriority Priority;
};

// In the preferences window's order, which is that of the stored values.
inline constexpr TWorkPriority kWorkPriorities[] = {
    {0, "Idle", platform::ThreadPriority::Idle},
    {1, "Normal", platform::ThreadPriority::Normal},
    {2, "Lower", platform::ThreadPriority::Lower},
    {3, "Lowest", platform::ThreadPriority::Lowest},
};

// The value used when the settings hold none.
inline constexpr int kDefaultWorkPriority = 1;

// The threads' priority for a stored value; none for a value outside the table.
inline std::optional<platform::ThreadPriority> ThreadPriorityForSetting(int setting) {
  for (const TWorkPriority& choice : kWorkPriorities)
    if (choice.Setting == setting) return choice.Priority;
  return std::nullopt;
}

}  // namespace app
