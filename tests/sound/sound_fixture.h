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
#include "sound/state.h"
#include "sound/voice.h"
#include "tests/support/platform_fixture.h"

namespace test {

class SoundTest : public PlatformTest {
 protected:
  explicit SoundTest(bool soundCard = true) : PlatformTest(soundCard) {}
  void SetUp() override {
    PlatformTest::SetUp();
    ResetSoundSystem();
  }
  void TearDown() override {
    ResetSoundSystem();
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
