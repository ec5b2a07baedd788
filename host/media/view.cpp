// view.cpp -- letterboxing and prescale factors.
#include "host/media/view.h"

#include <algorithm>
#include <cstdint>

namespace host {

// Computes where a picture sits in an output and how far to enlarge it first. Cross-multiplying in
// 64 bits decides which side limits the 4:3 rectangle, and the other side is rounded to the
// nearest pixel. An output without area gives an empty rectangle.
ViewRect Letterbox(int width, int height) {
  ViewRect v;
  if (width <= 0 || height <= 0) return v;
  if (int64_t{width} * 3 >= int64_t{height} * 4) {  // wider than 4:3: bars left and right
    v.h = height;
    v.w = static_cast<int>((int64_t{height} * 4 + 1) / 3);
    v.w = std::min(v.w, width);
  } else {  // taller: bars above and below
    v.w = width;
    v.h = static_cast<int>((int64_t{width} * 3 + 2) / 4);
    v.h = std::min(v.h, height);
  }
  v.x = (width - v.w) / 2;
  v.y = (height - v.h) / 2;
  return v;
}

ViewRect IntegerLetterbox(int width, int height) {
  // 1920 x 1080 allows 6 across and 4 down, so n = 4: 1280 x 960 at (320, 60).
  const int n = std::min(width / 320, height / 240);
  if (n < 1) return Letterbox(width, height);
  return {(width - 320 * n) / 2, (height - 240 * n) / 2, 320 * n, 240 * n};
}

Prescale PrescaleFor(const ViewRect& view, int frameWidth, int frameHeight) {
  Prescale p;
  // Rounds up, so a view 1440 wide over a 320-wide frame gives 5, not 4.
  if (frameWidth > 0) p.x = std::max(1, (view.w + frameWidth - 1) / frameWidth);
  if (frameHeight > 0) p.y = std::max(1, (view.h + frameHeight - 1) / frameHeight);
  return p;
}

}  // namespace host
