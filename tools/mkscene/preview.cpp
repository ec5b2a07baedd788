// preview.cpp -- draws the preview panels and their labels.
#include "tools/mkscene/preview.h"

#include <algorithm>
#include <cstring>

#include "lib/image/png.h"

namespace mkscene {
namespace {

// Paints a scene into one RGB picture and saves it as a PNG. RenderPreview sizes and fills the
// Picture first, then hands it to a Canvas that writes labels and pixels straight into that
// buffer; WritePreview passes the finished bytes to the PNG writer. The three sizes fix the whole
// grid: panels repeat every 268 pixels across and 286 down.
constexpr int kMargin = 12, kLabel = 18, kPanel = 256;

// 3 x 5 capitals for the labels, one row of three bits per byte, top row first.
struct Glyph {
  char c;
  // Bit 2 is the left column: a row of 5 is binary 101, the two outer dots.
  uint8_t rows[5];
};
constexpr Glyph kGlyphs[] = {
    {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}},
    {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}},
    {'I', {7, 2, 2, 2, 7}}, {'L', {4, 4, 4, 4, 7}}, {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}},
    {'P', {6, 5, 6, 4, 4}}, {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}};

class Canvas {
 public:
  explicit Canvas(Picture& p) : p_(p) {}
  void put(int x, int y, Rgb c) {
    // Points outside the picture are dropped, which keeps the index below within rgb.
    if (x < 0 || y < 0 || x >= p_.width || y >= p_.height) return;
    uint8_t* px = &p_.rgb[(static_cast<size_t>(y) * p_.width + x) * 3];
    px[0] = c.r;
    px[1] = c.g;
    px[2] = c.b;
  }
  // Each set bit becomes a 2 x 2 block, so a letter is 6 x 10 pixels in a step of 8. A character
  // with no glyph, such as the space, draws nothing but still advances.
  void text(int x, int y, const char* s, Rgb c) {
    for (; *s; ++s, x += 8) {
      for (const Glyph& g : kGlyphs) {
        if (g.c != *s) continue;
        for (int row = 0; row < 5; ++row)
          for (int col = 0; col < 3; ++col)
            if (g.rows[row] >> (2 - col) & 1)
              for (int k = 0; k < 4; ++k) put(x + 2 * col + (k & 1), y + 2 * row + (k >> 1), c);
      }
    }
  }

 private:
  Picture& p_;
};

Rgb Grey(int v) {
  auto g = static_cast<uint8_t>(std::clamp(v, 0, 255));
  return {g, g, g};
}

}  // namespace

Picture RenderPreview(const Scene& scene) {
  Picture p;
  p.width = kMargin + 3 * (kPanel + kMargin);
  p.height = kMargin + 2 * (kLabel + kPanel + kMargin) - kMargin;
  p.rgb.assign(static_cast<size_t>(p.width) * p.height * 3, 28);
  Canvas canvas(p);
  const Rgb ink{200, 200, 200};
  const char* labels[6] = {"FLOOR COLOURS", "FLOOR HEIGHTS", "PALETTE", "CEILING COLOURS", "CEILING DEPTH",
                           "SHADE TABLE"};
  for (int panel = 0; panel < 6; ++panel) {
    // Panel 4 is column 1, row 1: ox = 12 + 268 = 280, oy = 12 + 286 = 298, and its map starts
    // below the label at 316.
    int ox = kMargin + (panel % 3) * (kPanel + kMargin);
    int oy = kMargin + (panel / 3) * (kLabel + kPanel + kMargin);
    canvas.text(ox, oy, labels[panel], ink);
    oy += kLabel;
    for (int y = 0; y < kPanel; ++y) {
      for (int x = 0; x < kPanel; ++x) {
        int cell = Cell(x, y);
        Rgb c;
        switch (panel) {
          case 0: c = scene.palette[scene.floorColours[cell]]; break;
          case 1: c = Grey(scene.floorHeights[cell]); break;
          // Swatches are 16 pixels square: x = 40, y = 20 shows entry 1 * 16 + 2 = 18.
          case 2: c = scene.palette[(y / 16) * 16 + x / 16]; break;
          case 3: c = scene.palette[scene.ceilingColours[cell]]; break;
          case 4: c = Grey(scene.ceilingHeights[cell]); break;
          // The 32 shade rows fill the 256 pixels in bands of 8: y = 20 shows row 2.
          default: c = scene.palette[scene.shade[(y / 8) * kColours + x]]; break;
        }
        canvas.put(ox + x, oy + y, c);
      }
    }
  }
  return p;
}

bool WritePreview(const Scene& scene, const std::string& path, std::string& error) {
  Picture p = RenderPreview(scene);
  return image::WritePng(path, p.width, p.height, 3, p.rgb.data(), error);
}

}  // namespace mkscene
