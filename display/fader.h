// fader.h -- the palette fader: fades the whole palette between the scene's palette
// and a solid colour in 32 ticks, one step per tick, uploading each step to the DAC.
//
// The start routines run in the main flow; FadeStep runs in the tick. A start fills
// the buffers, then fadeTicks, then fadeState last, so a start from the idle state is
// never seen half done. The buffers are in DAC order: entry 3 * i + 0, 1, 2 is red,
// green, blue of colour i.
#pragma once

#include <cstdint>

inline constexpr int kFadeEntries = 768;
inline constexpr uint8_t kFadeTicks = 32;  // ticks a fade lasts

// fadeState values.
inline constexpr uint8_t kFadeIdle = 0;
inline constexpr uint8_t kFadingFromColour = 1;  // from a solid colour to ScenePalette
inline constexpr uint8_t kFadingToColour = 2;    // to the solid colour of TargetPalette

// The colour of the last fade to a colour, repeated for all 256 entries; 8-bit
// components in DAC order.
extern uint8_t TargetPalette[kFadeEntries];
// Current level of each component in 1/32 of an 8-bit component (component * 32);
// the DAC shows accumulator >> 7.
extern int32_t FadeAccumulators[kFadeEntries];
// Added to each accumulator per tick of the running fade.
extern int32_t FadeDeltas[kFadeEntries];
// Ticks done in the running fade: 0..31 between ticks.
extern uint8_t fadeTicks;
// kFadeIdle, kFadingFromColour or kFadingToColour. Written by the start routines and
// the tick; polled by the main flow.
extern volatile uint8_t fadeState;

// Starts a fade from the solid colour (r, g, b) (the low byte of each) to ScenePalette;
// a fade that is running is abandoned.
void FadeFromColour(int32_t r, int32_t g, int32_t b);
// Starts a fade to the solid colour (r, g, b) (the low byte of each): from the levels
// reached when a fade from a colour is running (no jump back to the scene), else from
// the full ScenePalette.
void FadeToColour(int32_t r, int32_t g, int32_t b);
// One tick of the running fade: ticks 1..31 upload the accumulators, the 32nd uploads
// the end palette exactly and ends the fade. Does nothing, and writes no port, when
// no fade is running.
void FadeStep();
