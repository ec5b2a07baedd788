// view_test.cpp -- the 4:3 picture in windows of any shape, and its sharp prescale.
#include "host/media/view.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  int w, h;
  host::ViewRect want;
};

TEST(View, LetterboxIsTheLargestCentred4By3) {
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},      // exactly 4:3
      {960, 720, {0, 0, 960, 720}},
      {1920, 1080, {240, 0, 1440, 1080}},  // wide: bars left and right
      {1280, 1024, {0, 32, 1280, 960}},    // tall: bars above and below
      {320, 400, {0, 80, 320, 240}},       // the frame's own size is not 4:3
      {1001, 750, {0, 0, 1000, 750}},      // odd sizes: rounded, centred
      {800, 601, {0, 0, 800, 600}},
      {1, 1, {0, 0, 1, 1}},
      {0, 480, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    host::ViewRect v = host::Letterbox(c.w, c.h);
    EXPECT_EQ(v.x, c.want.x);
    EXPECT_EQ(v.y, c.want.y);
    EXPECT_EQ(v.w, c.want.w);
    EXPECT_EQ(v.h, c.want.h);
  }
}

TEST(View, IntegerLetterboxIsTheLargestWholeMultipleCentred) {
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},
      {1920, 1080, {320, 60, 1280, 960}},  // 4x, centred
      {1000, 1000, {20, 140, 960, 720}},   // 3x
      {1279, 960, {159, 120, 960, 720}},   // one pixel short of 4x: 3x
      {639, 479, {159, 119, 320, 240}},    // 1x
      {300, 200, {16, 0, 267, 200}},       // below 1x: the plain letterbox
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    host::ViewRect v = host::IntegerLetterbox(c.w, c.h);
    EXPECT_EQ(v.x, c.want.x);
    EXPECT_EQ(v.y, c.want.y);
    EXPECT_EQ(v.w, c.want.w);
    EXPECT_EQ(v.h, c.want.h);
  }
}

TEST(View, PrescaleIsTheSmallestWholeEnlargementThatReachesTheView) {
  struct P {
    int w, h, x, y;
  };
  const P cases[] = {
      {640, 480, 2, 2},   // 320x400 -> 640x800, then shrunk to 640x480
      {960, 720, 3, 2},
      {1440, 1080, 5, 3},
      {320, 240, 1, 1},
      {200, 150, 1, 1},   // smaller than the frame: no enlargement
      {321, 401, 2, 2},
  };
  for (const P& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    host::Prescale p = host::PrescaleFor({0, 0, c.w, c.h}, 320, 400);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
}

}  // namespace
