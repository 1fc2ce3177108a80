// The crop editor's arithmetic: fitting a picture into the preview box and
// turning the preview's margins into even source margins. Expected values
// worked out by hand in the comments.

#include <gtest/gtest.h>

#include "editors/CropGeometry.h"

namespace {

using editors::TFitRect;

struct FitCase {
  const char* name;
  int pictureWidth, pictureHeight, boxWidth, boxHeight;
  TFitRect fit;
};

TEST(CropGeometry, FitInto) {
  const FitCase cases[] = {
      // a = 640/420 = 1.524 < b = 480/303 = 1.584: full height,
      // (420 - 640/1.584) / 2 = (420 - 404) / 2 = 8 off each side.
      {"640x480 into 420x303", 640, 480, 420, 303, {8, 0, 404, 303}},
      // a = 3.048 >= b = 2.376: full width, (303 - 720/3.048) / 2 = 33.375.
      {"1280x720 into 420x303", 1280, 720, 420, 303, {0, 33, 420, 237}},
      // a = 1.143 < b = 2.112: (420 - 480/2.112) / 2 = 96.375.
      {"480x640 (tall) into 420x303", 480, 640, 420, 303, {96, 0, 228, 303}},
      {"the box's own proportions", 840, 606, 420, 303, {0, 0, 420, 303}},
      // (51 - 50) / 2 = 0.5 rounds to 0, (53 - 50) / 2 = 1.5 to 2.
      {"half a pixel rounds to even (0)", 100, 50, 100, 51, {0, 0, 100, 51}},
      {"half a pixel rounds to even (2)", 100, 50, 100, 53, {0, 2, 100, 49}},
      {"no picture", 0, 0, 420, 303, {0, 0, 420, 303}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(editors::FitInto(c.pictureWidth, c.pictureHeight, c.boxWidth, c.boxHeight), c.fit);
  }
}

TEST(CropGeometry, EvenTowardZero) {
  const std::int64_t values[][2] = {{17, 16}, {16, 16}, {1, 0}, {0, 0}, {-3, -2}, {-4, -4}};
  for (const auto& v : values)
    EXPECT_EQ(editors::EvenTowardZero(v[0]), v[1]) << v[0];
}

struct MarginCase {
  const char* name;
  int margin, sourceSize, previewSize;
  std::int32_t source;
};

TEST(CropGeometry, SourceMargin) {
  const MarginCase cases[] = {
      {"10 of 404 on 640: 15.84 -> 16", 10, 640, 404, 16},
      {"15.6 -> 16", 78, 100, 500, 16},
      {"17.4 -> 17 -> 16", 87, 100, 500, 16},
      {"equal sizes: unscaled, then even", 7, 404, 404, 6},
      {"no margin", 0, 640, 404, 0},
      {"2.5 rounds to 2", 1, 5, 2, 2},
      {"3.5 rounds to 4", 1, 7, 2, 4},
      {"tall source, 303 high preview of 640: 20 -> 42.24 -> 42", 20, 640, 303, 42},
      {"no preview size: unscaled", 5, 640, 0, 4},
  };
  for (const MarginCase& c : cases)
    EXPECT_EQ(editors::SourceMargin(c.margin, c.sourceSize, c.previewSize), c.source) << c.name;
}

}  // namespace
