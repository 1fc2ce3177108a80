#pragma once

// Work on a bitmap described in advance, so that whoever fills the bitmap
// can run it on bands of rows while their pixels are still in the cache.

#include <functional>
#include <vector>

#include "platform/Bitmap24.h"
#include "platform/pixels/ColourTables.h"

namespace platform {

// Rows [Top, Bottom) of a bitmap.
struct RowSpan {
  int Top = 0;
  int Bottom = 0;
};

struct BitmapWork {
  // Runs on every band of rows [top, bottom) once the band is filled; true
  // when it changed a pixel of the band. Calls for different bands may run
  // at the same time on different threads, so it touches only its own rows
  // and must not throw.
  std::function<bool(Bitmap24& bitmap, int top, int bottom)> Rows;
  // Runs once after Rows has run on every band, on the whole bitmap, on the
  // thread that asked for the work. It may read and change only rows within
  // WholeRows (without Rows, the others may not even be filled).
  std::function<void(Bitmap24& bitmap)> Whole;
  std::vector<RowSpan> WholeRows;
  // When not null, Rows does exactly this to every pixel of its bands and
  // nothing else, so that whoever fills the bitmap may apply the tables in
  // its own way instead of calling Rows. Must stay valid while the work runs.
  const pixels::ColourTables* Colours = nullptr;

  bool empty() const { return !Rows && !Whole; }
  // True when rows [top, bottom) meet WholeRows.
  bool wholeTouches(int top, int bottom) const {
    for (const RowSpan& span : WholeRows)
      if (span.Top < bottom && top < span.Bottom) return true;
    return false;
  }
};

}  // namespace platform
