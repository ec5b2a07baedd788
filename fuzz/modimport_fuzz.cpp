// modimport_fuzz.cpp -- the music tool's tracker import on any bytes, as --import uses
// it: what it accepts is a module the file can hold, whose every event plays a note of
// the table at a level of the volume rows with an instrument that has a sample, and
// which reads back the same from its own encoding.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "tools/mkmusic/modimport.h"
#include "tools/mkmusic/module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  mkmusic::Module module;
  mkmusic::ImportReport report;
  std::string error;
  if (!mkmusic::ImportModule(file, module, report, error)) {
    fuzz::Expect(!error.empty(), "a refused import without a reason");
    return 0;
  }
  fuzz::Expect(mkmusic::FitsFile(module, error), "an import the file cannot hold");
  for (const std::vector<mkmusic::Event>& track : module.tracks) {
    long row = -1;
    for (const mkmusic::Event& e : track) {
      fuzz::Expect(e.row > row, "a track's rows out of order");
      row = e.row;
      if (!e.note) continue;
      fuzz::Expect(e.note < mkmusic::kNotes && e.volume <= mkmusic::kMaxVolume, "a note or level past the tables");
      fuzz::Expect(e.instrument < mkmusic::kInstruments && !module.instruments[e.instrument].sample.empty(),
                   "a note on an instrument without a sample");
    }
  }
  for (const mkmusic::Instrument& in : module.instruments)
    fuzz::Expect(in.sampleEnd <= in.sample.size() && (in.loopStart == 0 || in.loopStart < in.sampleEnd),
                 "an instrument's end or loop past its bytes");
  mkmusic::Module again;
  size_t consumed = 0;
  fuzz::Expect(mkmusic::ParseModule(mkmusic::ModuleBytes(module), again, consumed, error) && again == module,
               "an import that does not read back from its own encoding");
  return 0;
}
