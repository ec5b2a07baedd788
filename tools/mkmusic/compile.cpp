// compile.cpp -- CompileScore: parse, arrange, and fill the instrument slots.
#include "tools/mkmusic/compile.h"

#include <filesystem>

#include "lib/files/output.h"
#include "tools/mkmusic/instruments.h"
#include "tools/mkmusic/wave.h"

namespace mkmusic {

// The cave's sound sources play the synthesized loops in slots 64 and up: a module
// holds them unless the score puts an instrument of its own there.
constexpr int kFirstSourceSlot = 64;

bool CompileScore(std::string_view text, const std::string& file, const std::string& folder, Module& module,
                  std::string& error, Score* parsed) {
  Score score;
  if (!ParseScore(text, file, score, error)) return false;
  module = Module{};
  if (!ArrangeTracks(score, module.tracks, error)) return false;
  std::array<bool, kInstruments> taken{};
  for (const ScoreInstrument& in : score.instruments) {
    taken[in.number] = true;
    if (in.recipe) {
      module.instruments[in.number] = Synthesize(*in.recipe);
    } else if (!LoadWave(in, folder, module.instruments[in.number], error)) {
      error = score.Located(in.at, "wave '" + in.key + "': " + error);
      return false;
    }
  }
  for (const InstrumentRecipe& recipe : InstrumentRecipes())
    if (recipe.number >= kFirstSourceSlot && !taken[recipe.number]) module.instruments[recipe.number] = Synthesize(recipe);
  if (!FitsFile(module, error)) return false;
  if (parsed) *parsed = std::move(score);
  return true;
}

bool CompileScoreFile(const std::string& path, Module& module, std::string& error, Score* parsed) {
  std::vector<uint8_t> bytes;
  if (!files::ReadRegularFile(path, bytes, error)) return false;
  const std::string text(bytes.begin(), bytes.end());
  return CompileScore(text, path, std::filesystem::path(path).parent_path().string(), module, error, parsed);
}

}  // namespace mkmusic
