// preview.cpp -- draws the font preview: sample lines over bands of background.
#include "tools/mkfont/preview.h"

#include <array>

#include "lib/image/png.h"

namespace mkfont {
namespace {

// Paints sample text over a background into an RGB screen of 277 x 110 pixels, then enlarges that
// to a 1385 x 330 picture for the PNG writer. The background comes first because glyphs overwrite
// it where they have ink. A null palette is allowed: the last band and the inks then take colours
// computed without it.
constexpr int kScaleX = 5, kScaleY = 3;  // a 320 x 400 pixel on a 4:3 screen
constexpr int kAdvance = 7;
// The 9 is a 16-pixel cell less its 7-pixel advance: a 38th glyph would start at 2 + 37 * 7 = 261,
// and its cell would end exactly at 277.
constexpr int kWidth = 2 + 38 * kAdvance + 9;
constexpr const char* kLines[] = {
    "0123456789  060 fps  +-*/=<>%#&@$",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    "abcdefghijklmnopqrstuvwxyz",
    "!\"'(),.:;?[]\\^_`{|}~ \x01 \x7f",
    "The quick brown fox jumps, 1234.",
    "Volume Slide  Cave: 42 m, 07:59",
};
constexpr int kLineCount = sizeof kLines / sizeof kLines[0];
constexpr int kLineHeight = 18;
constexpr int kHeight = 2 + kLineCount * kLineHeight;

}  // namespace

bool WriteFontPreview(const std::vector<uint8_t>& font, const Palette* palette, Inks inks, const std::string& path,
                      std::string& error) {
  // Drawn straight in RGB: the grey bands are not colours of the palette.
  std::vector<std::array<uint8_t, 3>> screen(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Bands across: black, dark grey, mid grey, light grey, white, then the palette.
      int band = x * 6 / kWidth;
      std::array<uint8_t, 3> c{};
      if (band < 5) {
        uint8_t v = static_cast<uint8_t>(band * 255 / 4);
        c = {v, v, v};
      } else if (palette) {
        // Runs through 1..255, leaving out the transparent 0; the highest byte read is 3 * 255 + 2
        // = 767, the palette's last.
        int i = 1 + ((x + 3 * y) % 255);
        c = {(*palette)[3 * i], (*palette)[3 * i + 1], (*palette)[3 * i + 2]};
      } else {
        c = {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(128 + x)};
      }
      screen[static_cast<size_t>(y) * kWidth + x] = c;
    }
  }
  // Without a palette, an index that is neither ink shows as magenta, so a stray pixel stands out.
  auto ink = [&](uint8_t index) -> std::array<uint8_t, 3> {
    if (palette) return {(*palette)[3 * index], (*palette)[3 * index + 1], (*palette)[3 * index + 2]};
    if (index == inks.body) return {255, 255, 255};
    if (index == inks.outline) return {0, 0, 0};
    return {255, 0, 255};
  };
  for (int line = 0; line < kLineCount; ++line) {
    int x = 2, y = 1 + line * kLineHeight;
    for (const char* s = kLines[line]; *s; ++s, x += kAdvance) {
      if (*s == ' ') continue;
      // The font must hold kFontBytes bytes. Both masks keep to 0..127, so the furthest cell
      // starts at 128 + 256 * 127 = 32640 and ends with byte 32895.
      const uint8_t* glyph = &font[kMapBytes + kGlyphBytes * (font[*s & 127] & 127)];
      for (int row = 0; row < kCellSide; ++row) {
        for (int column = 0; column < kCellSide; ++column) {
          uint8_t b = glyph[kCellSide * row + column];
          int px = x + column, py = y + row;
          // Cells are 16 wide but 7 apart, so they overlap; skipping 0 keeps a glyph's empty
          // pixels from wiping out its left neighbour.
          if (b != 0 && px < kWidth && py < kHeight) screen[static_cast<size_t>(py) * kWidth + px] = ink(b);
        }
      }
    }
  }
  const int w = kWidth * kScaleX, h = kHeight * kScaleY;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Integer division repeats a screen pixel: picture columns 0..4 read column 0, rows 0..2
      // read row 0.
      const auto& c = screen[static_cast<size_t>(y / kScaleY) * kWidth + x / kScaleX];
      uint8_t* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      px[0] = c[0];
      px[1] = c[1];
      px[2] = c[2];
    }
  }
  return image::WritePng(path, w, h, 3, rgb.data(), error);
}

}  // namespace mkfont
