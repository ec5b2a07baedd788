// font.h -- builds the font file "little.fnt" from the glyph sheet: the character map, the
// glyphs with their outline in two palette indices, and the file on disk.
//
// File: 128 bytes of map (byte c: the glyph number of character code c), then 128
// glyphs of 16 x 16 bytes, row-major, each a palette index with 0 transparent.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkfont/glyphs.h"

namespace mkfont {

inline constexpr int kMapBytes = 128;
inline constexpr int kGlyphCount = 128;
inline constexpr int kCellSide = 16;
inline constexpr int kGlyphBytes = kCellSide * kCellSide;
inline constexpr int kFontBytes = kMapBytes + kGlyphCount * kGlyphBytes;  // 32896
inline constexpr const char* kFontFile = "little.fnt";
inline constexpr int kPaletteBytes = 768;

using Palette = std::array<uint8_t, kPaletteBytes>;  // red, green, blue per colour, 8 bits each

// The two palette indices a glyph is drawn in; both non-zero, since 0 is transparent.
struct Inks {
  uint8_t body;     // the glyph itself: a bright colour
  uint8_t outline;  // the 1-pixel ring around it: a dark one, so text reads on any ground
};

// The inks for the default cave's palette: index 159 is its near-white (236, 222, 190),
// index 96 its darkest colour (3, 3, 2). Used when no palette is given.
inline constexpr Inks kDefaultInks{159, 96};

// The brightest and the darkest of colours 1..255 by relative luminance, the lowest
// index winning a tie.
Inks InksFromPalette(const Palette& palette);

// Reads a 768-byte palette file ("scene1.rgb"); false with the reason in `error`
// (naming the file) when it cannot be read or has another size.
bool ReadPalette(const std::string& path, Palette& palette, std::string& error);

// The file's bytes. Glyph g draws character code g: the body of its shape at column 1,
// row 1 of the cell in inks.body, and every empty pixel touching the body (sideways or
// diagonally) in inks.outline. Codes the sheet does not draw map to the stand-in glyph;
// glyphs no code maps to stay blank.
std::vector<uint8_t> BuildFont(const std::vector<DesignedGlyph>& glyphs, Inks inks);

// Writes the bytes to `dir`/little.fnt (the directory made if missing); false with a
// message naming the file on failure.
bool WriteFont(const std::vector<uint8_t>& font, const std::string& dir, std::string& error);

}  // namespace mkfont
