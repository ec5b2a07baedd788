// preview.h -- a picture of the font as the program shows it, for checking the glyphs by eye.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkfont/font.h"

namespace mkfont {

// Lines of sample text drawn with the font's glyphs 7 pixels apart, as the program
// draws them, over bands of black, greys, white and the palette's own colours; each
// screen pixel is 5 x 3 picture pixels, the shape of a pixel of the 320 x 400 mode on
// a 4:3 screen. Without a palette the glyphs' inks are shown white and black.
bool WriteFontPreview(const std::vector<uint8_t>& font, const Palette* palette, Inks inks, const std::string& path,
                      std::string& error);

}  // namespace mkfont
