// wave_fuzz.cpp -- the music tool's WAV instruments on any bytes: a file it takes becomes
// a sample of bounded size whose end and loop lie inside its bytes, with the copy of the
// loop's start after its end that the mixer reads past it.
//
// Input: two bytes for the score's statement (the first: bit 0 a loop of the score's,
// bits 1-7 the base note; the second: the loop's start and length in frames, in
// nibbles), then the file's bytes.
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "tools/mkmusic/module.h"
#include "tools/mkmusic/synth.h"
#include "tools/mkmusic/wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return -1;
  mkmusic::ScoreInstrument in;
  in.name = "fuzz";
  in.key = "fuzz";
  in.home = 1 + (data[0] >> 1) % (mkmusic::kNotes - 1);
  if (data[0] & 1) {
    in.loopStart = data[1] >> 4;
    in.loopEnd = in.loopStart + 1 + (data[1] & 15);
  }
  in.wavPath = fuzz::WriteScratch("fuzz.wav", data + 2, size - 2);
  mkmusic::Instrument out;
  std::string error;
  if (!mkmusic::LoadWave(in, "", out, error)) {
    fuzz::Expect(error.rfind(in.wavPath + ": ", 0) == 0, "a refused WAV file without its name");
    return 0;
  }
  fuzz::Expect(!out.sample.empty() && out.sample.size() <= mkmusic::kMaxWaveBytes + 1 + mkmusic::kGuardBytes,
               "a sample of no or too many bytes");
  fuzz::Expect(out.sampleEnd >= 1 && out.sampleEnd + mkmusic::kGuardBytes == out.sample.size(),
               "a sample's end without its guard bytes after it");
  if (out.loopStart) {
    fuzz::Expect(out.loopStart < out.sampleEnd, "a loop that starts at or past the sample's end");
    for (uint32_t g = 0; g < mkmusic::kGuardBytes; ++g) {
      fuzz::Expect(out.sample[out.sampleEnd + g] == out.sample[out.loopStart + g % (out.sampleEnd - out.loopStart)],
                   "the bytes after a loop are not its start");
    }
  }
  mkmusic::Module module;
  module.instruments[0] = out;
  fuzz::Expect(mkmusic::FitsFile(module, error), "a WAV instrument the module file cannot hold");
  return 0;
}
