// Yuv420Bgr: hand-written 8-bit YUV 4:2:0 <-> BGR24 conversion at the same size.
#pragma once

// The common case of the picture converter without a scaler: planar 8-bit
// YUV 4:2:0 with the BT.601 matrix, limited ("video") or full ("JPEG") range,
// to 24-bit BGR rows and back, in integer fixed point.
//
// Chroma: on the way to BGR every chroma sample serves its 2x2 block of
// pixels; on the way back a chroma sample is the average of its 2x2 block. A
// last odd column or row of pixels has a chroma sample of its own (the average
// of the one column or row).
//
// Both directions work on bands of rows [top, bottom) so that a picture can be
// shared among threads; top must be even (bottom is even or the height).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pixels/Kernels.h"

namespace platform::pixels {

// The three planes of a 4:2:0 picture. Rows may be padded; the chroma planes
// have (width + 1) / 2 samples in (height + 1) / 2 rows.
struct TYuv420Planes {
  std::uint8_t* Y = nullptr;
  std::uint8_t* U = nullptr;
  std::uint8_t* V = nullptr;
  std::ptrdiff_t YStride = 0;
  std::ptrdiff_t UStride = 0;
  std::ptrdiff_t VStride = 0;
};

// 24-bit rows, blue first, as a bitmap holds them.
struct TBgrRows {
  std::uint8_t* Data = nullptr;  // row 0
  std::ptrdiff_t Stride = 0;
};

// The fixed-point BT.601 coefficients of one range.
struct TYuvMatrix {
  bool FullRange = false;
  // YUV -> BGR, in units of 1/65536: Y scale and offset, V to red, U and V to
  // green, U to blue.
  std::int32_t YScale = 0, YOffset = 0, VRed = 0, UGreen = 0, VGreen = 0, UBlue = 0;
  // BGR -> YUV, in units of 1/32768: the rows of the matrix and the offsets.
  std::int32_t RY = 0, GY = 0, BY = 0, RU = 0, GU = 0, BU = 0, RV = 0, GV = 0, BV = 0;
  std::int32_t LumaOffset = 0;  // 16 or 0
};

// The BT.601 matrix for limited range (Y 16..235, chroma 16..240) or full
// range (0..255).
const TYuvMatrix& Bt601Matrix(bool fullRange);

// Rows [top, bottom) of the picture into the BGR rows of the same numbers.
using Yuv420ToBgrFunction = void(const TYuv420Planes& picture, const TBgrRows& bgr, int width,
                                 int top, int bottom, const TYuvMatrix& matrix);
void Yuv420ToBgrRows(const TYuv420Planes& picture, const TBgrRows& bgr, int width, int top,
                     int bottom, const TYuvMatrix& matrix);

// BGR rows [top, bottom) into the picture: the luma rows and the chroma rows
// top / 2 .. (bottom + 1) / 2 - 1. A band ending on an odd row (the picture's
// last) takes that row alone for its last chroma row.
using BgrToYuv420Function = void(const TBgrRows& bgr, const TYuv420Planes& picture, int width,
                                 int top, int bottom, const TYuvMatrix& matrix);
void BgrToYuv420Rows(const TBgrRows& bgr, const TYuv420Planes& picture, int width, int top,
                     int bottom, const TYuvMatrix& matrix);

// The kernels of both directions that this processor runs, fastest first,
// the portable one last (platform/pixels/Kernels.h); the functions above call
// the first.
const std::vector<Kernel<Yuv420ToBgrFunction>>& Yuv420ToBgrKernels();
const std::vector<Kernel<BgrToYuv420Function>>& BgrToYuv420Kernels();

}  // namespace platform::pixels
