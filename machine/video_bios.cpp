// video_bios.cpp -- the video BIOS's mode set: register tables, the default palettes,
// and programming the adapter through its ports as the BIOS does.
#include "machine/video_bios.h"

#include <array>
#include <cstring>

namespace pc {

namespace {

using Palette = std::array<std::array<uint8_t, 3>, 256>;

// Register sets of the BIOS modes (sequencer 0..4, CRTC 0x00..0x18, graphics
// controller 0..8, miscellaneous output).
struct ModeRegisters {
  uint8_t seq[5];
  uint8_t crtc[25];
  uint8_t gc[9];
  uint8_t misc;
};

constexpr ModeRegisters kMode13 = {
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    0x63,
};

constexpr ModeRegisters kModeText = {
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    0x67,
};

// The 16 EGA colours of the default palette, 6-bit components.
constexpr uint8_t kEgaColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};
constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// 16 EGA colours, 16 greys, nine blocks of 24 hues (intensity high/medium/low, each
// at three saturations), 8 black.
void DefaultPalette(Palette& dac) {
  int i = 0;
  for (const auto& c : kEgaColours) dac[i++] = {c[0], c[1], c[2]};
  for (uint8_t g : kGreys) dac[i++] = {g, g, g};
  struct Block {
    int high, low;
  };
  static constexpr Block kBlocks[9] = {{63, 0},  {63, 31}, {63, 45}, {28, 0}, {28, 14},
                                       {28, 20}, {16, 0},  {16, 8},  {16, 11}};
  for (const Block& b : kBlocks) {
    // Five steps from low to high; quarter steps round to nearest, halves down.
    uint8_t s[5];
    for (int k = 0; k < 5; ++k) s[k] = static_cast<uint8_t>(b.low + ((b.high - b.low) * k + 1) / 4);
    const uint8_t hi = s[4], lo = s[0];
    // Around the colour wheel from blue: red rises, blue falls, green rises, red
    // falls, blue rises, green falls.
    for (int j = 0; j < 24; ++j) {
      uint8_t r, g, bl;
      if (j <= 4) {
        r = s[j], g = lo, bl = hi;
      } else if (j <= 8) {
        r = hi, g = lo, bl = s[8 - j];
      } else if (j <= 12) {
        r = hi, g = s[j - 8], bl = lo;
      } else if (j <= 16) {
        r = s[16 - j], g = hi, bl = lo;
      } else if (j <= 20) {
        r = lo, g = hi, bl = s[j - 16];
      } else {
        r = lo, g = s[24 - j], bl = hi;
      }
      dac[i++] = {r, g, bl};
    }
  }
  while (i < 256) dac[i++] = {0, 0, 0};
}

// The 64 EGA colours of the text modes: index bits 0-2 are blue, green, red at 2/3,
// bits 3-5 the same at 1/3.
void TextPalette(Palette& dac) {
  for (int i = 0; i < 64; ++i) {
    auto level = [i](int primary, int secondary) {
      return static_cast<uint8_t>(42 * ((i >> primary) & 1) + 21 * ((i >> secondary) & 1));
    };
    dac[i] = {level(2, 5), level(1, 4), level(0, 3)};
  }
}

void WriteIndexed(Vga& vga, uint16_t indexPort, int index, uint8_t value) {
  vga.out(indexPort, static_cast<uint8_t>(index));
  vga.out(static_cast<uint16_t>(indexPort + 1), value);
}

}  // namespace

void VideoBiosSetMode(Vga& vga, uint8_t mode) {
  const ModeRegisters* r;
  if (mode == 0x13) {
    r = &kMode13;
  } else if (mode == 2 || mode == 3) {
    r = &kModeText;
  } else {
    return;
  }
  vga.out(0x3C2, r->misc);
  for (int i = 0; i < 8; ++i) WriteIndexed(vga, 0x3C4, i, i < 5 ? r->seq[i] : 0);
  // CRTC 0x00..0x07 are written while 0x11 leaves them open; 0x11 then takes its value.
  WriteIndexed(vga, 0x3D4, 0x11, static_cast<uint8_t>(r->crtc[0x11] & 0x7F));
  for (int i = 0; i < 32; ++i) WriteIndexed(vga, 0x3D4, i, i < 25 ? r->crtc[i] : 0);
  for (int i = 0; i < 16; ++i) WriteIndexed(vga, 0x3CE, i, i < 9 ? r->gc[i] : 0);
  for (int p = 0; p < 4; ++p) std::memset(vga.plane(p), 0, Vga::kPlaneSize);
  Palette dac{};
  int entries;
  if (mode == 0x13) {
    DefaultPalette(dac);
    entries = 256;
  } else {
    TextPalette(dac);
    entries = 64;  // the rest keep their values
  }
  vga.out(0x3C8, 0);
  for (int i = 0; i < entries; ++i) {
    for (uint8_t c : dac[i]) vga.out(0x3C9, c);
  }
}

}  // namespace pc
