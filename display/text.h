// text.h -- lines of text and fixed-width decimal numbers drawn with the font, glyphs
// 7 pixels apart.
//
// A glyph's 16-pixel cell reaches 9 pixels into the next one: a later glyph's non-zero
// pixels cover an earlier one's there, its zero bytes let the earlier one show.
#pragma once

#include <cstdint>

inline constexpr int32_t kGlyphAdvance = 7;  // pixels from one character to the next
inline constexpr uint8_t kAlignLeft = 0;     // text starts at x
inline constexpr uint8_t kAlignCentre = 1;   // text centred on x: starts (7 n) / 2 to the left
inline constexpr uint8_t kAlignRight = 2;    // text ends at x: starts 7 n to the left
inline constexpr uint8_t kMaxDigits = 15;

// Draws the zero-terminated `text` on one line with the top of its cells at y, placed
// by `alignment` (any value but 1 and 2 is left). A space only advances; every other
// byte is drawn as glyph FontMap[byte & 127]. Not clipped (see DrawGlyph).
void DrawString(int32_t x, int32_t y, const char* text, uint8_t alignment);

// Draws `value` as exactly `digits` decimal digits, as DrawString: leading zeros fill
// a shorter value and a longer one shows only its last digits (value mod 10^digits).
// 0 digits draws nothing; more than 15 draws 15.
void DrawNumber(int32_t x, int32_t y, uint32_t value, uint8_t digits, uint8_t alignment);
