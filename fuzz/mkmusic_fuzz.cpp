// mkmusic_fuzz.cpp -- the music tool's module parser on any bytes, as --render --module
// uses it: what it accepts and the file can hold reads back the same from its own
// encoding, and its first second (60 blocks) is rendered the way --render renders it,
// through the program's own sound system on an emulated card (the module harness
// plays the program's loader and mixer for longer).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "tools/mkmusic/module.h"
#include "tools/mkmusic/player.h"

namespace {
constexpr uint32_t kRenderBlocks = 60;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  mkmusic::Module module;
  size_t consumed = 0;
  std::string error;
  if (!mkmusic::ParseModule(bytes, module, consumed, error)) {
    fuzz::Expect(!error.empty(), "a refused module without a reason");
    return 0;
  }
  fuzz::Expect(consumed <= size, "the parser claims more bytes than there are");
  if (mkmusic::FitsFile(module, error)) {
    mkmusic::Module again;
    size_t againConsumed = 0;
    fuzz::Expect(mkmusic::ParseModule(mkmusic::ModuleBytes(module), again, againConsumed, error),
                 "a module's own encoding does not parse");
    fuzz::Expect(again == module, "a module reads back changed from its own encoding");
  }
  // The render the tool would make of it.
  const std::vector<uint8_t> samples = mkmusic::RenderModule(module, kRenderBlocks);
  fuzz::Expect(samples.size() == size_t{kRenderBlocks} * kBlockSamples, "the render has the wrong length");
  return 0;
}
