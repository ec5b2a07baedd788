// sequencer.cpp -- MusicTick walks the tracks one row at a time.
#include "sound/sequencer.h"

#include "sound/module.h"
#include "sound/voice.h"

// Counts blocks into rows and plays a track's next event when its row equals the shared
// currentRow; each track keeps its own offset in trackPosition.
volatile uint8_t musicOn;
uint32_t speed;
uint32_t rowTicks;
uint32_t currentRow;

void StartMusic() {
  currentRow = 0;
  musicOn = 1;
  speed = kStartSpeed;
  rowTicks = 0;
}

void StopMusic() { musicOn = 0; }

void MusicTick() {
  if (!musicOn) return;
  rowTicks += 1;
  if (rowTicks < speed) return;
  for (int t = 0; t < kTrackCount; ++t) {
    const uint32_t position = trackPosition[t];
    // Clamping to 0 keeps the unsigned subtraction from wrapping and skips an empty track before
    // its null data is read.
    const uint32_t left = position < trackLength[t] ? trackLength[t] - position : 0;
    if (left < kShortEventBytes) continue;  // finished, or an event cut short
    const uint8_t* event = trackData[t] + position;
    const uint8_t effect = event[5];
    const uint32_t size = effect != 0 ? kLongEventBytes : kShortEventBytes;
    if (left < size) continue;
    const uint32_t row = static_cast<uint32_t>(event[0]) << 8 | event[1];
    if (row != currentRow) continue;  // the event waits for its row
    const auto voice = static_cast<uint8_t>(t);
    if (event[2] != 0) StartVoice(voice, event[4], event[2], event[3]);
    if (effect == kEffectSetSpeed) {
      // Counts from the next row, as this row's test has already passed.
      speed = event[6];
    } else if (effect != 0) {
      SetVoiceEffect(voice, effect, event[6], event[7]);
    }
    // One event per track and row: a second with the same row would never match again and hold its
    // track there.
    trackPosition[t] = position + size;
  }
  rowTicks = 0;
  currentRow += 1;
}
