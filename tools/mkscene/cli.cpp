// cli.cpp -- parses the grotto-mkscene command line and runs generation, import or preview.
#include "tools/mkscene/cli.h"

#include <chrono>
#include <cstdint>

#include "lib/options/options.h"
#include "tools/mkscene/cave.h"
#include "tools/mkscene/import.h"
#include "tools/mkscene/preview.h"
#include "tools/mkscene/scene.h"

namespace mkscene {
namespace {

// Turns the argument list into one of three runs: generate a cave, import PNG maps, or only
// preview a scene already on disk. The option table fills an Options, Parse rejects combinations
// that contradict each other, and RunMkscene picks the run from which options were given. Each run
// ends with a Scene in memory, which the making runs also write out before the optional picture is
// drawn from it. Errors travel as a message string that RunMkscene prints to err, with status 2
// for the command line and 1 for work that failed.
constexpr const char* kSynopsis =
    "usage: grotto-mkscene [--seed N] [--out DIR] [--preview FILE.png]\n"
    "       grotto-mkscene --floor-height H.png --floor-colour C.png\n"
    "                      [--ceiling-height H2.png --ceiling-colour C2.png] [--out DIR] [--preview FILE.png]\n"
    "       grotto-mkscene --preview FILE.png [--data DIR]\n"
    "Makes the six scene files (scene1.rgb .shd .ft .f3d .ct .c3d) in DIR (default: here):\n"
    "the procedural cave of seed N (default 1), or a scene from PNG height and colour maps.\n"
    "--preview draws the scene made, or with --data (or alone) the scene in DIR, into FILE.png.\n";

struct Options {
  // Kept apart from seed because an explicit --seed 1 equals the default: --seed 1 with --preview
  // makes a cave, while --preview alone reads a scene from disk.
  bool seedGiven = false;
  uint32_t seed = kDefaultSeed;
  std::string out, data, preview;  // empty: not given (a value is never empty)
  ImportSources import;
  bool help = false;

  // True as soon as one of the four maps is named, so an incomplete set still goes to ImportScene
  // and not to the cave generator.
  bool importing() const {
    return !import.floorHeight.empty() || !import.floorColour.empty() || !import.ceilingHeight.empty() ||
           !import.ceilingColour.empty();
  }
};

using options::Value;
// One table drives both the parsing and the option list in kUsage, so a new entry reaches the help
// text too.
constexpr options::Option<Options> kOptions[] = {
    {"--seed", Value::Number, "N", 0, "the procedural cave of seed N, 0..4294967295 (default 1)",
     [](Options& o, const std::string& v, std::string& error) {
       uint64_t seed = 0;
       // The limit is the largest uint32_t, so the narrowing cast below loses nothing.
       if (!options::ParseDecimal(v, 0xFFFFFFFFu, seed)) {
         error = "--seed wants a whole number 0..4294967295, not '" + v + "'";
         return false;
       }
       o.seed = static_cast<uint32_t>(seed);
       o.seedGiven = true;
       return true;
     }},
    {"--out", Value::Text, "DIR", 0, "write the scene's files into DIR (default: the current directory)",
     options::Store<&Options::out>},
    {"--floor-height", Value::Text, "H.png", 0, "the floor's heights: an 8- or 16-bit grey PNG, any size",
     options::Store<&Options::import, &ImportSources::floorHeight>},
    {"--floor-colour", Value::Text, "C.png", 0, "the floor's colours: an RGB PNG",
     options::Store<&Options::import, &ImportSources::floorColour>},
    {"--ceiling-height", Value::Text, "H2.png", 0, "the ceiling's heights (with --ceiling-colour)",
     options::Store<&Options::import, &ImportSources::ceilingHeight>},
    {"--ceiling-colour", Value::Text, "C2.png", 0, "the ceiling's colours (with --ceiling-height)",
     options::Store<&Options::import, &ImportSources::ceilingColour>},
    {"--preview", Value::Text, "FILE.png", 0, "draw the scene's maps and palette side by side into FILE.png",
     options::Store<&Options::preview>},
    {"--data", Value::Text, "DIR", 0, "with --preview: the scene in DIR, instead of one made",
     options::Store<&Options::data>},
};

const std::string kUsage = std::string(kSynopsis) + "\n" + options::Help(kOptions);

// False with a message for a bad command line.
bool Parse(const std::vector<std::string>& args, Options& o, std::string& error) {
  if (!options::Parse(args, kOptions, o, o.help, error)) return false;
  if (o.importing() && o.seedGiven) {
    error = "--seed makes the procedural cave; it has no meaning with imported maps";
    return false;
  }
  // Together with the check after it, this means that a non-empty data comes with a preview and no
  // making option, so previewOnly is then true in RunMkscene.
  if (!o.data.empty() && (o.importing() || o.seedGiven || !o.out.empty())) {
    error = "--data names a scene to preview; it does not go with making one";
    return false;
  }
  if (!o.data.empty() && o.preview.empty()) {
    error = "--data goes with --preview";
    return false;
  }
  return true;
}

}  // namespace

int RunMkscene(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  std::string error;
  if (!Parse(args, o, error)) {
    err << "grotto-mkscene: " << error << "\n" << kUsage;
    return 2;
  }
  // Tested only after Parse succeeds, so a conflict it reports wins over the request for help.
  if (o.help) {
    out << kUsage;
    return 0;
  }
  const bool importing = o.importing();
  // An --out counts as a request to make a scene: --preview with --out generates the default cave,
  // while --preview alone reads the current directory.
  const bool previewOnly = !o.preview.empty() && !importing && !o.seedGiven && o.out.empty();

  Scene scene;
  if (previewOnly) {
    if (!ReadScene(o.data.empty() ? "." : o.data, scene, error)) {
      err << "grotto-mkscene: " << error << "\n";
      return 1;
    }
  } else {
    auto start = std::chrono::steady_clock::now();
    if (importing) {
      if (!ImportScene(o.import, scene, error)) {
        err << "grotto-mkscene: " << error << "\n";
        return 1;
      }
    } else {
      scene = GenerateCave(o.seed);
    }
    // Taken before WriteScene, so the reported time covers the making only. Adding 0.5 before the
    // cast below rounds to the nearest: 12.6 ms prints as 13.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string dir = o.out.empty() ? "." : o.out;
    if (!WriteScene(scene, dir, error)) {
      err << "grotto-mkscene: " << error << "\n";
      return 1;
    }
    out << "grotto-mkscene: wrote the scene ";
    if (importing) out << "from " << o.import.floorHeight;
    else out << "of seed " << o.seed;
    out << " to " << dir << " (made in " << static_cast<int>(seconds * 1000 + 0.5) << " ms)\n";
  }
  if (!o.preview.empty()) {
    if (!WritePreview(scene, o.preview, error)) {
      err << "grotto-mkscene: " << error << "\n";
      return 1;
    }
    out << "grotto-mkscene: preview in " << o.preview << "\n";
  }
  return 0;
}

}  // namespace mkscene
