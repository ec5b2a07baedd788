// font_fuzz.cpp -- the program's font loader on any bytes, then every character code and
// every glyph number drawn into the page, as the frame-rate text draws them.
#include <cstdint>
#include <cstring>

#include "core/world.h"
#include "display/fonts.h"
#include "display/text.h"
#include "display/vga.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteScratch("little.fnt", data, size);
  fuzz::FreshMemory();
  std::memset(FontMap, 0, sizeof FontMap);
  GlyphData = nullptr;
  fuzz::Expect(LoadFont(), "the font file was written but not loaded");
  SetGraphicsMode();
  PlayerState.drawOffset = 0;
  PlayerState.drawPage = static_cast<int32_t>(kWindowStart);
  char text[2] = {0, 0};
  for (int c = 1; c < 128; ++c) {  // every code the map covers; DrawString masks higher ones into it
    text[0] = static_cast<char>(c);
    DrawString(16 * (c % 19), 16 * (c / 19 % 23), text, kAlignLeft);
  }
  for (int g = 0; g < 256; ++g) DrawGlyph(300, 380, g);
  DrawNumber(1, 368, 1234567, 7, kAlignLeft);
  return 0;
}
