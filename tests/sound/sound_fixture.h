// sound_fixture.h -- a virtual-time machine with every sound-system record back at its
// program-start zero, the tables built, and helpers that place samples in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "sound/driver.h"
#include "sound/mixing.h"
#include "sound/module.h"
#include "sound/sb.h"
#include "sound/sequencer.h"
#include "sound/sources.h"
#include "sound/voice.h"
#include "tests/support/platform_fixture.h"

namespace test {

// Every value the sound system keeps, as at program start.
inline void ResetSoundState() {
  std::memset(Voice, 0, sizeof Voice);
  std::memset(SineTable, 0, sizeof SineTable);
  std::memset(VolumeStorage, 0, sizeof VolumeStorage);
  volumeTableOffset = 0;
  std::memset(MixBuffer, 0, sizeof MixBuffer);
  basePort = 0;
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

class SoundTest : public PlatformTest {
 protected:
  explicit SoundTest(bool soundCard = true) : PlatformTest(soundCard) {}
  void SetUp() override {
    PlatformTest::SetUp();
    ResetSoundState();
  }
  void TearDown() override {
    ResetSoundState();
    PlatformTest::TearDown();
  }

  // The tables as start-up builds them, with the card's rate stored, without the card.
  void BuildTables() {
    BuildSoundTables();
    console_.clear();
    sampleRate = kRequestedRate;
  }

  // Copies `bytes` into fresh memory between `guard` bytes of `guardValue` on both
  // sides and returns the linear address of the first sample byte.
  uint32_t PlaceSample(const std::vector<uint8_t>& bytes, uint8_t guardValue = 0x00, uint32_t guard = 4096) {
    auto* block = static_cast<uint8_t*>(platform::Allocate(bytes.size() + 2 * guard));
    std::memset(block, guardValue, bytes.size() + 2 * guard);
    if (!bytes.empty()) std::memcpy(block + guard, bytes.data(), bytes.size());
    return platform::LinearOf(block + guard);
  }

  // Instrument n playing `bytes` (placed as PlaceSample does).
  void SetInstrument(uint8_t n, const std::vector<uint8_t>& bytes, uint32_t loopStart, uint32_t sampleEnd,
                     uint8_t guardValue = 0x00) {
    InstrumentRecord& in = Instrument[n];
    in.sampleData = PlaceSample(bytes, guardValue);
    in.sampleSelector = kProgramDataSelector;
    in.sampleOffset = in.sampleData;
    in.sampleLength = static_cast<uint32_t>(bytes.size());
    in.loopStart = loopStart;
    in.sampleEnd = sampleEnd;
  }

  std::vector<int32_t> Mixed() const { return std::vector<int32_t>(MixBuffer, MixBuffer + kBlockSamples); }
};

}  // namespace test
