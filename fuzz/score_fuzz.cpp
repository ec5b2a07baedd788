// score_fuzz.cpp -- the music tool's score compiler (parse and arrange) on any text: a
// fault is located in the score, and what it accepts the module format holds, reads
// back the same from its file bytes and keeps to the tables grotto plays from.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/harness.h"
#include "tools/mkmusic/module.h"
#include "tools/mkmusic/score.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  mkmusic::Score score;
  mkmusic::Module module;
  std::string error;
  if (!mkmusic::ParseScore(text, "fuzz.txt", score, error) || !mkmusic::ArrangeTracks(score, module.tracks, error)) {
    fuzz::Expect(error.rfind("fuzz.txt:", 0) == 0, "a refused score without its location");
    return 0;
  }
  fuzz::Expect(mkmusic::FitsFile(module, error), "an arranged score the module file cannot hold");
  for (const std::vector<mkmusic::Event>& track : module.tracks) {
    for (size_t i = 0; i < track.size(); ++i) {
      const mkmusic::Event& e = track[i];
      fuzz::Expect(i == 0 || e.row >= track[i - 1].row, "a track's rows out of order");
      fuzz::Expect(e.note < mkmusic::kNotes && e.volume <= mkmusic::kMaxVolume && e.instrument < mkmusic::kInstruments &&
                       e.effect <= mkmusic::kSetSpeed,
                   "an event past grotto's tables");
      fuzz::Expect(e.effect != mkmusic::kVolumeSlide || e.param1 <= mkmusic::kMaxVolume, "a slide past the volumes");
    }
  }
  mkmusic::Module again;
  size_t consumed = 0;
  fuzz::Expect(mkmusic::ParseModule(mkmusic::ModuleBytes(module), again, consumed, error) && again == module,
               "an arranged score reads back changed from its file bytes");
  return 0;
}
