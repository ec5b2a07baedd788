// state.cpp -- ResetSoundSystem: every sound record as it is when the program starts.
#include "sound/state.h"

#include <cstring>

#include "sound/driver.h"
#include "sound/mixing.h"
#include "sound/module.h"
#include "sound/sb.h"
#include "sound/sequencer.h"
#include "sound/sources.h"

// Overwrites the shared sound records in place, from the voices and mixing tables through the card
// settings to the tracks, instruments, sequencer and sources. It only stores values: it calls no
// driver or voice routine and releases nothing, so the track pointers are simply dropped.
void ResetSoundSystem() {
  std::memset(Voice, 0, sizeof Voice);
  std::memset(SineTable, 0, sizeof SineTable);
  std::memset(VolumeStorage, 0, sizeof VolumeStorage);
  volumeTableOffset = 0;
  std::memset(MixBuffer, 0, sizeof MixBuffer);
  basePort = 0;
  // With 0 here NoteStep falls back to kRequestedRate.
  sampleRate = 0;
  dmaChannel = 0;
  interruptVector = 0;
  blockSize = 0;
  soundActive = 0;
  dmaAddress = 0;
  halfOffset = 0;
  savedSoundVector = {};
  for (int t = 0; t < kTrackCount; ++t) {
    trackLength[t] = 0;
    trackData[t] = nullptr;
    trackPosition[t] = 0;
  }
  std::memset(Instrument, 0, sizeof Instrument);
  musicOn = 0;
  speed = 0;
  rowTicks = 0;
  currentRow = 0;
  std::memset(SoundSource, 0, sizeof SoundSource);
  nextVoice = 0;
}
