// The one name for "no time stamp" in this code: media::kNoPtsValue.
#pragma once

#include <cstdint>
#include <limits>

namespace media {

// The codec libraries' value for a missing time stamp (their AV_NOPTS_VALUE),
// also used by the engine's option records for "not set" times.
inline constexpr std::int64_t kNoPtsValue = std::numeric_limits<std::int64_t>::min();

}  // namespace media
