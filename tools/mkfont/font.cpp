// font.cpp -- the character map, the outlined glyphs, palette inks and the font file.
#include "tools/mkfont/font.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "lib/files/output.h"

namespace mkfont {
namespace {

// Turns designed glyphs into the bytes of the font file and chooses their two inks from a palette.
// Linear undoes the sRGB curve, so Luminance compares light rather than stored values: component
// 10 (0.039) takes the straight part, 11 (0.043) the power part. BuildFont works purely in memory;
// ReadPalette and WriteFont do the file work and report through error.
float Linear(uint8_t component) {
  float v = static_cast<float>(component) / 255.0f;
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Relative luminance of colour i of the palette (sRGB primaries).
float Luminance(const Palette& palette, int i) {
  return 0.2126f * Linear(palette[3 * i]) + 0.7152f * Linear(palette[3 * i + 1]) +
         0.0722f * Linear(palette[3 * i + 2]);
}

}  // namespace

// Index 0 is never chosen, since BuildFont fills the pixels around a glyph with it. Strict
// comparisons keep the lowest index on a tie, so a palette of one colour gives 1 for both inks.
Inks InksFromPalette(const Palette& palette) {
  int bright = 1, dark = 1;
  for (int i = 2; i < 256; ++i) {
    float y = Luminance(palette, i);
    if (y > Luminance(palette, bright)) bright = i;
    if (y < Luminance(palette, dark)) dark = i;
  }
  return {static_cast<uint8_t>(bright), static_cast<uint8_t>(dark)};
}

bool ReadPalette(const std::string& path, Palette& palette, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!files::ReadRegularFile(path, bytes, error, palette.size())) return false;
  // The palette's size is fixed, so this check keeps the copy below within bounds; on failure the
  // caller's palette is unchanged.
  if (bytes.size() != palette.size()) {
    error = path + ": " + std::to_string(bytes.size()) + " bytes, a palette has " + std::to_string(palette.size());
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), palette.begin());
  return true;
}

std::vector<uint8_t> BuildFont(const std::vector<DesignedGlyph>& glyphs, Inks inks) {
  std::vector<uint8_t> font(kFontBytes, 0);
  // Every code starts out mapped to kStandIn; only codes with a designed glyph are then mapped to
  // themselves.
  for (int c = 0; c < kMapBytes; ++c) font[c] = static_cast<uint8_t>(kStandIn);
  for (const DesignedGlyph& glyph : glyphs) {
    // Codes equal under the mask share a cell, and the later glyph overwrites the whole of it.
    const int g = static_cast<uint8_t>(glyph.code) & (kGlyphCount - 1);
    font[g] = static_cast<uint8_t>(g);
    uint8_t* cell = &font[kMapBytes + kGlyphBytes * g];
    auto inked = [&](int x, int y) {  // cell coordinates; the body sits at (1, 1)
      int column = x - 1, row = y - 1;
      return column >= 0 && column < kBodyWidth && row >= 0 && row < kBodyRows && glyph.shape[row][column];
    };
    for (int y = 0; y < kCellSide; ++y) {
      for (int x = 0; x < kCellSide; ++x) {
        bool ring = false;
        // A pixel joins the ring if it or one of its eight neighbours is inked: shape[0][0] alone
        // inks (1, 1) and outlines the rest of (0, 0) to (2, 2).
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) ring = ring || inked(x + dx, y + dy);
        cell[kCellSide * y + x] = inked(x, y) ? inks.body : ring ? inks.outline : 0;
      }
    }
  }
  return font;
}

bool WriteFont(const std::vector<uint8_t>& font, const std::string& dir, std::string& error) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = dir + ": cannot create the directory: " + ec.message();
    return false;
  }
  std::string path = (std::filesystem::path(dir.empty() ? "." : dir) / kFontFile).string();
  return files::WriteFile(path, font.data(), font.size(), error);
}

}  // namespace mkfont
