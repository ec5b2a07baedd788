// mixer_bench.cpp -- time per sound block of MixBlock and ConvertBlock, with 8, 32
// and 64 voices playing looping samples at different pitches.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "machine/pc.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "sound/driver.h"
#include "sound/mixing.h"
#include "sound/voice.h"

namespace {

class Silent : public platform::ConsoleSink {
 public:
  void write(const char*, size_t) override {}
};

// One virtual-time machine for the run, the sound tables built and a DMA buffer
// allocated; eight looping samples of different lengths in memory.
struct MixerSetup {
  static constexpr int kSamples = 8;
  std::unique_ptr<pc::Machine> machine;
  Silent console;
  uint32_t sampleAddress[kSamples] = {};
  uint32_t sampleLength[kSamples] = {};

  MixerSetup() {
    machine = std::make_unique<pc::Machine>(pc::Machine::Config{});
    platform::Attach({machine.get(), {"."}, &console});
    BuildSoundTables();
    dmaAddress = AllocateDosMemory(2 * kBlockSamples);
    halfOffset = 0;
    for (int s = 0; s < kSamples; ++s) {
      const uint32_t length = 3000 + 1700 * static_cast<uint32_t>(s);
      auto* bytes = static_cast<uint8_t*>(platform::Allocate(length));
      for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(128 + ((i * (7 + s)) % 200) - 100);
      sampleAddress[s] = platform::LinearOf(bytes);
      sampleLength[s] = length;
    }
  }

  // Voices 0..count-1 playing, the rest free. Voice v plays sample v % 8 at note
  // 24 + v % 48, looping over its last three quarters, at level 40.
  void play(int count) {
    std::memset(Voice, 0, sizeof Voice);
    for (int v = 0; v < count; ++v) {
      VoiceRecord& r = Voice[v];
      const int s = v % kSamples;
      const int32_t step = NoteStep(static_cast<uint8_t>(24 + v % 48));
      r.sampleOffset = sampleAddress[s];
      r.sampleLength = sampleLength[s];
      r.loopStart = sampleLength[s] / 4;
      r.sampleEnd = sampleLength[s];
      r.step = step >> 16;
      r.stepFraction = static_cast<uint16_t>(step);
      r.advance = AdvanceOf(step);
      r.volume = 40 * 256;
      r.active = 1;
    }
  }
};

MixerSetup& TheSetup() {
  static MixerSetup setup;
  return setup;
}

void BM_MixAndConvertBlock(benchmark::State& state) {
  TheSetup().play(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MixBlock();
    ConvertBlock();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBlockSamples);  // output samples
}

BENCHMARK(BM_MixAndConvertBlock)->ArgName("voices")->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
