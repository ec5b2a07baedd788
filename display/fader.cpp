// fader.cpp -- the palette fader: starting fades and stepping them once a tick.
#include "display/fader.h"

#include "core/world.h"
#include "display/vga.h"

uint8_t TargetPalette[kFadeEntries];
int32_t FadeAccumulators[kFadeEntries];
int32_t FadeDeltas[kFadeEntries];
uint8_t fadeTicks;
volatile uint8_t fadeState;

namespace {

// Accumulator units per 8-bit component.
constexpr int32_t kLevelScale = 32;

static_assert(kFadeEntries == kPaletteBytes, "a fade covers the whole scene palette");

}  // namespace

void FadeFromColour(int32_t r, int32_t g, int32_t b) {
  const int32_t start[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  for (int i = 0; i < kFadeEntries; ++i) {
    int32_t s = start[i % 3];
    FadeDeltas[i] = ScenePalette[i] - s;
    FadeAccumulators[i] = s * kLevelScale;
  }
  fadeTicks = 0;
  fadeState = kFadingFromColour;
}

void FadeToColour(int32_t r, int32_t g, int32_t b) {
  const uint8_t target[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  // A fade from a colour continues from the levels it reached, and then ends at most
  // 31 units above the target; any other starts from the scene's palette.
  const bool fromLevels = fadeState == kFadingFromColour;
  for (int i = 0; i < kFadeEntries; ++i) {
    if (!fromLevels) FadeAccumulators[i] = ScenePalette[i] * kLevelScale;
    const uint8_t t = target[i % 3];
    FadeDeltas[i] = t - (FadeAccumulators[i] >> 5);  // the level as an 8-bit component
    TargetPalette[i] = t;
  }
  fadeTicks = 0;
  fadeState = kFadingToColour;
}

void FadeStep() {
  uint8_t state = fadeState;
  if (state == kFadeIdle) return;
  for (int i = 0; i < kFadeEntries; ++i) FadeAccumulators[i] += FadeDeltas[i];
  fadeTicks = static_cast<uint8_t>(fadeTicks + 1);
  if (fadeTicks < kFadeTicks) {
    UploadFadePalette();
    return;
  }
  // The end palette from its 8-bit source, exactly.
  if (state == kFadingToColour) {
    UploadTargetPalette();
  } else {
    UploadScenePalette();
  }
  fadeState = kFadeIdle;
  fadeTicks = 0;
}
