// The video synchroniser's frame count and the 16-bit volume scaling.
#pragma once

#include <cstdint>

namespace engine {

// How many times the video synchroniser writes one decoded picture.
//
// syncIpts is the picture's time in encoder frames; syncOpts the index of the
// next output frame, which the synchroniser may move. method is the "vsync"
// setting (-1 automatic, 0 passthrough, 1 constant rate, 2 variable rate);
// variableFrameRateFormat tells whether the output format has variable frame
// rates (it decides the automatic method).
//
// 0 means the picture is dropped; more than 1 means the extra ones duplicate it.
int VideoSyncFrameCount(double syncIpts, std::int64_t& syncOpts, int method,
                        bool variableFrameRateFormat);

// Scales one signed 16-bit sample by volume / 256, rounded and limited to
// the 16-bit range.
std::int16_t ScaleSample(std::int16_t sample, int volume);

}  // namespace engine
