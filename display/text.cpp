// text.cpp -- DrawString and DrawNumber on top of the glyph drawer.
#include "display/text.h"

#include "display/fonts.h"

void DrawString(int32_t x, int32_t y, const char* text, uint8_t alignment) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  if (alignment == kAlignCentre) x -= static_cast<int32_t>((kGlyphAdvance * n) >> 1);
  else if (alignment == kAlignRight) x -= static_cast<int32_t>(kGlyphAdvance * n);
  for (uint32_t i = 0; i < n; ++i) {
    // FontMap covers codes 0..127 only; the mask keeps a higher byte inside it.
    const uint8_t ch = static_cast<uint8_t>(text[i]);
    if (ch != ' ') DrawGlyph(x, y, FontMap[ch & (kFontMapBytes - 1)]);
    x += kGlyphAdvance;
  }
}

void DrawNumber(int32_t x, int32_t y, uint32_t value, uint8_t digits, uint8_t alignment) {
  if (digits > kMaxDigits) digits = kMaxDigits;  // the buffer holds 15 digits and the end
  char buffer[kMaxDigits + 1];
  for (int i = 0; i < digits; ++i) {
    buffer[digits - 1 - i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  buffer[digits] = 0;
  DrawString(x, y, buffer, alignment);
}
