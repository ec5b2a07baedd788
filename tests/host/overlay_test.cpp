// overlay_test.cpp -- what the window draws over the picture: where, in grotto's glyphs, and blended over the frame.
#include "host/window/overlay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using host::Overlay;

TEST(Overlay, MessagesWrapBetweenWordsIntoAFewLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string forty(40, 'x');
  const Case cases[] = {
      {"saved grotto-0000.png", {"saved grotto-0000.png"}},
      {"recording to grotto-0003.keys, .mp4 and .wav (F9 stops)",
       {"recording to grotto-0003.keys, .mp4 and", ".wav (F9 stops)"}},
      {"  two   spaces  ", {"two spaces"}},
      {forty + "yy", {forty, "yy"}},  // a word longer than a line goes on in the next
      {"a " + forty + " b", {"a", forty, "b"}},
      {"a " + forty + " b " + forty, {"a", forty, "b..."}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Overlay::Wrap(c.text), c.lines);
  }
}

// Each part where it belongs: the message at the top left, "paused" in the middle, the
// dot at the top right; nothing elsewhere, and nothing at all for nothing.
TEST(Overlay, EachPartWhereItBelongs) {
  Overlay o;
  o.draw({});
  EXPECT_TRUE(o.empty());
  struct Part {
    const char* what;
    Overlay::Content content;
    int top, bottom;  // the rows it may use
    int left, right;  // the columns
  };
  const Part parts[] = {
      {"a message", {"saved grotto-0000.png", false, false, false}, 0, 30, 0, 160},
      {"two lines", {"recording to grotto-0003.keys, .mp4 and .wav (F9 stops)", false, false, false}, 0, 45, 0, 300},
      {"paused", {"", false, true, false}, 150, 250, 100, 220},
      {"recording", {"", false, false, true}, 0, 30, 290, 320},
  };
  for (const Part& p : parts) {
    SCOPED_TRACE(p.what);
    o.draw(p.content);
    ASSERT_FALSE(o.empty());
    int inked = 0;
    for (int y = 0; y < Overlay::kHeight; ++y) {
      for (int x = 0; x < Overlay::kWidth; ++x) {
        if (o.row(y)[x].a == 0) continue;
        ++inked;
        EXPECT_TRUE(o.rowUsed(y));
        EXPECT_TRUE(y >= p.top && y < p.bottom && x >= p.left && x < p.right) << x << "," << y;
      }
    }
    EXPECT_GT(inked, 50);
  }
}

// Over a frame: where the overlay is opaque its colour, where it is clear nothing, and a
// shade in between.
TEST(Overlay, BlendsOverTheFramesColours) {
  const uint8_t grey[3] = {100, 100, 100};
  uint8_t out[3];
  Overlay::Blend(grey, {255, 0, 0, 255}, out);
  EXPECT_EQ((std::vector<int>{out[0], out[1], out[2]}), (std::vector<int>{255, 0, 0}));
  Overlay::Blend(grey, {0, 0, 0, 0}, out);
  EXPECT_EQ((std::vector<int>{out[0], out[1], out[2]}), (std::vector<int>{100, 100, 100}));
  Overlay::Blend(grey, {0, 0, 0, 170}, out);
  EXPECT_EQ(out[0], 33);

  // A frame of one colour with the message over it: blendRow gives the message's
  // pixels only, and a white glyph pixel is white.
  auto frame = std::make_unique<pc::Frame>();
  for (auto& c : frame->palette) c[0] = c[1] = c[2] = 100;
  Overlay o;
  o.draw({"I", false, false, false});
  int white = 0, shaded = 0, put = 0;
  for (int y = 0; y < Overlay::kHeight; ++y) {
    o.blendRow(*frame, y, [&](int x, const uint8_t* c) {
      ++put;
      EXPECT_NE(o.row(y)[x].a, 0);
      if (c[0] == 255 && c[1] == 255 && c[2] == 255) ++white;
      if (c[0] == 33) ++shaded;
    });
  }
  EXPECT_GT(white, 10) << "the glyph of I";
  EXPECT_GT(shaded, 50) << "the shade behind it";
  EXPECT_EQ(put, white + shaded);
}

}  // namespace
