#pragma once

// 4:2:0 pictures in the media tests: their planes as the row loops take them,
// and the comparison of two pictures' samples.

#include <gtest/gtest.h>

#include <algorithm>

#include "media/LibPointers.h"
#include "platform/pixels/Yuv420Bgr.h"

namespace mediatest {

inline platform::pixels::TYuv420Planes PlanesOf(AVFrame* frame) {
  platform::pixels::TYuv420Planes p;
  p.Y = frame->data[0];
  p.U = frame->data[1];
  p.V = frame->data[2];
  p.YStride = frame->linesize[0];
  p.UStride = frame->linesize[1];
  p.VStride = frame->linesize[2];
  return p;
}

// The planes of two 4:2:0 pictures of the given size are equal (padding aside).
inline void ExpectSamePlanes(const AVFrame* actual, const AVFrame* expected, int width,
                             int height) {
  for (int p = 0; p < 3; ++p) {
    const int rows = p == 0 ? height : (height + 1) / 2;
    const int columns = p == 0 ? width : (width + 1) / 2;
    for (int y = 0; y < rows; ++y)
      ASSERT_TRUE(std::equal(actual->data[p] + y * actual->linesize[p],
                             actual->data[p] + y * actual->linesize[p] + columns,
                             expected->data[p] + y * expected->linesize[p]))
          << "plane " << p << " row " << y;
  }
}

}  // namespace mediatest
