// scale.cpp -- nearest-neighbour 4:3 enlargement of the adapter's picture.
#include "host/media/scale.h"

#include <cstring>

#include "host/media/view.h"
#include "machine/frame.h"

namespace host {

// Enlarges or shrinks a picture by picking source pixels, inside the rectangle that Letterbox
// chooses. The output starts black and only the rectangle is written, which leaves the bars. A
// table of source columns is worked out once and used for each row.
std::vector<uint8_t> ScaleTo43(const std::vector<uint8_t>& rgb, int width, int height) {
  constexpr int W = pc::Frame::kWidth, H = pc::Frame::kHeight;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3, 0);
  ViewRect v = Letterbox(width, height);
  if (v.w <= 0 || v.h <= 0 || rgb.size() < static_cast<size_t>(W) * H * 3) return out;
  std::vector<int> column(v.w);
  // The centre x + 1/2 is doubled to stay in integers. For 640 columns from 320, x = 1 gives 960 /
  // 1280 = 0 and x = 2 gives 1600 / 1280 = 1.
  for (int x = 0; x < v.w; ++x) column[x] = static_cast<int>((int64_t{2 * x + 1} * W) / (int64_t{2} * v.w));
  for (int y = 0; y < v.h; ++y) {
    int sy = static_cast<int>((int64_t{2 * y + 1} * H) / (int64_t{2} * v.h));
    const uint8_t* src = &rgb[static_cast<size_t>(sy) * W * 3];
    uint8_t* dst = &out[(static_cast<size_t>(v.y + y) * width + v.x) * 3];
    // At 480 rows from 400, rows 2 and 3 both fall on source row 2, so the second is copied from
    // the output row above.
    if (y > 0 && sy == static_cast<int>((int64_t{2 * y - 1} * H) / (int64_t{2} * v.h))) {
      std::memcpy(dst, dst - static_cast<size_t>(width) * 3, static_cast<size_t>(v.w) * 3);  // the same source row
      continue;
    }
    for (int x = 0; x < v.w; ++x) {
      const uint8_t* c = src + 3 * column[x];
      dst[3 * x] = c[0];
      dst[3 * x + 1] = c[1];
      dst[3 * x + 2] = c[2];
    }
  }
  return out;
}

}  // namespace host
