// misc.h -- the misc module: a small 16-bit random generator that mixes the running
// count of the interval timer's channel 0 into its state.
#pragma once

#include <cstdint>

// State of Random; 0xDEAD at program start.
extern uint16_t randomState;

// Latches channel 0's count, reads it (low byte, then high byte) as v = low * 256 +
// high (the count with its bytes swapped), rotates randomState right by 7 within 16
// bits, exclusive-ors v into it and returns it. Callers take the low byte as 0..255
// or all 16 bits as a signed -32768..32767.
uint16_t Random();
