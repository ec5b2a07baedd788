// fader.h -- the palette fader's buffers, which the vga module's uploads read.
#pragma once

#include <cstdint>

// The colour of the last fade to a colour, repeated for all 256 entries; 8-bit
// components in DAC order.
extern uint8_t TargetPalette[768];
// Current level of each component in 1/32 of an 8-bit component (component * 32);
// the DAC shows accumulator >> 7.
extern int32_t FadeAccumulators[768];
