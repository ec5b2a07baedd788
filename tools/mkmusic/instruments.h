// instruments.h -- grotto's synthesized instruments: which number each has, how the
// score names it, and how its notes map to musical pitch.
#pragma once

#include <string_view>
#include <vector>

#include "tools/mkmusic/module.h"

namespace mkmusic {

struct InstrumentRecipe {
  int number;           // instrument slot in the module
  const char* key;      // the name the score uses
  const char* name;     // written into the header's free-form bytes
  bool pitched;         // a musical instrument: note n sounds MIDI key n + transpose
  int transpose;
  int home;             // the note at which the sample plays as it was made ('x' in the score)
  Instrument (*make)(const InstrumentRecipe&);
};

// Every instrument of the module, in slot order. The other slots stay empty.
const std::vector<InstrumentRecipe>& InstrumentRecipes();
const InstrumentRecipe* FindInstrument(std::string_view key);

// Sample bytes per cycle of a pitched instrument's fundamental: the mixer reads
// NoteByteRate(home) bytes a second at the home note, which must sound KeyHz(home + transpose).
double CycleBytes(const InstrumentRecipe& recipe);

Instrument Synthesize(const InstrumentRecipe& recipe);

}  // namespace mkmusic
