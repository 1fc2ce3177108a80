#pragma once

// Planar 8-bit YUV 4:2:0 through a change of colours and back in one pass,
// without a bitmap in between: each pair of rows is converted to blue, green
// and red in registers, the tables applied there and the result converted
// back. The bytes written equal those of Yuv420ToBgrRows, the tables applied
// to the BGR pixels, then BgrToYuv420Rows.

#include <vector>

#include "platform/pixels/ColourTables.h"
#include "platform/pixels/Kernels.h"
#include "platform/pixels/Yuv420Bgr.h"

namespace platform::pixels {

// True when Yuv420ThroughColours takes rows of this width through these
// tables: an even width, and for the saturation shape a saturation of 0..512.
bool Yuv420ColoursUsable(int width, const ColourTables& tables);

// Rows [top, bottom) of from (top and bottom even) through the tables into
// the same rows of to, which must not overlap from. Every row of the band is
// written; true when the tables changed any channel of any pixel.
bool Yuv420ThroughColours(const TYuv420Planes& from, const TYuv420Planes& to, int width, int top,
                          int bottom, const TYuvMatrix& matrix, const ColourTables& tables);

// The same in the picture itself: the band goes through a buffer of the
// calling thread and back only when the tables changed something, so that a
// band they leave alone keeps its exact samples. True when written back.
bool Yuv420ThroughColoursInPlace(const TYuv420Planes& picture, int width, int top, int bottom,
                                 const TYuvMatrix& matrix, const ColourTables& tables);

// The kernels of Yuv420ThroughColours that this processor runs, fastest
// first (platform/pixels/Kernels.h). Each is called only with what
// Yuv420ColoursUsable takes and a band of at least one pair of rows. The
// portable one, last, goes through BGR rows of the calling thread: the row
// conversions and the sweep (platform/pixels/EffectSweep.h) in turn.
using Yuv420ThroughColoursFunction = bool(const TYuv420Planes& from, const TYuv420Planes& to,
                                          int width, int top, int bottom, const TYuvMatrix& matrix,
                                          const ColourTables& tables);
const std::vector<Kernel<Yuv420ThroughColoursFunction>>& Yuv420ThroughColoursKernels();

}  // namespace platform::pixels
