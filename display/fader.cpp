// fader.cpp -- the palette fader's buffers.
#include "display/fader.h"

uint8_t TargetPalette[768];
int32_t FadeAccumulators[768];
