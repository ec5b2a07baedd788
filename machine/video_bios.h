// video_bios.h -- the video BIOS's mode set (interrupt 0x10, function 0) for the VGA.
#pragma once

#include <cstdint>

#include "machine/vga.h"

namespace pc {

// Sets mode 0x13 (320x200x256, chain-4) or 2/3 (80x25 text) as the BIOS does, through
// the adapter's registers: the mode's sequencer, CRTC, graphics controller and
// miscellaneous output values, all four planes cleared, and the mode's default palette
// through the DAC (0x13: the 256-colour set; text: the 64 EGA colours in entries
// 0..63, the others kept). Other modes: ignored, as a BIOS ignores a mode it does not
// support.
void VideoBiosSetMode(Vga& vga, uint8_t mode);

}  // namespace pc
