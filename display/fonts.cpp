// fonts.cpp -- the font loader and the glyph drawer.
#include "display/fonts.h"

#include "core/files.h"
#include "display/vga.h"
#include "platform/platform.h"

uint8_t FontMap[kFontMapBytes];
uint8_t* GlyphData;

namespace {

constexpr const char* kFontFile = "little.fnt";
constexpr uint8_t kTransparent = 0;

}  // namespace

bool LoadFont() {
  GlyphData = static_cast<uint8_t*>(platform::Allocate(kGlyphDataBytes));
  if (!GlyphData) {
    platform::Print("FONT: cannot allocate %d bytes for the glyphs of %s\n", kGlyphDataBytes, kFontFile);
    return false;
  }
  platform::FillMemory(GlyphData, 0, kGlyphDataBytes);  // what a short file leaves out stays blank
  platform::File* file = OpenDataFile("FONT", kFontFile);
  if (!file) return false;
  platform::FileRead(FontMap, 1, kFontMapBytes, file);
  platform::FileRead(GlyphData, 1, kGlyphDataBytes, file);
  platform::FileClose(file);
  return true;
}

void DrawGlyph(int32_t x, int32_t y, int32_t glyph) {
  if (!GlyphData) return;
  // The mask keeps a glyph number from the file (a FontMap byte above 127) inside the
  // 128 glyphs instead of reading past the block.
  const uint8_t* bytes = GlyphData + kGlyphBytes * (glyph & (kGlyphCount - 1));
  for (int32_t row = 0; row < kGlyphSide; ++row) {
    for (int32_t column = 0; column < kGlyphSide; ++column) {
      const uint8_t b = bytes[kGlyphSide * row + column];
      if (b != kTransparent) PutPixel(x + column, y + row, b);
    }
  }
}
