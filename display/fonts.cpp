// fonts.cpp -- the font loader and the glyph drawer.
#include "display/fonts.h"

#include "core/files.h"
#include "core/world.h"
#include "display/vga.h"
#include "platform/platform.h"

uint8_t FontMap[kFontMapBytes];
uint8_t* GlyphData;

namespace {

constexpr const char* kFontFile = "little.fnt";
constexpr uint8_t kTransparent = 0;
constexpr uint32_t kRowBytes = 80;         // bytes of one row of a plane
constexpr uint32_t kWindowBytes = 0x10000;  // the video window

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
  // The pixels PutPixel would draw one by one, drawn plane by plane: one Map Mask write
  // per plane instead of one per pixel. Within a glyph every pixel is written once, so
  // the order does not show; the plane of the last pixel in PutPixel's order (rows top
  // to bottom, columns left to right) goes last and stays selected, as PutPixel leaves it.
  int32_t lastColumn = -1;
  for (int32_t i = kGlyphBytes - 1; i >= 0; --i) {
    if (bytes[i] != kTransparent) {
      lastColumn = i % kGlyphSide;
      break;
    }
  }
  if (lastColumn < 0) return;
  const uint32_t page = static_cast<uint32_t>(PlayerState.drawPage);
  for (int32_t k = 1; k <= 4; ++k) {
    const int32_t first = (lastColumn + k) & 3;  // columns first, first + 4, ... share a plane
    bool selected = false;
    uint8_t* plane = nullptr;
    for (int32_t row = 0; row < kGlyphSide; ++row) {
      const uint32_t rowAddress = page + kRowBytes * static_cast<uint32_t>(y + row);
      for (int32_t column = first; column < kGlyphSide; column += 4) {
        const uint8_t b = bytes[kGlyphSide * row + column];
        if (b == kTransparent) continue;
        if (!selected) {  // the plane's first pixel
          SelectPlane((x + first) & 3);
          plane = platform::VideoPlane();
          selected = true;
        }
        // PutPixel's address arithmetic, unsigned as there.
        const uint32_t address = rowAddress + (static_cast<uint32_t>(x + column) >> 2);
        const uint32_t inWindow = address - kWindowStart;
        if (plane && inWindow < kWindowBytes) {
          plane[inWindow] = b;
        } else {
          platform::StoreByte(address, b);
        }
      }
    }
  }
}
