// glyphs.h -- grotto's font as drawn: the glyph shapes, kept as text in glyphs.cpp.
//
// A shape is the glyph's body, 5 pixels wide and 14 rows tall: capitals and digits fill
// rows 0..10 (row 10 is the baseline), lower case has its x-height in rows 3..10 and its
// descenders in rows 11..13. The font builder puts the body at column 1, row 1 of the
// 16 x 16 cell and draws the outline around it, so a glyph with its outline is 7 pixels
// wide: exactly the advance of the program's text.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace mkfont {

inline constexpr int kBodyWidth = 5;
inline constexpr int kBodyRows = 14;

// kBodyRows rows of kBodyWidth pixels, top row first; true where the glyph is inked.
using Shape = std::array<std::array<bool, kBodyWidth>, kBodyRows>;

struct DesignedGlyph {
  char code;  // the character code it is drawn for, 1..127
  Shape shape;
};

// The character code whose glyph stands in for every code the sheet does not draw
// (DEL, never text itself): a hollow box.
inline constexpr char kStandIn = 0x7F;

// Every glyph of the sheet in glyphs.cpp. False with the reason in `error` when the
// sheet is malformed (a row of the wrong length, a stray character, a code drawn twice).
bool DesignedGlyphs(std::vector<DesignedGlyph>& glyphs, std::string& error);

}  // namespace mkfont
