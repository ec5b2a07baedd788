// module_fuzz.cpp -- the program's module loader on any bytes, then 300 blocks of the
// sequencer, voices and mixer as the sound interrupt runs them.
#include <cstdint>

#include "fuzz/harness.h"
#include "platform/platform.h"
#include "sound/driver.h"
#include "sound/mixing.h"
#include "sound/module.h"
#include "sound/sequencer.h"
#include "sound/state.h"
#include "sound/voice.h"

namespace {

constexpr int kBlocks = 300;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteScratch("gtheme01.dm", data, size);
  fuzz::FreshMemory();
  ResetSoundSystem();
  BuildSoundTables();
  fuzz::Expect(LoadModule("gtheme01.dm"), "the module file was written but not opened");
  // The DMA buffer the blocks are converted into, as InitSound sets it up.
  blockSize = kBlockSamples;
  dmaAddress = platform::LinearOf(platform::Allocate(2 * kBlockSamples));
  halfOffset = 0;
  StartMusic();
  for (int b = 0; b < kBlocks; ++b) {
    halfOffset = blockSize - halfOffset;
    MusicTick();
    RefreshAdvance();
    MixBlock();
    ConvertBlock();
    SlideVoices();
  }
  return 0;
}
