// fonts.h -- the fonts module: the bitmap font read from "little.fnt" and the drawing
// of one glyph into the draw page.
//
// "little.fnt": 128 bytes of FontMap, then 128 glyphs of 256 bytes (32896 bytes; any
// more is not read). A glyph is 16 rows of 16 bytes, row-major, row 0 at the top; each
// byte is a palette index, 0 being transparent. The font carries its own colours, so
// text follows every palette change and fade like the rest of the screen.
#pragma once

#include <cstdint>

inline constexpr int kFontMapBytes = 128;     // character codes 0..127
inline constexpr int kGlyphCount = 128;
inline constexpr int kGlyphSide = 16;         // pixels a row, rows a glyph
inline constexpr int kGlyphBytes = kGlyphSide * kGlyphSide;
inline constexpr int kGlyphDataBytes = kGlyphCount * kGlyphBytes;  // 32768
inline constexpr int kFontFileBytes = kFontMapBytes + kGlyphDataBytes;  // 32896

// FontMap[c]: the glyph number drawn for character code c. Read from the file, so not
// trusted to hold 0..127: DrawGlyph keeps every glyph number inside GlyphData.
extern uint8_t FontMap[kFontMapBytes];
// The 128 glyphs, glyph g at GlyphData + 256 g; allocated by LoadFont and kept to the
// end of the program. nullptr until then.
extern uint8_t* GlyphData;

// Allocates GlyphData and fills FontMap and GlyphData with one read each from
// "little.fnt": a short file fills only their first bytes, the rest stays zero. When
// the block cannot be allocated or the file cannot be opened it prints one "FONT:"
// line naming the cause and returns false.
bool LoadFont();

// Draws glyph `glyph` (its low 7 bits) with its top-left pixel at (x, y) into the
// draw page through PutPixel: every non-zero byte in its palette index, rows top to
// bottom, columns left to right; zero bytes leave the page as it was. Not clipped: the
// caller keeps the 16 x 16 cell inside the page. Draws nothing before a font is loaded.
void DrawGlyph(int32_t x, int32_t y, int32_t glyph);
